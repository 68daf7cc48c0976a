// AbstractHandler: the base of protocol handlers. A single-layer stack that is its own link
// target, with a time-out: init starts a one-shot timed task on the calling thread's session agent
// that, unless cancelled first, runs timeout(), which logs, stops the timer and raises an
// ErrorEvent 2024 (eTimeout) to the owner. The task holds the handler weakly: a handler destroyed
// before its time-out is neither kept alive nor called.
//
// Made with std::make_shared (attachLower and the timer need a shared reference). Runs on the
// session's scheduling thread; nothing is locked.
#pragma once

#include <cstdint>
#include <memory>

#include "comm/io/stack/IProtocolHandler.h"
#include "comm/logging/LogTag.h"
#include "comm/mcapi/AdjustedTime.h"
#include "comm/schedule/timed/ITimedTask.h"
#include "comm/stack/StackLink.h"

namespace comm::io::stack {

class AbstractHandler : public IProtocolHandler,
                        public comm::stack::ILinkTarget,
                        public std::enable_shared_from_this<AbstractHandler> {
 public:
  // Null clock: the comm clock (the due time is read from it).
  explicit AbstractHandler(int32_t timeoutSeconds, AdjustedTime* clock = nullptr);
  ~AbstractHandler() override;

  const comm::stack::StackContext* context() const override { return &context_; }
  void setContext(const comm::stack::StackContext& context) override;
  comm::stack::StackLinkPtr getUpperLink(int64_t linkId) override { return links_.getUpperLink(linkId); }
  comm::stack::StackLinkPtr getUpperLink() override { return links_.getUpperLink(); }
  void setUpperLink(int64_t linkId, comm::stack::StackLinkPtr link) override {
    links_.setUpperLink(linkId, std::move(link));
  }
  void setUpperLink(comm::stack::StackLinkPtr link) override { links_.setUpperLink(std::move(link)); }
  comm::stack::StackLinkPtr getLowerLink() override { return links_.getLowerLink(); }
  void attachLower(comm::stack::StackLinkPtr link) override;
  // Close, attach, detach, layer-added, peer-info and shutdown events are taken silently; any
  // other is logged as spurious.
  void handleInbound(const comm::stack::IStackEvent& event) override;
  // Every event is spurious here.
  void handleOutbound(const comm::stack::IStackEvent& event) override;

  std::shared_ptr<IoStack> device() override;
  bool isDrained() const override { return true; }
  bool isFinished() const override { return isDrained(); }

  // Starts the time-out with the stored seconds.
  virtual ZTResult init();
  virtual void timeout();
  virtual const char16_t* name() const { return u"AbstractHandler"; }
  // "Session <id> <name>[<index>]::" or "<name>::".
  const logging::ILogPrefix& logPrefix() const;
  int32_t timeoutSeconds() const { return timeoutSeconds_; }
  bool isTimerRunning() const { return timer_ != nullptr; }

 protected:
  // 0 cancels a running timer; otherwise the timer (re)starts for `seconds`. 2002 without a
  // session agent or scheduling service.
  ZTResult startTimeout(int32_t seconds);
  comm::stack::SimpleLinkMgr& links() { return links_; }
  const comm::stack::StackContext& stackContext() const { return context_; }

 private:
  void cancelTimer();

  comm::stack::SimpleLinkMgr links_;
  comm::stack::StackContext context_;
  mutable std::shared_ptr<logging::deprecated::MCLogTag> tag_;
  AdjustedTime* clock_;
  int32_t timeoutSeconds_;
  std::shared_ptr<comm::schedule::timed::ITimedTask> timer_;
};

}  // namespace comm::io::stack
