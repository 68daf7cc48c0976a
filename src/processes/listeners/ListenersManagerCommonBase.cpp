#include "processes/listeners/ListenersManagerCommonBase.h"

#include <new>

namespace {
ZTString lockName(const ZTString& name) {
  ZTString text(name);
  text += u"::_lock";
  return text;
}
}  // namespace

ListenersManagerCommonBase::ListenersManagerCommonBase(const ZTString& name,
                                                       std::shared_ptr<ZTDynamicThreadPool> executor)
    : name_(name), lock_(lockName(name).c_str()), executor_(std::move(executor)) {}

ListenersManagerCommonBase::~ListenersManagerCommonBase() {
  ZTGuard<ZTMutex> guard(&lock_);
  entries_.clear();
}

int32_t ListenersManagerCommonBase::countLocked() const {
  int32_t count = 0;
  for (const Slot& slot : entries_) {
    if (!slot.holder) break;
    ++count;
  }
  return count;
}

int32_t ListenersManagerCommonBase::getListenerCount() {
  ZTGuard<ZTMutex> guard(&lock_);
  return countLocked();
}

bool ListenersManagerCommonBase::holds(const Slot& slot, const void* listener, Locked& locked) const {
  if (!slot.holder) return false;
  locked.push_back(slot.holder->lockListener());
  return locked.back() && locked.back().get() == listener;
}

ZTResult ListenersManagerCommonBase::addEntry(const std::shared_ptr<IListenerEntry>& entry, const void* listener,
                                              bool unique, int32_t& id) {
  if (!entry || !listener) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  Locked locked;
  ZTGuard<ZTMutex> guard(&lock_);
  if (unique) {
    for (const Slot& slot : entries_)
      if (holds(slot, listener, locked)) return ztErrorAt(ZTError::eExists, ZT_HERE);
  }
  Slot slot;
  slot.holder = entry;
  slot.batcher.reset(new (std::nothrow) ZTThreadPoolCompositeExtension(executor_));
  if (!slot.batcher) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  const int32_t position = countLocked();
  if (static_cast<size_t>(position) < entries_.size())
    entries_[static_cast<size_t>(position)] = std::move(slot);
  else
    entries_.push_back(std::move(slot));
  id = position + 1;
  return ZTError::eNoError;
}

ZTResult ListenersManagerCommonBase::removeListener(int32_t id) {
  ZTGuard<ZTMutex> guard(&lock_);
  const int64_t position = int64_t{id} - 1;
  if (position < 0 || position >= static_cast<int64_t>(entries_.size())) return ztErrorAt(ZTError::eNotFound, ZT_HERE);
  entries_[static_cast<size_t>(position)] = Slot{};
  return ZTError::eNoError;
}

ZTResult ListenersManagerCommonBase::removeEntry(const void* listener) {
  Locked locked;
  ZTGuard<ZTMutex> guard(&lock_);
  bool removed = false;
  for (Slot& slot : entries_) {
    if (!holds(slot, listener, locked)) continue;
    slot = Slot{};
    removed = true;
  }
  return removed ? ZTResult(ZTError::eNoError) : ztErrorAt(ZTError::eNotFound, ZT_HERE);
}

ZTResult ListenersManagerCommonBase::findEntry(const void* listener) {
  if (!listener) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  Locked locked;
  ZTGuard<ZTMutex> guard(&lock_);
  for (const Slot& slot : entries_)
    if (holds(slot, listener, locked)) return ZTStatus::eYes;
  return ZTStatus::eNo;
}

void ListenersManagerCommonBase::post(TaskMaker make, const void* context) {
  ZTGuard<ZTMutex> guard(&lock_);
  for (const Slot& slot : entries_) {
    if (!slot.holder) continue;
    const std::shared_ptr<ZTTask> task = make(slot.holder, context);
    if (task) slot.batcher->addTask(task);  // a refused notification is dropped
  }
}
