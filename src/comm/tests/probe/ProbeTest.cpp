/*
 * Tests the success and failure totals kept for probes and the result codes a counted probe
 * answers. The counter test drives a fake clock through a lambda and reads the captured log, while
 * the fixture tests call Probe::countedProbe with and without the network layer initialized. Log
 * capture needs the debug lines that the fixture switches on before a test and off after it.
 */
#include "comm/probe/Probe.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "net/core/DOdivLibrary.h"
#include "net/inet/InetAPI.h"
#include "net/tests/socket/SocketTestSupport.h"
#include "runtime/tests/TestSupport.h"
#include "testsupport/TvqSysRoot.h"

namespace {

using comm::probe::Probe;
using comm::probe::ProbeCounters;

TEST(ProbeCounters, TheFirstCountAnHourAfterTheLastReportReportsItselfToo) {
  zttest::LogCaptureScope log;
  uint64_t now = 1000000;
  ProbeCounters counters([&now] { return now; });
  counters.count(true);
  // 3599 seconds after the start nothing is reported; one more second makes 3600, and the count
  // made then is part of its own report, giving 2 successes and 1 failure.
  now += 3599;
  counters.count(false);
  EXPECT_FALSE(log.capture->contains(u"PROBE:"));
  now += 1;
  counters.count(true);
  EXPECT_TRUE(log.capture->contains(u"PROBE: 2 probes succeeded and 1 probes failed since the last report"));
  EXPECT_EQ(counters.succeeded(), 0u);
  EXPECT_EQ(counters.failed(), 0u);
  log.capture->clear();
  // A clock that steps back also triggers a report. It holds just this one failure, because the
  // previous report set both totals to zero.
  now -= 10;  // the clock went back
  counters.count(false);
  EXPECT_TRUE(log.capture->contains(u"PROBE: 0 probes succeeded and 1 probes failed since the last report"));
}

class ProbeTest : public ::testing::Test {
 protected:
  void SetUp() override { ztEnableDebugLines(true); }
  void TearDown() override {
    comm::dodiv::InetAPI::shutdown();
    ztEnableDebugLines(false);
  }
  zttest::LogCaptureScope log_;
  tvqtest::SysRoot root_;
  // The fixed time never reaches the hourly report, which would reset the totals that the tests
  // read.
  ProbeCounters counters_{[] { return uint64_t{1000}; }};
};

TEST_F(ProbeTest, WithoutTheNetworkLayerTheLookupsAnswerComesBackAndOnlySelectorZeroCounts) {
  EXPECT_EQ(Probe::countedProbe(1, u"127.0.0.1", {443, 80}, 1000, counters_).getCode(), ZTError::eNotImplemented);
  EXPECT_TRUE(log_.capture->contains(u"Probe::probe: Failed to get provider for target: 127.0.0.1:443,80"));
  EXPECT_EQ(counters_.failed(), 0u) << "another selector is not counted";
  EXPECT_EQ(Probe::countedProbe(0, u"127.0.0.1", {443}, 1000, counters_).getCode(), ZTError::eNotImplemented);
  EXPECT_EQ(counters_.failed(), 1u);
}

TEST_F(ProbeTest, AConnectionThatCannotBeMadeIsAnIoError) {
  ASSERT_FALSE(comm::dodiv::InetAPI::initializeForTVR(false, nullptr).isError());
  // A port nobody listens on: nothing is detected within the probe's time.
  const uint16_t port = dodivtest::freePort();
  EXPECT_EQ(Probe::countedProbe(0, u"127.0.0.1", {port}, 500, counters_).getCode(), ZTError::eIOError);
  EXPECT_TRUE(log_.capture->contains(u"Probe::probe: Connect failed for target: 127.0.0.1:"));
  EXPECT_EQ(counters_.failed(), 1u);
}

}  // namespace
