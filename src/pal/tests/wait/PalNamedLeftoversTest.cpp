// Named objects leave nothing in /dev/shm: a folder goes with its last object, and what ended
// processes left is swept by the next process that uses named objects.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "pal/base/PalLastError.h"
#include "pal/tests/PalTestSupport.h"
#include "pal/wait/PalNamedObjects.h"
#include "pal/wait/PalWait.h"
#include "pal/wait/PalWaitTestHooks.h"
#include "testsupport/TvqOtherUser.h"

// Named, not anonymous: the tests of a batch share one translation unit.
namespace pal::named_leftovers_test {

using namespace win32;
using tvqtest::kLongMs;

bool exists(const std::string& path) { return tvqtest::entryFacts(path).exists; }

void touch(const std::string& path) {
  const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0) << path;
  ::close(fd);
}

// A fresh process that uses named objects once, and so sweeps at its start.
void startAnotherProcess() {
  EXPECT_EQ(tvqtest::reapChild(testing::spawnChild({"probe", "nothing"}).pid), 2);
}

class PalNamedLeftovers : public testing::NamedObjectTest {};

TEST_F(PalNamedLeftovers, TheLastHandleTakesItsFolderAlong) {
  struct Case {
    const char* name;
    std::string folder;
  };
  for (const Case& k : {Case{"E", detail::sessionFolderForTest()}, Case{"Global\\E", detail::globalFolderForTest()}}) {
    SCOPED_TRACE(k.name);
    const Handle first = makeNamedEvent(k.name, EventReset::Manual, false);
    ASSERT_TRUE(first);
    const Handle second = openNamedEvent(k.name);
    ASSERT_TRUE(second);
    EXPECT_TRUE(closeHandle(first));
    EXPECT_TRUE(exists(k.folder));
    EXPECT_TRUE(closeHandle(second));
    EXPECT_FALSE(exists(k.folder));
    // And it is made again by the next object.
    const Handle again = makeNamedEvent(k.name, EventReset::Manual, false);
    EXPECT_TRUE(again);
    EXPECT_EQ(lastError(), ERROR_SUCCESS_);
    EXPECT_TRUE(exists(k.folder));
    EXPECT_TRUE(closeHandle(again));
  }
}

// Each thread's last object removes the folder that the other thread is about to make its
// object in: the other finds it gone and makes it again.
TEST_F(PalNamedLeftovers, AFolderRemovedUnderACreatorIsMadeAgain) {
  constexpr int kRounds = 2000;
  std::atomic<int> failures{0};
  std::atomic<uint32_t> firstError{0};
  auto churn = [&](const char* name) {
    for (int i = 0; i < kRounds; ++i) {
      const Handle h = makeNamedEvent(name, EventReset::Manual, false);
      const uint32_t error = lastError();
      if (!h || error != ERROR_SUCCESS_) {
        ++failures;
        uint32_t none = 0;
        firstError.compare_exchange_strong(none, (h ? 0x10000u : 0u) | error);
      }
      closeHandle(h);
    }
  };
  std::thread a(churn, "A"), b(churn, "B");
  a.join();
  b.join();
  EXPECT_EQ(failures.load(), 0) << "first: error " << (firstError.load() & 0xFFFF)
                                << ((firstError.load() & 0x10000) ? " with a handle" : " without a handle");
}

// A killed holder's segment and a dead creator's half-built one go at the next start; a living
// holder's, a living creator's, another user's folder and a folder under another user's name stay.
TEST_F(PalNamedLeftovers, TheNextStartSweepsWhatEndedProcessesLeft) {
  const std::string folder = detail::sessionFolderForTest();
  const std::string session = "/s" + std::to_string(currentSessionId()) + ".";
  const Handle ready = makeNamedEvent("ready", EventReset::Auto, false);
  ASSERT_TRUE(ready);
  tvqtest::Child holders[2];
  for (int i = 0; i < 2; ++i) {
    holders[i] = testing::spawnChild({"event-hold", i == 0 ? "killed" : "kept", "ready"});
    ASSERT_GT(holders[i].pid, 0);
    ASSERT_EQ(waitOne(ready, kLongMs), WAIT_OBJECT_0_);
  }
  ::kill(holders[0].pid, SIGKILL);
  EXPECT_EQ(tvqtest::reapChild(holders[0].pid), 128 + SIGKILL);
  const std::string deadHalf = folder + session + "dead.new." + std::to_string(holders[0].pid) + ".0";
  const std::string liveHalf = folder + session + "live.new." + std::to_string(::getpid()) + ".0";
  touch(deadHalf);
  touch(liveHalf);
  // Another user's entries, where this process may act for one.
  const bool root = tvqtest::canBecomeNobody();
  // A user no process of the suite runs as: a sweep of that user's own would take the segment.
  const tvqtest::UserIds nobody = root ? *tvqtest::nobodyIds() : tvqtest::UserIds{};
  const tvqtest::UserIds other{nobody.uid - 1, nobody.gid};
  const std::string othersFolder = "/dev/shm/" + detail::segmentPrefixForTest() + "u" + std::to_string(other.uid);
  // Ours, but under another user's name: someone put it in that user's way, not ours to judge.
  const std::string inTheWay = "/dev/shm/" + detail::segmentPrefixForTest() + "u" + std::to_string(nobody.uid - 2);
  if (root) {
    ASSERT_EQ(::mkdir(inTheWay.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(othersFolder.c_str(), 0700), 0);
    touch(othersFolder + session + "unheld");
    ASSERT_EQ(::chown((othersFolder + session + "unheld").c_str(), other.uid, other.gid), 0);
    ASSERT_EQ(::chown(othersFolder.c_str(), other.uid, other.gid), 0);
  }

  startAnotherProcess();
  EXPECT_FALSE(exists(folder + session + "killed"));
  EXPECT_FALSE(exists(deadHalf));
  EXPECT_TRUE(exists(folder + session + "kept"));
  EXPECT_TRUE(exists(liveHalf));
  if (root) {
    EXPECT_TRUE(exists(othersFolder + session + "unheld"));
  }

  // Once nothing in it lives, the folder itself goes.
  ::kill(holders[1].pid, SIGKILL);
  EXPECT_EQ(tvqtest::reapChild(holders[1].pid), 128 + SIGKILL);
  ::unlink(liveHalf.c_str());
  closeHandle(ready);
  startAnotherProcess();
  EXPECT_FALSE(exists(folder));
  if (root) {
    EXPECT_TRUE(exists(inTheWay));
    ::rmdir(inTheWay.c_str());
    EXPECT_TRUE(exists(othersFolder));
    ::unlink((othersFolder + session + "unheld").c_str());
    ::rmdir(othersFolder.c_str());
  }
}

}  // namespace pal::named_leftovers_test
