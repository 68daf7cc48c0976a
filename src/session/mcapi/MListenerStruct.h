// Delivery of session and group events to their listeners. Each registered listener has a queue
// of its own (MListenerStruct) with a worker thread ("MSessionCallback_%p", "MGroupCallback_%p")
// on which alone it is called, strictly in queue order, so a slow listener delays only itself and
// no listener ever runs on the agent thread. The queue holds its listener weakly.
//
// ListenerEvent is one event of a session listener; events are shared, so one event can sit in
// the queues of several listeners.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTString.h"
#include "runtime/threads/ZTWorkerThread.h"
#include "session/mcapi/FlagResult.h"
#include "session/mcapi/IMSessionListener.h"

namespace comm::mcapi {

namespace ListenerEventKind {
inline constexpr int32_t eSessionStatus = 0;
inline constexpr int32_t eParticipantStatus = 1;
inline constexpr int32_t eChannelStatus = 2;
inline constexpr int32_t eSessionEvent = 3;
inline constexpr int32_t eLowMemory = 4;
inline constexpr int32_t eFatalError = 5;
inline constexpr int32_t eConnectionStatus = 6;
inline constexpr int32_t eEndpointSecurity = 7;
inline constexpr int32_t eGenericMessage = 8;
}  // namespace ListenerEventKind

// The values by kind: 0 status, time; 1 participant, phase flag, active flag, time; 2 author,
// channel number, mode; 3 code, value, time; 4 two values; 5 code; 6 status; 7 code,
// participant; 8 name, parameters.
struct ListenerEvent {
  int32_t kind = 0;
  int32_t a = 0;
  int32_t b = 0;
  int32_t c = 0;
  int64_t time = 0;
  ZTString name;
  ZTContainer parameters;
};

using ListenerEventList = std::vector<std::shared_ptr<const ListenerEvent>>;

class MListenerStruct {
 public:
  // Starts the worker thread named `name`.
  explicit MListenerStruct(const ZTString& name);
  // Stops and joins the worker.
  virtual ~MListenerStruct();
  MListenerStruct(const MListenerStruct&) = delete;
  MListenerStruct& operator=(const MListenerStruct&) = delete;

  const ZTString& name() const { return name_; }
  bool started() const { return started_; }
  // Waits without limit until every callback queued so far has run.
  ZTResult waitForCallbacks();
  int32_t callbackCount() const { return callbacks_.load(); }

 protected:
  ZTResult queue(std::shared_ptr<ZTTask> task);
  // Queues `call` as the next numbered callback.
  ZTResult queueCall(std::function<void()> call);
  std::atomic<int32_t>& callbacksRef() { return callbacks_; }
  // Kinds call it first in their destructors: a callback still running must not see them go.
  void stopWorker() { worker_.stopAndWait(); }

 private:
  ZTString name_;
  std::atomic<int32_t> callbacks_{0};
  ZTWorkerThread worker_;
  bool started_ = false;
};

class MSessionListenerStruct : public MListenerStruct {
 public:
  explicit MSessionListenerStruct(const std::shared_ptr<IMSessionListener>& listener);
  ~MSessionListenerStruct() override { stopWorker(); }
  // Queues one delivery of the list (the events are shared, not copied).
  ZTResult queueCallback(const ListenerEventList& events);
  // On the worker: participant status first, channel status second (both always, also with
  // empty lists), then every other event in order.
  ZTResult deliverCallback(const ListenerEventList& events);

 private:
  std::weak_ptr<IMSessionListener> listener_;
};

class MGroupListenerStruct : public MListenerStruct {
 public:
  explicit MGroupListenerStruct(const std::shared_ptr<IMGroupListener>& listener);
  ~MGroupListenerStruct() override { stopWorker(); }
  ZTResult queueCallback(int32_t groupId, int32_t version);
  ZTResult deliverCallback(int32_t groupId, int32_t version);

 private:
  std::weak_ptr<IMGroupListener> listener_;
};

// "<prefix><address>" cut at 127 characters.
ZTString listenerQueueName(const char16_t* prefix, const void* listener);

// Takes a listener's queue out of its table and lets the pending callbacks finish with the guard
// released (callbacks may need it), then takes the guard again. 2005 for a listener not in it.
template <class Table, class Guard>
ZTResult dropListenerQueue(Table& table, const typename Table::key_type& listener, Guard& guard) {
  auto found = table.find(listener);
  if (found == table.end()) return MC_FLAG_ERROR(ZTError::eBadParameter);
  auto entry = std::move(found->second);
  table.erase(found);
  ZTResult r = guard.unlock();
  if (r.isError()) return r;
  entry->waitForCallbacks();
  return guard.relock();
}

}  // namespace comm::mcapi
