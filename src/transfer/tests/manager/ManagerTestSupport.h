// Managers over an in-memory session, and a listener that records what they report.
#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "screenshare/tests/channels/FakeChannelSession.h"
#include "testsupport/TvqEventually.h"
#include "transfer/manager/DataPipeManager.h"

namespace managertest {

struct Heard {
  std::string op;
  ZTContainer record;
};

class Listener : public IFileTransferEvents {
 public:
  ZTResult fileTransferSetDirectoryEvent(const ZTContainer& i) override { return add("setDirectory", i); }
  ZTResult fileTransferAbortedEvent(const ZTContainer& i) override { return add("aborted", i); }
  ZTResult fileTransferErrorEvent(const ZTContainer& i) override { return add("error", i); }
  ZTResult fileTransferCanceledEvent(const ZTContainer& i) override { return add("canceled", i); }
  ZTResult fileTransferDoneEvent(const ZTContainer& i) override { return add("done", i); }
  ZTResult fileTransferStatusEvent(const ZTContainer& i) override { return add("status", i); }
  ZTResult fileTransferPrepareEvent(const ZTContainer& i) override { return add("prepare", i); }
  ZTResult fileTransferExistsEvent(const ZTContainer& i) override { return add("exists", i); }
  // Hands out copies made under the lock, so a test can walk the result while other threads go on
  // adding records.
  std::vector<Heard> all(const std::string& op) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Heard> out;
    for (auto& h : heard_)
      if (h.op == op) out.push_back(h);
    return out;
  }
  // Counts everything heard since the listener was made, so events that came before the call count
  // too. It returns false if n records of this op do not turn up in time.
  bool waitFor(const std::string& op, size_t n = 1) {
    return tvqtest::eventually([&] { return all(op).size() >= n; });
  }
  // Read without the lock, so set it before events can arrive.
  std::function<void(const std::string&, const ZTContainer&)> onHeard;

 private:
  ZTResult add(const char* op, const ZTContainer& i) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      heard_.push_back({op, i});
    }
    // Runs after the lock is released and the record is stored. The mutex is not recursive, so a
    // callback that calls all() or waitFor() under it would deadlock.
    if (onHeard) onHeard(op, i);
    return ZTError::eNoError;
  }
  std::mutex mutex_;
  std::vector<Heard> heard_;
};

// Two managers for participants 3 and 7 of one in-memory session.
struct ManagerPair {
  ManagerPair() {
    a = std::make_shared<DataPipeManager>(listenerA, pool);
    b = std::make_shared<DataPipeManager>(listenerB, pool);
    a->setSession(sessionA, 3, 7);
    b->setSession(sessionB, 7, 3);
  }
  // Both pipes are opened before either is waited on. The chain stops at the first error, so false
  // can mean that later steps never ran.
  bool open() {
    return !a->openPipe().isError() && !b->openPipe().isError() && !a->waitOnPipeReady(tvqtest::kLongMs).isError() &&
           !b->waitOnPipeReady(tvqtest::kLongMs).isError();
  }
  // The managers go first, then the pool is flushed and dropped. Sessions and listeners are
  // members and outlive this body, so work still finishing in the pool can use them.
  ~ManagerPair() {
    a.reset();
    b.reset();
    pool->flush(tvqtest::kLongMs);
    pool.reset();
  }
  // Declared before the sessions, which are built from it, and therefore destroyed after them.
  channeltest::FakeNet net;
  std::shared_ptr<channeltest::FakeSession> sessionA = std::make_shared<channeltest::FakeSession>(net, 3);
  std::shared_ptr<channeltest::FakeSession> sessionB = std::make_shared<channeltest::FakeSession>(net, 7);
  std::shared_ptr<ZTThreadPool> pool = std::make_shared<ZTThreadPool>(u"DataPipeManagerTest", 4, 8);
  std::shared_ptr<Listener> listenerA = std::make_shared<Listener>();
  std::shared_ptr<Listener> listenerB = std::make_shared<Listener>();
  std::shared_ptr<DataPipeManager> a, b;
};

}  // namespace managertest
