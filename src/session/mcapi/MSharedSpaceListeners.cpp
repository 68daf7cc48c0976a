// The shared space's listener registrations: one queue per listener, shared by its registrations
// on the space and on objects and counted by them.
#include <new>

#include "runtime/core/ZTLog.h"
#include "session/mcapi/FlagResult.h"
#include "session/mcapi/MSharedSpace.h"

namespace {

constexpr int32_t kQueueNameMax = 127;

ZTString objectQueueName(const ZTString& objectName, const void* listener) {
  ZTString name = ZTString::formatFromString(u"MSharedObjCallback_%s_%p", objectName.c_str(), listener);
  if (name.length() > kQueueNameMax) name = name.substr(0, kQueueNameMax);
  return name;
}

}  // namespace

// Called under the lock. `name` counts only when the queue is made: a listener registered on the
// space and then on two objects has one queue, under its first name, with a useCount of 3. On no
// memory the entry is erased again, so queues_ keeps no null.
MSharedSpace::Queue MSharedSpace::acquireQueue(const Listener& listener, const ZTString& name) {
  auto& queue = queues_[listener];
  if (!queue) queue.reset(new (std::nothrow) MSSpacesListenerStruct(name, listener));
  if (!queue) {
    queues_.erase(listener);
    return nullptr;
  }
  ++queue->useCount;
  return queue;
}

// The lock is held on entry and on return but released in between, so callers take the
// registration out of its table first and use no iterator afterwards. During the wait the count
// still includes this registration, which keeps another release from dropping the queue.
void MSharedSpace::releaseQueue(Lock& lock, const Listener& listener, Queue queue, const char16_t* destroyedLog,
                                const ZTString& objectName) {
  lock.unlock();
  queue->waitForCallbacks();
  lock.lock();
  if (--queue->useCount > 0) return;
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, destroyedLog, listener.get(), objectName.c_str());
  auto found = queues_.find(listener);
  // The lock was open meanwhile, so the entry goes only if it still holds this very queue.
  if (found != queues_.end() && found->second == queue) queues_.erase(found);
  // The last reference goes outside the lock: destroying the queue joins its thread.
  lock.unlock();
  queue.reset();
  lock.lock();
}

ZTResult MSharedSpace::registerListener(const Listener& listener) {
  Lock lock(mutex_);
  if (!listener || spaceListeners_.count(listener)) return MC_FLAG_ERROR(ZTError::eBadParameter);
  if (!queues_.count(listener))
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"MSharedSpace::registerListener listener=%p create", listener.get());
  Queue queue = acquireQueue(listener, comm::mcapi::listenerQueueName(u"MSharedSpaceCallback_", listener.get()));
  if (!queue) return MC_FLAG_ERROR(ZTError::eNoMemory);
  spaceListeners_.emplace(listener, queue);
  // Under the same lock as the entry above, so an object is either replayed here or reaches the
  // new listener through applyState(), with none missed in between.
  for (const auto& [key, object] : state_) queue->queueCallback(MSharedObjCallbackKind::eCreated, object);
  return ZTError::eNoError;
}

ZTResult MSharedSpace::unregisterListener(const Listener& listener) {
  Lock lock(mutex_);
  auto found = spaceListeners_.find(listener);
  if (found == spaceListeners_.end()) return MC_FLAG_ERROR(ZTError::eBadParameter);
  Queue queue = std::move(found->second);
  spaceListeners_.erase(found);
  releaseQueue(lock, listener, std::move(queue), u"MSharedSpace::unregisterListener listener=%p destroy", ZTString());
  return ZTError::eNoError;
}

ZTResult MSharedSpace::registerObjectListener(const ObjectKey& key, const Listener& listener) {
  Lock lock(mutex_);
  // operator[] makes an empty table for a new key. A refused registration takes it out again, as
  // unregisterObjectListener() reads a missing table as an object without listeners.
  auto& table = objectListeners_[key];
  if (!listener || table.count(listener)) {
    if (table.empty()) objectListeners_.erase(key);
    return MC_FLAG_ERROR(ZTError::eBadParameter);
  }
  const ZTString name(key.name.c_str());
  if (!queues_.count(listener))
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"MSharedObjLeaf::registerListener listener=%p create %s", listener.get(),
          name.c_str());
  Queue queue = acquireQueue(listener, objectQueueName(name, listener.get()));
  if (!queue) {
    if (table.empty()) objectListeners_.erase(key);
    return MC_FLAG_ERROR(ZTError::eNoMemory);
  }
  table.emplace(listener, queue);
  auto state = state_.find(key);
  // An object not seen yet is no error: its listener gets eCreated when applyState() first stores
  // it.
  if (state != state_.end()) queue->queueCallback(MSharedObjCallbackKind::eCreated, state->second);
  return ZTError::eNoError;
}

ZTResult MSharedSpace::unregisterObjectListener(const ObjectKey& key, const Listener& listener) {
  Lock lock(mutex_);
  auto table = objectListeners_.find(key);
  if (table == objectListeners_.end()) return MC_FLAG_ERROR(ZTError::eSomeError);
  auto found = table->second.find(listener);
  if (found == table->second.end()) return MC_FLAG_ERROR(ZTError::eBadParameter);
  Queue queue = std::move(found->second);
  table->second.erase(found);
  // No empty table is kept, so after the last listener is removed, another unregister for this
  // object answers eSomeError, not eBadParameter.
  if (table->second.empty()) objectListeners_.erase(table);
  releaseQueue(lock, listener, std::move(queue), u"MSharedObjLeaf::unregisterListener listener=%p destroy %s",
               ZTString(key.name.c_str()));
  return ZTError::eNoError;
}
