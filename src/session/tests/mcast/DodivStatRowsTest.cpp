// The dodiv socket device's connection statistics rows, checked member by member against the
// row layout and the log lines the gateway logging service expects, through a recording
// statistics sink in place of the gateway's.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "processes/logging/LogStatDb.h"
#include "runtime/core/ZTNarrowString.h"
#include "runtime/tests/LogRecorder.h"
#include "session/mcast/DodivStatRows.h"

namespace comm::session::mcast {
namespace {

// One call to the sink, kept whole so that the order of rows can be checked as well as their
// members.
struct Row {
  ZTContainer members;
  int32_t sessionIndex = -1;
};

class RecordingSink : public IStatDbSink {
 public:
  ZTResult logStatDb(const ZTContainer& row, int32_t value) override {
    // The row is stored before the scripted answer is returned, so rows written during a simulated
    // failure are still counted.
    rows.push_back({row, value});
    return answer;
  }
  std::vector<Row> rows;
  ZTResultCode answer = ZTError::eNoError;
};

int32_t member(const Row& row, const char16_t* name) {
  // A value no row here carries, so a missing member also fails the caller's comparison and cannot
  // pass as a zero.
  int32_t value = -12345;
  EXPECT_FALSE(row.members.getInt32(name, value).isError()) << "no member " << ZTUTF8String(ZTString(name)).data();
  return value;
}

class DodivStatRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lookup captures this fixture, so TearDown() has to clear it; left in place, it would
    // point at a destroyed object. It reads `sink` anew on each call.
    setStatDbLookup([this](std::shared_ptr<IStatDbSink>& out) {
      out = sink;
      return ZTResult(ZTError::eNoError);
    });
    log = zttest::LogRecorder::install();
    info.method = 3;
    info.proxySource = 2;
    info.proxySourceHistory = 6;
    info.detector = 1;
    info.proxyIP = 0xC0A80101;  // 192.168.1.1: the top bit set
    info.proxyPort = 8080;
    info.usedWpad = 1;
    info.wpadFound = 0;
  }
  void TearDown() override {
    zttest::LogRecorder::uninstall();
    setStatDbLookup(nullptr);
  }
  // The line of that text logged at statistics level (5).
  bool loggedAtStatisticsLevel(const std::u16string& text) {
    // The first line containing the text decides, so a match at another level answers false even
    // if a later line has level 5.
    for (const auto& line : log->texts())
      if (line.text.find(text) != std::u16string::npos) return line.level == 5;
    return false;
  }

  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::shared_ptr<zttest::LogRecorder> log;
  io::stats::ConnectionInfo info;
  logging::SimpleTag tag{u"mcast::MCNeighbor::test "};
};

TEST_F(DodivStatRowsTest, TheMainRowCarriesTheEightValuesInOrder) {
  ASSERT_EQ(logDodivStats(info, tag).getCode(), ZTError::eNoError);
  ASSERT_EQ(sink->rows.size(), 1u) << "no proxy tried: no proto row";
  const Row& row = sink->rows[0];
  EXPECT_EQ(row.sessionIndex, 0);
  EXPECT_EQ(member(row, u"Format"), 1);
  EXPECT_EQ(member(row, u"Type"), 121);
  // The address is expected as a signed 32-bit number in the row, 3232235777 - 4294967296 =
  // -1062731519, while the log line prints the unsigned 3232235777.
  const struct {
    const char16_t* name;
    int32_t value;
  } expected[] = {{u"Value1", 3}, {u"Value2", 2},    {u"Value3", 6}, {u"Value4", 1},
                  {u"Value5", static_cast<int32_t>(0xC0A80101u)}, {u"Value6", 8080}, {u"Value7", 1}, {u"Value8", 0}};
  for (const auto& e : expected) EXPECT_EQ(member(row, e.name), e.value) << ZTUTF8String(ZTString(e.name)).data();
  // Reading one member past the end must fail, which catches a row that grew without the layout
  // being changed.
  int32_t ninth = 0;
  EXPECT_TRUE(row.members.getInt32(u"Value9", ninth).isError()) << "eight values, no more";
  EXPECT_TRUE(loggedAtStatisticsLevel(u"logDOdivStats[main]: m=3, s=2:6, d=1, p=3232235777:8080, w=1:0"));
}

TEST_F(DodivStatRowsTest, EachProxyTriedGetsAProtoRowAfterTheMainRow) {
  // The second proxy sits at the upper limits: its address 0xFFFFFFFF is -1 in the row and
  // 4294967295 in the log, and port 65535 must not turn negative.
  info.proxies = {{4, 2, 0x0A000001u, 3128}, {5, 1, 0xFFFFFFFFu, 65535}};
  ASSERT_EQ(logDodivStats(info, tag).getCode(), ZTError::eNoError);
  ASSERT_EQ(sink->rows.size(), 3u);
  EXPECT_EQ(member(sink->rows[0], u"Type"), 121);
  const struct {
    int32_t values[4];
    const char16_t* line;
  } expected[] = {{{4, 2, 0x0A000001, 3128}, u"logDOdivStats[proto]: o=4, m=2, p=167772161:3128"},
                  {{5, 1, -1, 65535}, u"logDOdivStats[proto]: o=5, m=1, p=4294967295:65535"}};
  for (size_t i = 0; i < 2; ++i) {
    // Row 0 is the main row, so proxy i is found at i + 1.
    const Row& row = sink->rows[i + 1];
    EXPECT_EQ(row.sessionIndex, 0);
    EXPECT_EQ(member(row, u"Format"), 1);
    EXPECT_EQ(member(row, u"Type"), 122);
    EXPECT_EQ(member(row, u"Value1"), expected[i].values[0]);
    EXPECT_EQ(member(row, u"Value2"), expected[i].values[1]);
    EXPECT_EQ(member(row, u"Value3"), expected[i].values[2]);
    EXPECT_EQ(member(row, u"Value4"), expected[i].values[3]);
    int32_t fifth = 0;
    EXPECT_TRUE(row.members.getInt32(u"Value5", fifth).isError()) << "four values, no more";
    EXPECT_TRUE(loggedAtStatisticsLevel(expected[i].line)) << ZTUTF8String(ZTString(expected[i].line)).data();
  }
}

TEST_F(DodivStatRowsTest, AWriterFailureIsAnsweredButEveryRowIsStillWrittenAndLogged) {
  info.proxies = {{4, 2, 1, 80}};
  // The sink fails for both rows. The error has to come back to the caller, yet the main row's
  // failure must not keep the proto row from being written.
  sink->answer = ZTError::eTimeout;
  EXPECT_EQ(logDodivStats(info, tag).getCode(), ZTError::eTimeout);
  EXPECT_EQ(sink->rows.size(), 2u);
  // With no lookup there is no sink to write to, but the log lines do not depend on it: two calls
  // with one proxy leave two main lines and two proto lines.
  setStatDbLookup(nullptr);
  EXPECT_EQ(logDodivStats(info, tag).getCode(), ZTError::eNotInitialized) << "no statistics service in the process";
  EXPECT_EQ(log->count(u"logDOdivStats[main]"), 2u);
  EXPECT_EQ(log->count(u"logDOdivStats[proto]"), 2u);
}

}  // namespace
}  // namespace comm::session::mcast
