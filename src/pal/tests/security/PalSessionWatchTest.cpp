// The session watch: sessions that come and go reach the sink once each, as logon and log-off.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "pal/security/PalSessionWatch.h"
#include "pal/service/PalService.h"
#include "testsupport/TvqEventually.h"

namespace {

using pal::svc::WTS_SESSION_LOGOFF_;
using pal::svc::WTS_SESSION_LOGON_;

struct Change {
  uint32_t type;
  uint32_t session;
  bool operator==(const Change& o) const { return type == o.type && session == o.session; }
};

class SessionRecorder {
 public:
  pal::SessionChangeSink sink() {
    return [this](uint32_t type, uint32_t session) {
      std::lock_guard<std::mutex> guard(lock_);
      seen_.push_back({type, session});
    };
  }
  std::vector<Change> seen() {
    std::lock_guard<std::mutex> guard(lock_);
    return seen_;
  }

 private:
  std::mutex lock_;
  std::vector<Change> seen_;
};

struct WatchCase {
  const char* what;
  std::vector<uint32_t> before;
  std::vector<uint32_t> after;
  std::vector<Change> expected;  // log-offs first, then logons, each by id
};

TEST(PalSessionWatchTest, EachSessionThatComesOrGoesIsReportedOnce) {
  const WatchCase cases[] = {
      {"a new session", {}, {2}, {{WTS_SESSION_LOGON_, 2}}},
      {"a session gone", {2, 3}, {3}, {{WTS_SESSION_LOGOFF_, 2}}},
      {"one gone, one new", {2}, {4}, {{WTS_SESSION_LOGOFF_, 2}, {WTS_SESSION_LOGON_, 4}}},
      {"the same sessions in another order", {2, 3}, {3, 2}, {}},
      {"a new session listed twice", {}, {5, 5}, {{WTS_SESSION_LOGON_, 5}}},
  };
  for (const WatchCase& c : cases) {
    auto source = std::make_shared<pal::FakeSessionSource>();
    source->setSessions(c.before);
    SessionRecorder recorder;
    pal::SessionWatch watch(source, recorder.sink());
    source->setSessions(c.after);
    // A marker session afterwards: once it is seen, every earlier change has been reported.
    std::vector<uint32_t> marked = c.after;
    marked.push_back(99);
    source->setSessions(marked);
    std::vector<Change> expected = c.expected;
    expected.push_back({WTS_SESSION_LOGON_, 99});
    EXPECT_TRUE(tvqtest::eventually([&] { return recorder.seen().size() >= expected.size(); })) << c.what;
    watch.stop();
    EXPECT_EQ(recorder.seen(), expected) << c.what;
  }
}

TEST(PalSessionWatchTest, TheSessionsPresentAtTheStartAreNotReported) {
  auto source = std::make_shared<pal::FakeSessionSource>();
  source->setSessions({1, 2});
  SessionRecorder recorder;
  pal::SessionWatch watch(source, recorder.sink());
  source->setSessions({1, 2, 7});
  ASSERT_TRUE(tvqtest::eventually([&] { return !recorder.seen().empty(); }));
  watch.stop();
  EXPECT_EQ(recorder.seen(), (std::vector<Change>{{WTS_SESSION_LOGON_, 7}}));
}

TEST(PalSessionWatchTest, StopEndsAWaitAndNothingIsReportedAfterIt) {
  auto source = std::make_shared<pal::FakeSessionSource>();
  SessionRecorder recorder;
  auto watch = std::make_unique<pal::SessionWatch>(source, recorder.sink());
  watch->stop();
  source->setSessions({3});
  watch.reset();
  EXPECT_TRUE(recorder.seen().empty());
}

// Where logind runs, its source lists the sessions; elsewhere there is none.
TEST(PalSessionWatchTest, LogindSourceListsNumberedSessionsWhereLogindRuns) {
  const std::shared_ptr<pal::SessionSource> logind = pal::makeLogindSessionSource();
  if (!logind) GTEST_SKIP() << "logind does not run here: no sd-login sessions to list";
  std::vector<uint32_t> ids;
  EXPECT_TRUE(logind->currentSessions(ids));
  for (uint32_t id : ids) EXPECT_NE(id, 0u);
}

}  // namespace
