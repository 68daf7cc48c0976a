// MDispatcher: the receiving thread of a feature plug-in's session channels. It asks its session in
// a loop for the next event on every channel that has a handler (25 ms per receive) and hands each
// event to that channel's handlers in registration order. It knows nothing of packet formats.
//
// Handlers are plain pointers that the registrants own. A handler added twice is called twice per
// event; one removeHandler removes every occurrence. A pass calls the handlers of a copy of the
// list, but only those still registered when their turn comes: a handler that another handler
// removed (and perhaps deleted) during the pass is not called.
//
// While no channel has a handler the thread does not receive at all; it waits one receive time-out
// at a time (stop ends the wait) and looks again.
//
// Receive errors never end the thread: it waits 100 ms, then twice as long after each further
// error up to 12,800 ms, and logs only the first error of a streak. The wait and the log flag are
// shared by every dispatcher of the process; a success or time-out anywhere resets them. The lock
// is not held during that wait, so addHandler, removeHandler and teardown never wait for it, and
// stop ends the wait at once.
//
// addHandler, removeHandler and stop may be called from any thread, also from a handler (the lock
// is recursive; the change applies from the next event). Lock order: a registrant's own lock
// before the dispatcher's.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "runtime/sync/ZTMutex.h"
#include "runtime/threads/ZTThread.h"
#include "screenshare/channels/IChannelEventHandler.h"
#include "session/mcapi/IMSession.h"

struct ChannelIdHash {
  size_t operator()(const comm::types::ChannelUUId& id) const {
    return std::hash<uint64_t>()(id.key());
  }
};

class MDispatcher : public ZTThread {
 public:
  // How an error back-off waits: `ms` on the thread's interrupt event unless a test puts its own.
  using ErrorWait = std::function<void(MDispatcher& dispatcher, int32_t ms)>;

  static constexpr float kReceiveTimeoutMs = 25.0f;
  static constexpr int32_t kFirstErrorWaitMs = 100;
  static constexpr int32_t kDoublingLimitMs = 10000;

  // Built suspended: start() runs it. The thread is named `name` + "::MDispatcher".
  MDispatcher(const std::shared_ptr<comm::mcapi::IMSession>& session, const ZTString& name,
              ErrorWait errorWait = nullptr);
  ~MDispatcher() override;
  MDispatcher(const MDispatcher&) = delete;
  MDispatcher& operator=(const MDispatcher&) = delete;

  void addHandler(const std::shared_ptr<comm::mcapi::IMChannel>& channel, IChannelEventHandler* handler);
  void removeHandler(const std::shared_ptr<comm::mcapi::IMChannel>& channel, IChannelEventHandler* handler);
  // Sets the stop flag and wakes the thread; does not wait.
  ZTResult stop() override;
  ZTResult run() override;

  // The process-wide back-off state, for tests that start from a known state.
  static int32_t errorWaitMs();
  static void resetErrorBackoff();

 private:
  using HandlerList = std::vector<IChannelEventHandler*>;

  comm::types::ChannelUUId channelId(const std::shared_ptr<comm::mcapi::IMChannel>& channel);
  // One receive and its delivery; false once the stop flag was seen.
  bool pass();
  // True after waiting one receive time-out (or until stop) because no channel has a handler.
  bool idle();
  // Logs the stop and answers true once the stop flag is set.
  bool logStopped();
  void deliver(const MChannelEvent& event);
  void backOff(const ZTResult& result);
  bool isRegistered(const comm::types::ChannelUUId& id, IChannelEventHandler* handler) const;

  std::shared_ptr<comm::mcapi::IMSession> session_;
  std::atomic<bool> stopFlag_{false};
  comm::mcapi::ChannelIdSet receiveSet_;
  std::unordered_map<comm::types::ChannelUUId, HandlerList, ChannelIdHash> handlers_;
  mutable ZTMutex lock_;
  ErrorWait errorWait_;
};
