// Receivers and providers for the spec-flow tests.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "net/spec/JSpecProvider.h"

namespace nettest {

using namespace comm::dodiv;

// Records what reaches it and on which thread.
class RecordingReceiver : public JSpecReceiver {
 public:
  void deliver(const ConnSpecPtr& spec) override {
    std::lock_guard<std::mutex> lock(mutex_);
    specs.push_back(spec);
    threads.push_back(std::this_thread::get_id());
    changed_.notify_all();
  }
  void fail(const ZTResult& result) override {
    std::lock_guard<std::mutex> lock(mutex_);
    failures.push_back(result);
    changed_.notify_all();
  }
  // Waits up to five seconds for `count` answers of either kind.
  bool waitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5),
                             [&] { return specs.size() + failures.size() >= count; });
  }
  size_t answers() {
    std::lock_guard<std::mutex> lock(mutex_);
    return specs.size() + failures.size();
  }

  std::vector<ConnSpecPtr> specs;
  std::vector<std::thread::id> threads;
  std::vector<ZTResult> failures;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
};

// A stand-in for the detecting provider: counts starts and stops.
class CountingProvider : public JSpecProviderBase {
 public:
  CountingProvider() : JSpecProviderBase(jediProtocol()) {}
  void start() override { ++started; }
  void stop() override { ++stopped; }
  int started = 0;
  int stopped = 0;
};

class CountingFactory : public JSpecProviderFactory {
 public:
  CountingFactory() : JSpecProviderFactory(ServiceId::eJediSpecProvider) {}
  JSpecProviderPtr create(const JPortList& ports) override {
    ++created;
    return std::make_shared<CountingProvider>();
  }
  int created = 0;
};

}  // namespace nettest
