// Waits that meet other processes' objects, and what another user can and cannot do to ours.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "pal/base/PalLastError.h"
#include "pal/process/PalProcess.h"
#include "pal/text/PalText.h"
#include "pal/tests/PalTestSupport.h"
#include "pal/thread/PalThread.h"
#include "pal/wait/PalNamedObjects.h"
#include "pal/wait/PalWait.h"
#include "pal/window/PalMessageQueue.h"
#include "testsupport/TvqOtherUser.h"

namespace pal {
namespace {

using namespace win32;
using tvqtest::eventually;
using tvqtest::kLongMs;

constexpr uid_t kNobody = 65534;

struct Closer {
  std::vector<Handle> handles;
  ~Closer() {
    for (Handle h : handles) closeHandle(h);
  }
  Handle operator()(Handle h) {
    if (h) handles.push_back(h);
    return h;
  }
};

void endStdin(tvqtest::Child& child) {
  if (child.stdinWrite >= 0) ::close(child.stdinWrite);
  child.stdinWrite = -1;
}

class PalCrossProcessWaits : public testing::NamedObjectTest {};
class PalOtherUsers : public testing::NamedObjectTest {
 protected:
  void SetUp() override {
    NamedObjectTest::SetUp();
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  }
  static std::vector<std::string> asNobody(std::vector<std::string> args) {
    args.insert(args.begin(), {"as", std::to_string(kNobody)});
    return args;
  }
};

// One wait over a named event, a named mutex held by another process, another process's handle
// and a local event: each of them alone ends it, with its own index.
TEST_F(PalCrossProcessWaits, AMixedWaitWakesForEachOfItsObjects) {
  struct Case {
    const char* what;
    uint32_t index;
  };
  for (const Case& k : {Case{"named event", 0}, Case{"named mutex", 1}, Case{"process", 2}, Case{"local", 3}}) {
    SCOPED_TRACE(k.what);
    Closer c;
    const Handle ready = c(makeNamedEvent("ready", EventReset::Auto, false));
    const Handle named = c(makeNamedEvent("E", EventReset::Auto, false));
    auto holder = testing::spawnChild({"mutex-hold-until-stdin", "M", "ready"}, {}, true);
    ASSERT_GT(holder.pid, 0);
    ASSERT_EQ(waitOne(ready, kLongMs), WAIT_OBJECT_0_);
    const Handle mutex = c(openNamedMutex("M"));
    auto exiting = testing::spawnChild({"exit-on-stdin", "0"}, {}, true);
    ASSERT_GT(exiting.pid, 0);
    const Handle process = c(openProcess(exiting.pid));
    const Handle local = c(makeEvent(EventReset::Manual, false));
    ASSERT_TRUE(mutex && process && local);

    const Handle hs[] = {named, mutex, process, local};
    std::atomic<uint32_t> r{0xDEAD};
    std::thread waiter([&] { r = waitAny(hs, kLongMs); });
    ASSERT_TRUE(eventually([&] { return detail::waitersOnForTest(local) == 1; }));
    switch (k.index) {
      case 0:
        EXPECT_EQ(tvqtest::reapChild(testing::spawnChild({"event-set", "E"}).pid), 0);
        break;
      case 1:
        endStdin(holder);  // the holder releases the mutex
        break;
      case 2:
        endStdin(exiting);
        break;
      default:
        setEvent(local);
    }
    waiter.join();
    EXPECT_EQ(r, WAIT_OBJECT_0_ + k.index);
    endStdin(holder);
    endStdin(exiting);
    EXPECT_EQ(tvqtest::reapChild(holder.pid), 0);
    EXPECT_EQ(tvqtest::reapChild(exiting.pid), 0);
  }
}

// A message wait over a named object: a message posted from another thread and a set made by
// another process each end it with their own answer.
TEST_F(PalCrossProcessWaits, AMessageWaitOverANamedEventWakesForAMessageAndForTheEvent) {
  for (bool byMessage : {true, false}) {
    SCOPED_TRACE(byMessage ? "message" : "event");
    Closer c;
    const Handle named = c(makeNamedEvent("E", EventReset::Auto, false));
    std::atomic<uint32_t> tid{0};
    std::atomic<uint32_t> r{0xDEAD};
    std::thread waiter([&] {
      ensureMessageQueue();
      tid = currentThreadId();
      const Handle hs[] = {named};
      r = waitAnyOrMessage(hs, kLongMs);
    });
    ASSERT_TRUE(eventually([&] { return tid != 0 && detail::waitersOnForTest(named) == 1; }));
    if (byMessage)
      EXPECT_TRUE(postThreadMessage(tid, 0x8001, 0, 0));
    else
      EXPECT_EQ(tvqtest::reapChild(testing::spawnChild({"event-set", "E"}).pid), 0);
    waiter.join();
    EXPECT_EQ(r, byMessage ? WAIT_OBJECT_0_ + 1 : WAIT_OBJECT_0_);
  }
}

// A process killed while it owns a named mutex: a wait alone and a wait among other objects,
// both blocked before the kill, wake with the mutex abandoned.
TEST_F(PalCrossProcessWaits, AKilledOwnerWakesBlockedWaitersWithTheMutexAbandoned) {
  for (bool alone : {true, false}) {
    SCOPED_TRACE(alone ? "alone" : "among others");
    Closer c;
    const Handle ready = c(makeNamedEvent("ready", EventReset::Auto, false));
    const auto child = testing::spawnChild({"mutex-hold", "M", "ready"});
    ASSERT_GT(child.pid, 0);
    ASSERT_EQ(waitOne(ready, kLongMs), WAIT_OBJECT_0_);
    const Handle m = c(openNamedMutex("M"));
    const Handle local = c(makeEvent(EventReset::Manual, false));
    const Handle named = c(makeNamedEvent("other", EventReset::Manual, false));
    const Handle hs[] = {local, named, m};
    std::atomic<uint32_t> r{0xDEAD};
    std::thread waiter([&] {
      r = alone ? waitOne(m, kLongMs) : waitAny(hs, kLongMs);
      if (r == WAIT_ABANDONED_0_ || r == WAIT_ABANDONED_0_ + 2) releaseMutex(m);
    });
    ASSERT_TRUE(eventually([&] { return detail::waitersOnForTest(m) == 1; }));
    ::kill(child.pid, SIGKILL);
    EXPECT_EQ(tvqtest::reapChild(child.pid), 128 + SIGKILL);
    waiter.join();
    EXPECT_EQ(r, alone ? WAIT_ABANDONED_0_ : WAIT_ABANDONED_0_ + 2);
    EXPECT_EQ(waitOne(m, 0), WAIT_OBJECT_0_);  // reported once
    EXPECT_TRUE(releaseMutex(m));
  }
}

// Threads blocked on a named mutex alone and on a process handle alone both end on request.
TEST_F(PalCrossProcessWaits, TerminationEndsWaitsOnANamedMutexAndOnAProcess) {
  Closer c;
  const Handle mutex = c(makeNamedMutex("held", true));  // this thread owns it
  auto child = testing::spawnChild({"exit-on-stdin", "0"}, {}, true);
  ASSERT_GT(child.pid, 0);
  const Handle process = c(openProcess(child.pid));
  ASSERT_TRUE(mutex && process);

  struct Target {
    Handle object;
    std::atomic<bool> returned{false};
  } targets[2];
  targets[0].object = mutex;
  targets[1].object = process;
  Handle threads[2];
  for (int i = 0; i < 2; ++i) {
    uint32_t tid = 0;
    int error = 0;
    threads[i] = c(createThread(
        [](void* p) -> uint32_t {
          auto* t = static_cast<Target*>(p);
          waitOne(t->object, INFINITE_);
          t->returned = true;  // never reached: the wait ends the thread
          return 0;
        },
        &targets[i], false, tid, error));
    ASSERT_TRUE(threads[i]);
    ASSERT_TRUE(eventually([&] { return detail::waitersOnForTest(targets[i].object) == 1; }));
  }
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(requestThreadTermination(threads[i], 77));
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(waitOne(threads[i], kLongMs), WAIT_OBJECT_0_);
    uint32_t code = 0;
    EXPECT_TRUE(threadExitCode(threads[i], code));
    EXPECT_EQ(code, 77u);
    EXPECT_FALSE(targets[i].returned);
  }
  EXPECT_TRUE(releaseMutex(mutex));
  endStdin(child);
  EXPECT_EQ(tvqtest::reapChild(child.pid), 0);
}

// A fork has none of its parent's threads: once the parent has waited on a process, the fork
// still waits on processes of its own, and its waits do not reach the parent's watch.
TEST_F(PalCrossProcessWaits, AForkWaitsOnProcessesAfterItsParentDid) {
  const auto waitOnAChild = [] {
    auto child = testing::spawnChild({"exit-on-stdin", "0"}, {}, true);
    if (child.pid <= 0) return 10;
    const Handle process = openProcess(child.pid);
    endStdin(child);
    const uint32_t waited = waitOne(process, kLongMs);
    closeHandle(process);
    tvqtest::reapChild(child.pid);
    return waited == WAIT_OBJECT_0_ ? 0 : 11;
  };
  ASSERT_EQ(waitOnAChild(), 0) << "here";
  EXPECT_EQ(tvqtest::inFork(waitOnAChild), 0) << "in a fork";
  EXPECT_EQ(waitOnAChild(), 0) << "here, after the fork";
}

// `nobody` squats the folders root's objects will live in, is refused a Global\ name, and makes
// a session object of the same name: root later makes both names and gets objects of its own.
TEST_F(PalOtherUsers, ANameAnotherUserMadeFirstIsNeverTheirObject) {
  auto child = testing::spawnChild(
      asNobody({"squat", detail::sessionFolderForTest(), detail::globalFolderForTest(), "--", "Taken"}), {}, true);
  ASSERT_GT(child.pid, 0);
  const std::string nobodys = "/dev/shm/" + detail::segmentPrefixForTest() + "u" + std::to_string(kNobody) + "/s" +
                              std::to_string(currentSessionId()) + ".Taken";
  ASSERT_TRUE(eventually([&] { return ::access(nobodys.c_str(), F_OK) == 0; }));

  Closer c;
  for (const char* name : {"Taken", "Global\\Taken"}) {
    SCOPED_TRACE(name);
    setLastError(0xDEAD);
    const Handle e = c(makeNamedEvent(name, EventReset::Manual, false));
    ASSERT_TRUE(e);
    EXPECT_EQ(lastError(), ERROR_SUCCESS_);    // made anew, not opened
    EXPECT_EQ(waitOne(e, 0), WAIT_TIMEOUT_);  // nobody's was made set
  }
  for (const std::string& folder : {detail::sessionFolderForTest(), detail::globalFolderForTest()}) {
    struct stat st{};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u) << folder;
    EXPECT_EQ(st.st_mode & 022, 0u) << folder;
  }
  endStdin(child);
  EXPECT_EQ(tvqtest::reapChild(child.pid), 0);
}

// What `nobody` may reach of root's objects: only a Global\ object made for every account; its
// own session folder taken by someone else is refused, not used.
TEST_F(PalOtherUsers, AnotherUserReachesOnlyObjectsMadeForEveryAccount) {
  Closer c;
  ASSERT_TRUE(c(makeNamedEvent("Global\\Mine", EventReset::Manual, false)));
  const Handle open = c(makeNamedEvent("Global\\Open", EventReset::Manual, false, NamedAccess::Everyone));
  ASSERT_TRUE(c(makeNamedEvent("Session", EventReset::Manual, false, NamedAccess::Everyone)));
  struct Case {
    std::vector<std::string> args;
    int code;
  };
  const Case cases[] = {
      {{"probe", "Global\\Mine"}, 100 + static_cast<int>(ERROR_ACCESS_DENIED_)},
      {{"probe", "Global\\Open"}, 0},
      {{"probe", "Session"}, 2},  // nobody's session namespace is its own
      {{"event-set", "Global\\Open"}, 0},
      {{"make", "Global\\New"}, static_cast<int>(ERROR_ACCESS_DENIED_)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.args[0] + " " + k.args[1]);
    EXPECT_EQ(tvqtest::reapChild(testing::spawnChild(asNobody(k.args)).pid), k.code);
  }
  EXPECT_EQ(waitOne(open, 0), WAIT_OBJECT_0_);

  // Root takes nobody's folder name first: nobody is refused rather than handed root's folder.
  const std::string nobodysFolder = "/dev/shm/" + detail::segmentPrefixForTest() + "u" + std::to_string(kNobody);
  ASSERT_EQ(::mkdir(nobodysFolder.c_str(), 0777), 0);
  ::chmod(nobodysFolder.c_str(), 0777);
  EXPECT_EQ(tvqtest::reapChild(testing::spawnChild(asNobody({"make", "Mine"})).pid),
            static_cast<int>(ERROR_ACCESS_DENIED_));
  EXPECT_EQ(::rmdir(nobodysFolder.c_str()), 0);  // and nothing was made in it
}

// `nobody` holds a mutex made for every account (the only lock a segment has) and never lets go:
// a root thread waiting on it among other objects, other waits and other sets go on unhindered.
TEST_F(PalOtherUsers, AnotherUsersHeldSegmentDoesNotHoldUpUnrelatedWaits) {
  Closer c;
  const Handle ready = c(makeNamedEvent("Global\\ready", EventReset::Auto, false, NamedAccess::Everyone));
  ASSERT_TRUE(c(makeNamedMutex("Global\\M", false, NamedAccess::Everyone)));
  auto child = testing::spawnChild(asNobody({"mutex-hold-until-stdin", "Global\\M", "Global\\ready"}), {}, true);
  ASSERT_GT(child.pid, 0);
  ASSERT_EQ(waitOne(ready, kLongMs), WAIT_OBJECT_0_);
  const Handle m = c(openNamedMutex("Global\\M"));
  ASSERT_EQ(waitOne(m, 0), WAIT_TIMEOUT_);

  const Handle mixedLocal = c(makeEvent(EventReset::Manual, false));
  const Handle named = c(makeNamedEvent("N", EventReset::Manual, false));
  const Handle unrelated = c(makeEvent(EventReset::Manual, false));
  std::atomic<uint32_t> onMutex{0xDEAD}, onNamed{0xDEAD}, onUnrelated{0xDEAD};
  const Handle withMutex[] = {m, mixedLocal};
  std::thread a([&] { onMutex = waitAny(withMutex, kLongMs); });
  std::thread b([&] { onNamed = waitOne(named, kLongMs); });
  std::thread u([&] { onUnrelated = waitOne(unrelated, kLongMs); });
  ASSERT_TRUE(eventually([&] {
    return detail::waitersOnForTest(m) == 1 && detail::waitersOnForTest(named) == 1 &&
           detail::waitersOnForTest(unrelated) == 1;
  }));
  EXPECT_TRUE(setEvent(unrelated));
  EXPECT_TRUE(setEvent(named));
  EXPECT_TRUE(setEvent(mixedLocal));
  u.join();
  b.join();
  a.join();
  EXPECT_EQ(onUnrelated, WAIT_OBJECT_0_);
  EXPECT_EQ(onNamed, WAIT_OBJECT_0_);
  EXPECT_EQ(onMutex, WAIT_OBJECT_0_ + 1);
  endStdin(child);
  EXPECT_EQ(tvqtest::reapChild(child.pid), 0);
}

}  // namespace
}  // namespace pal

namespace pal {
namespace {

// Started by root through the process layer, as a user: how a comm process running as root starts
// a user's medium process, which makes the Global\ mutex its high process takes over.
uint32_t runAsNobody(const std::string& command, const std::string& name, Handle& process, int stdinFd) {
  ProcessStart start;
  start.commandLine = u"C:\\bin\\tvq_pal_wait_child " + utf8ToUtf16(command) + u" " + utf8ToUtf16(name);
  start.user = Credentials{kNobody, kNobody, {}};
  start.standardFds[0] = stdinFd;
  uint32_t pid = 0;
  return createProcess(start, process, pid) ? 0 : 1001;
}

uint32_t exitCodeOf(Handle process) {
  uint32_t code = 1002;
  if (waitOne(process, kLongMs) == WAIT_OBJECT_0_) processExitCode(process, code);
  closeHandle(process);
  return code;
}

TEST_F(PalOtherUsers, AUserProcessThatRootStartedMakesGlobalObjectsItsUserShares) {
  const std::string name = "FdCustomerProcessSync" + std::to_string(::getpid());
  // The child runs from the run root, where nobody may enter.
  std::filesystem::create_directories(root_ + "/bin");
  std::filesystem::copy_file(TVQ_PAL_WAIT_CHILD, root_ + "/bin/tvq_pal_wait_child");
  for (const std::string& folder : {root_, root_ + "/bin"}) ::chmod(folder.c_str(), 0755);
  Pipe input;
  ASSERT_TRUE(input.isOpen());
  Handle holder;
  ASSERT_EQ(runAsNobody("global-hold", name, holder, input.readEnd()), 0u);
  // The holder made the mutex and owns it: a second process of its user finds it taken.
  uint32_t tried = 1;
  EXPECT_TRUE(eventually([&] {
    Handle other;
    if (runAsNobody("global-try", name, other, -1) != 0) return false;
    tried = exitCodeOf(other);
    return tried == 0 || waitOne(holder, 0) == WAIT_OBJECT_0_;
  }));
  EXPECT_EQ(tried, 0u) << "1: not shared; 2: shared but free; 105: access denied; holder "
                       << (waitOne(holder, 0) == WAIT_OBJECT_0_ ? "ended" : "still running");
  input.closeWriteEnd();
  EXPECT_EQ(exitCodeOf(holder), 0u) << "5: the holder could not make its Global\\ mutex";
  // Root's own Global\ names stay apart from what that user made.
  const Handle mine = makeNamedMutex("Global\\" + name, false);
  EXPECT_TRUE(mine);
  EXPECT_EQ(lastError(), ERROR_SUCCESS_);
  closeHandle(mine);
}

}  // namespace
}  // namespace pal
