// EPThread: a session agent's scheduling thread ("mc-session-agent", "rpc-session-agent"). It
// registers its agent for itself, runs the agent's scheduling service until it is told to stop,
// and destroys the agent when it ends. Errors of an iteration are logged and never end the loop.
// stop() also releases the idle wait, so the thread ends without waiting out the idle time; it
// waits for a running iteration to end first.
#pragma once

#include <cstdint>
#include <memory>

#include "comm/logging/LogTag.h"
#include "comm/mcapi/ISessionAgent.h"
#include "runtime/sync/ZTCriticalSection.h"
#include "runtime/threads/ZTThread.h"

namespace comm::schedule {

class EPThread : public ZTThread {
 public:
  EPThread(const char16_t* name, std::unique_ptr<ISessionAgent> agent);
  // Stops and joins the thread before its members go.
  ~EPThread() override;

  // 2021 without an agent.
  ZTResult run() override;
  ZTResult stop() override;

  // The queue id kept at initialisation (0 before).
  int32_t queueId() const { return queueId_; }
  const logging::ILogPrefix& logTag() const;

 protected:
  virtual ZTResult _run();
  virtual ZTResult _initialize();
  virtual ZTResult _runScheduler();
  virtual void _cleanup() {}

 private:
  std::unique_ptr<ISessionAgent> agent_;
  // Guards agent_ between stop() on any thread and the agent's end on this one.
  ZTCriticalSection agentLock_;
  int32_t queueId_ = 0;
};

}  // namespace comm::schedule
