// A group of three channels for the tests of groups and monitors, on a main object whose threads
// do not run.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "net/ffo/CFFOConnector.h"
#include "net/ffo/CFFOGroup.h"
#include "net/ffo/CFFOMain.h"
#include "net/ffo/CFFOScheduler.h"
#include "net/tests/ffo/FFOTestSupport.h"
#include "pal/clock/PalClock.h"
#include "runtime/core/ZTClock.h"
#include "runtime/core/ZTLog.h"
#include "runtime/tests/TestSupport.h"

namespace ffotest {

using namespace comm::dodiv;

// A group of three channels on a main object whose threads do not run: the test plays the
// connector (onConnected, onConnectFailed), the scheduler (tick, onReadable) and the servers (the
// far ends of socket pairs), and moves time by hand.
class GroupBench : public ::testing::Test {
 public:
  static constexpr int64_t kSecond = 1000000;

 protected:
  void SetUp() override {
    ztEnableDebugLines(true);
    clock_ = std::make_shared<pal::ManualClock>(pal::kFileTimeUnixEpoch + 10000000ull * 1700000000, 5000 * kSecond);
    pal::setClock(clock_);
    main_ = std::make_shared<CFFOMain>(CFFOMain::Threads::eHeld);
    ASSERT_FALSE(main_->createServer(isps_, ips_, {443}, true, listener_, server_).isError());
    ASSERT_FALSE(main_->getOrCreateGroup(isps_, group_).isError());
  }
  void TearDown() override {
    server_.reset();
    group_.reset();
    main_.reset();
    pal::setClock(nullptr);
    ztEnableDebugLines(false);
  }
  int64_t now() { return static_cast<int64_t>(ZTClock::microseconds()); }
  void connectAll() {
    for (size_t i = 0; i < 3; ++i) group_->onConnected(isps_[i], ips_[i], 42, pairs_[i].near);
  }
  // One round: every far end answers what it received after `delays[i]` µs (-1: never).
  void round(const std::vector<int64_t>& delays) {
    const int64_t start = now();
    group_->tick(start);
    std::vector<std::string> got;
    for (auto& pair : pairs_) got.push_back(pair.received());
    std::vector<size_t> order{0, 1, 2};
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return delays[a] < delays[b]; });
    for (const size_t i : order) {
      if (delays[i] < 0 || got[i].size() < 4) continue;
      clock_->advanceMicros(static_cast<uint64_t>(start + delays[i] - now()));
      pairs_[i].send(got[i].substr(got[i].size() - 4));
      group_->onReadable(now(), isps_[i], ips_[i], pairs_[i].near);
    }
    clock_->advanceMicros(static_cast<uint64_t>(start + kSecond - now()));
  }
  std::vector<int64_t> dueInSeconds() {
    std::vector<int64_t> due;
    for (const int64_t at : main_->scheduler().taskDueTimes()) due.push_back((at - now()) / kSecond);
    return due;
  }

  zttest::LogCaptureScope log_;
  std::shared_ptr<pal::ManualClock> clock_;
  std::vector<ZTString> isps_ = names({u"A", u"B", u"C"});
  std::vector<ZTString> ips_ = names({u"10.0.0.1", u"10.0.0.2", u"10.0.0.3"});
  ffotest::LoopbackRoutes routes_{{{u"10.0.0.1", 1}, {u"10.0.0.2", 2}, {u"10.0.0.3", 3}, {u"10.0.1.1", 4}}};
  std::shared_ptr<ffotest::NullServerListener> listener_ = std::make_shared<ffotest::NullServerListener>();
  std::shared_ptr<CFFOMain> main_;
  std::shared_ptr<IFFOServer> server_;
  std::shared_ptr<CFFOGroup> group_;
  ffotest::SocketPair pairs_[3];
};

}  // namespace ffotest
