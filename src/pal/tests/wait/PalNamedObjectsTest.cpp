/*
 * Checks named events, mutexes and semaphores by reaching one object through several handles,
 * threads or processes, acting through one and observing through another. Most observations are
 * waits with a zero timeout, which answer at once but are not mere looks: a success uses up an
 * auto-reset event or a semaphore count, or takes a mutex, so their order matters. The last error
 * is read straight after the call it belongs to, on the same thread. Child processes report
 * through a named event or their exit code and are reaped before a test relies on their end.
 */
#include "pal/wait/PalNamedObjects.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "pal/base/PalLastError.h"
#include "pal/wait/PalWait.h"
#include "pal/tests/PalTestSupport.h"

namespace pal {
namespace {

using namespace win32;
using tvqtest::eventually;
using tvqtest::kLongMs;

// Closes the collected handles when the scope ends, also when a failed ASSERT returns early. Tests
// that are about the moment of closing do without it and close by hand.
struct Closer {
  std::vector<Handle> handles;
  ~Closer() {
    for (Handle h : handles) closeHandle(h);
  }
  // Hands the handle through, so a call can be wrapped in place; a null one is passed on but not
  // stored, which lets expected failures be wrapped too.
  Handle operator()(Handle h) {
    if (h) handles.push_back(h);
    return h;
  }
};

// These empty classes only give each group its own suite name; set-up and helpers come from the
// shared base fixture.
class PalNamedScopes : public testing::NamedObjectTest {};
class PalNamedCreateOpen : public testing::NamedObjectTest {};
class PalNamedNames : public testing::NamedObjectTest {};
class PalNamedLifetime : public testing::NamedObjectTest {};
class PalNamedMutexes : public testing::NamedObjectTest {};
class PalNamedSemaphores : public testing::NamedObjectTest {};
class PalNamedWaits : public testing::NamedObjectTest {};
class PalNamedAcrossProcesses : public testing::NamedObjectTest {};

// ---------------------------------------------------------------------------------------------

TEST_F(PalNamedScopes, PlainAndLocalShareTheSessionGlobalIsApart) {
  Closer c;
  // 77 is none of the expected codes, so reading ERROR_SUCCESS_ afterwards proves that a
  // successful make writes the last error.
  setLastError(77);
  const Handle plain = c(makeNamedEvent("A", EventReset::Manual, false));
  ASSERT_TRUE(plain);
  EXPECT_EQ(lastError(), ERROR_SUCCESS_);

  struct Case {
    const char* name;
    uint32_t error;  // after make
    bool sameAsPlain;
  };
  // The rows depend on their order, since each handle stays open to the end of the test: the first
  // Global\A makes the object and the second finds it, and B finds what Local\B made.
  const Case cases[] = {
      {"A", ERROR_ALREADY_EXISTS_, true},
      {"Local\\A", ERROR_ALREADY_EXISTS_, true},
      {"Global\\A", ERROR_SUCCESS_, false},
      {"Global\\A", ERROR_ALREADY_EXISTS_, false},
      {"a", ERROR_SUCCESS_, false},  // names are case-sensitive
      {"Local\\B", ERROR_SUCCESS_, false},
      {"B", ERROR_ALREADY_EXISTS_, false},
  };
  for (const auto& k : cases) {
    setLastError(77);
    const Handle h = c(makeNamedEvent(k.name, EventReset::Manual, false));
    ASSERT_TRUE(h) << k.name;
    EXPECT_EQ(lastError(), k.error) << k.name;
    // Same object: setting through one handle shows through the other.
    resetEvent(plain);
    setEvent(h);
    EXPECT_EQ(waitOne(plain, 0) == WAIT_OBJECT_0_, k.sameAsPlain) << k.name;
    // A manual-reset event stays set until it is reset, so it is cleared before later rows use the
    // same object.
    resetEvent(h);
  }
  // B exists by now, but only in the session's namespace, so the global lookup must miss it.
  EXPECT_FALSE(openNamedEvent("Global\\B"));
  EXPECT_EQ(lastError(), ERROR_FILE_NOT_FOUND_);
}

TEST_F(PalNamedScopes, AnotherSessionSeesOnlyGlobalNames) {
  Closer c;
  c(makeNamedEvent("Mine", EventReset::Manual, false));
  c(makeNamedEvent("Global\\Shared", EventReset::Manual, false));
  // The child takes its session from this variable; adding one gives a session that differs from
  // this process's.
  const std::string otherSession = "TVQ_SESSION_ID=" + std::to_string(currentSessionId() + 1);
  const std::string sameSession = "TVQ_SESSION_ID=" + std::to_string(currentSessionId());
  struct Case {
    const char* name;
    std::string session;
    int exitCode;  // 0 found, 2 not found
  };
  // The last two rows stay in the same session and cross the scopes: a session name is not found
  // under Global\, nor a global one without its prefix.
  const Case cases[] = {
      {"Mine", sameSession, 0},          {"Local\\Mine", sameSession, 0}, {"Global\\Shared", sameSession, 0},
      {"Mine", otherSession, 2},         {"Local\\Mine", otherSession, 2}, {"Global\\Shared", otherSession, 0},
      {"Global\\Mine", sameSession, 2},  {"Shared", sameSession, 2},
  };
  for (const auto& k : cases) {
    const auto child = testing::spawnChild({"probe", k.name}, {k.session});
    ASSERT_GT(child.pid, 0);
    EXPECT_EQ(tvqtest::reapChild(child.pid), k.exitCode) << k.name << " with " << k.session;
  }
}

// ---------------------------------------------------------------------------------------------

TEST_F(PalNamedCreateOpen, OpenFindsOnlyExistingObjectsOfItsKind) {
  Closer c;
  setLastError(0);
  EXPECT_FALSE(openNamedEvent("E"));
  EXPECT_EQ(lastError(), ERROR_FILE_NOT_FOUND_);
  EXPECT_FALSE(openNamedMutex("M"));
  EXPECT_EQ(lastError(), ERROR_FILE_NOT_FOUND_);
  EXPECT_FALSE(openNamedSemaphore("S"));
  EXPECT_EQ(lastError(), ERROR_FILE_NOT_FOUND_);

  ASSERT_TRUE(c(makeNamedEvent("E", EventReset::Auto, false)));
  ASSERT_TRUE(c(makeNamedMutex("M", false)));
  ASSERT_TRUE(c(makeNamedSemaphore("S", 0, 1)));
  setLastError(55);
  EXPECT_TRUE(c(openNamedEvent("E")));
  EXPECT_TRUE(c(openNamedMutex("M")));
  EXPECT_TRUE(c(openNamedSemaphore("S")));
  EXPECT_EQ(lastError(), 55u);  // a successful open leaves the last error alone

  struct Case {
    const char* what;
    Handle (*call)();
  };
  // The kinds share one namespace: a name held by another kind fails with ERROR_INVALID_HANDLE_,
  // for a make as well as for an open, and does not count as already existing or as missing.
  const Case mismatches[] = {
      {"make event over mutex", [] { return makeNamedEvent("M", EventReset::Manual, false); }},
      {"make mutex over semaphore", [] { return makeNamedMutex("S", false); }},
      {"make semaphore over event", [] { return makeNamedSemaphore("E", 0, 1); }},
      {"open event on mutex", [] { return openNamedEvent("M"); }},
      {"open mutex on event", [] { return openNamedMutex("Local\\E"); }},
      {"open semaphore on mutex", [] { return openNamedSemaphore("M"); }},
  };
  for (const auto& k : mismatches) {
    setLastError(0);
    // Wrapped in the closer so that a handle returned against expectation is still closed.
    EXPECT_FALSE(c(k.call())) << k.what;
    EXPECT_EQ(lastError(), ERROR_INVALID_HANDLE_) << k.what;
  }
}

TEST_F(PalNamedCreateOpen, MakingAnExistingObjectKeepsItsStateAndParameters) {
  Closer c;
  const Handle e1 = c(makeNamedEvent("E", EventReset::Manual, false));
  const Handle e2 = c(makeNamedEvent("E", EventReset::Auto, true));  // both ignored
  EXPECT_EQ(lastError(), ERROR_ALREADY_EXISTS_);
  // The event is still unset, so the initial state of true in the second make had no effect.
  EXPECT_EQ(waitOne(e2, 0), WAIT_TIMEOUT_);
  setEvent(e2);
  EXPECT_EQ(waitOne(e1, 0), WAIT_OBJECT_0_);
  EXPECT_EQ(waitOne(e1, 0), WAIT_OBJECT_0_);  // still manual-reset

  // Starts at 1 of 2. One wait through s2 empties it for s1 as well; had the second make's 5
  // counted, the next poll would succeed. Releasing 2 then fills it, and one more is refused.
  const Handle s1 = c(makeNamedSemaphore("S", 1, 2));
  const Handle s2 = c(makeNamedSemaphore("S", 5, 9));
  EXPECT_EQ(lastError(), ERROR_ALREADY_EXISTS_);
  EXPECT_EQ(waitOne(s2, 0), WAIT_OBJECT_0_);
  EXPECT_EQ(waitOne(s1, 0), WAIT_TIMEOUT_);
  EXPECT_TRUE(releaseSemaphore(s2, 2));
  EXPECT_FALSE(releaseSemaphore(s1, 1));  // the maximum is still 2
  EXPECT_EQ(lastError(), ERROR_TOO_MANY_POSTS_);

  const Handle m1 = c(makeNamedMutex("M", true));
  // Needs a thread of its own: the owner may take its mutex again, so a poll on this thread would
  // succeed and show nothing.
  std::thread([&] {
    const Handle m2 = makeNamedMutex("M", true);  // does not take it
    EXPECT_EQ(lastError(), ERROR_ALREADY_EXISTS_);
    EXPECT_EQ(waitOne(m2, 0), WAIT_TIMEOUT_);
    closeHandle(m2);
  }).join();
  EXPECT_TRUE(releaseMutex(m1));
}

TEST_F(PalNamedCreateOpen, SemaphoreParametersAreCheckedFirst) {
  Closer c;
  // With S already there, a lookup made before the parameter check would answer
  // ERROR_ALREADY_EXISTS_ with a handle. The bad values below must be refused first.
  c(makeNamedSemaphore("S", 0, 1));
  // An initial count above the maximum, a negative initial count, and a maximum of zero.
  for (auto [initial, maximum] : {std::pair{2, 1}, {-1, 1}, {0, 0}}) {
    setLastError(0);
    EXPECT_FALSE(makeNamedSemaphore("S", initial, maximum));
    EXPECT_EQ(lastError(), ERROR_INVALID_PARAMETER_);
  }
}

TEST_F(PalNamedCreateOpen, AnEmptyNameMakesAnUnnamedObject) {
  Closer c;
  const Handle a = c(makeNamedEvent("", EventReset::Manual, false));
  const Handle b = c(makeNamedEvent("", EventReset::Manual, false));
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  setEvent(a);
  EXPECT_EQ(waitOne(b, 0), WAIT_TIMEOUT_);
  EXPECT_TRUE(c(makeNamedMutex("", false)));
  EXPECT_TRUE(c(makeNamedSemaphore("", 0, 1)));
  // Checked while all four handles are open: unnamed objects leave no segment behind them even
  // while they live.
  EXPECT_EQ(segmentsLeft(), 0u);
}

// ---------------------------------------------------------------------------------------------

TEST_F(PalNamedNames, NamesAreChecked) {
  const std::string max(kMaxObjectNameLength, 'n');
  const std::string tooLong(kMaxObjectNameLength + 1, 'n');
  // The prefix has 7 characters and counts towards the limit, so this name is exactly as long as
  // the maximum.
  const std::string maxGlobal = "Global\\" + std::string(kMaxObjectNameLength - 7, 'g');
  // 130 characters outside the basic plane are 260 UTF-16 units; one more is too long.
  std::string wide;
  // Each round adds one character of 4 bytes, so the name reaches 520 bytes and is still valid:
  // the limit counts UTF-16 units, not bytes.
  for (int i = 0; i < 130; ++i) wide += "\xF0\x9F\x98\x80";
  struct Case {
    const char* what;
    std::string name;
    uint32_t error;  // 0: valid
  };
  // Slashes, dots and the like are plain characters; only the backslash is special, and just after
  // a known prefix. The NUL row passes its length because a bare literal would end at the NUL, and
  // the split literal keeps the letter e out of the hex escape.
  const Case cases[] = {
      {"plain", "name", 0},
      {"spaces and punctuation", "a name/with.all%sorts:of*chars", 0},
      {"non-ASCII", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC", 0},
      {"maximum length", max, 0},
      {"maximum with prefix", maxGlobal, 0},
      {"maximum in UTF-16 units", wide, 0},
      {"one unit too many", wide + "x", ERROR_FILENAME_EXCED_RANGE_},
      {"too long", tooLong, ERROR_FILENAME_EXCED_RANGE_},
      {"Global prefix only", "Global\\", ERROR_INVALID_NAME_},
      {"Local prefix only", "Local\\", ERROR_INVALID_NAME_},
      {"backslash", "a\\b", ERROR_PATH_NOT_FOUND_},
      {"backslash after prefix", "Local\\a\\b", ERROR_PATH_NOT_FOUND_},
      {"unknown prefix", "Session\\1\\x", ERROR_PATH_NOT_FOUND_},
      {"malformed UTF-8", "bad\xFF", ERROR_INVALID_NAME_},
      {"surrogate in UTF-8", "\xED\xA0\x80", ERROR_INVALID_NAME_},
      {"embedded NUL", std::string("a\0b", 3), ERROR_INVALID_NAME_},
  };
  for (const auto& k : cases) {
    setLastError(0);
    const Handle h = makeNamedEvent(k.name, EventReset::Manual, false);
    EXPECT_EQ(static_cast<bool>(h), k.error == 0) << k.what;
    if (h) {
      EXPECT_EQ(lastError(), ERROR_SUCCESS_) << k.what;
      const Handle again = openNamedEvent(k.name);
      EXPECT_TRUE(again) << k.what;
      // Both handles are closed in each round, so no row meets an object left by an earlier one.
      closeHandle(again);
      closeHandle(h);
    } else {
      EXPECT_EQ(lastError(), k.error) << k.what;
    }
  }
  setLastError(0);
  // An empty name can make an unnamed object, but there is nothing it could open.
  EXPECT_FALSE(openNamedEvent(""));
  EXPECT_EQ(lastError(), ERROR_INVALID_NAME_);
}

TEST_F(PalNamedNames, LongNamesThatShareABeginningStayApart) {
  Closer c;
  // The two names have 201 characters and differ only in the last one, so any shortening to a
  // common beginning would merge them.
  const std::string stem(200, 'x');
  const Handle a = c(makeNamedEvent(stem + "a", EventReset::Manual, false));
  const Handle b = c(makeNamedEvent(stem + "b", EventReset::Manual, false));
  EXPECT_EQ(lastError(), ERROR_SUCCESS_);
  setEvent(a);
  EXPECT_EQ(waitOne(b, 0), WAIT_TIMEOUT_);
}

// ---------------------------------------------------------------------------------------------

TEST_F(PalNamedLifetime, TheNameIsFreeOnceTheLastHandleCloses) {
  const Handle a = makeNamedEvent("E", EventReset::Manual, true);
  const Handle b = openNamedEvent("E");
  const Handle d = duplicateHandle(a);
  // Three handles, two of them from one name and one duplicated, share a single segment.
  EXPECT_EQ(segmentsLeft(), 1u);
  closeHandle(a);
  closeHandle(b);
  EXPECT_EQ(segmentsLeft(), 1u);  // the duplicate still holds it
  // The event was made set and manual-reset; closing the other two handles must not have changed
  // that.
  EXPECT_EQ(waitOne(d, 0), WAIT_OBJECT_0_);
  closeHandle(d);
  EXPECT_EQ(segmentsLeft(), 0u);
  setLastError(0);
  EXPECT_FALSE(openNamedEvent("E"));
  EXPECT_EQ(lastError(), ERROR_FILE_NOT_FOUND_);
  const Handle fresh = makeNamedEvent("E", EventReset::Manual, false);
  EXPECT_EQ(lastError(), ERROR_SUCCESS_);
  // The old object was set and this one is made unset, so the timeout shows that no earlier state
  // came back.
  EXPECT_EQ(waitOne(fresh, 0), WAIT_TIMEOUT_);
  closeHandle(fresh);
}

TEST_F(PalNamedLifetime, AKilledProcessLeavesNoObjectBehind) {
  Closer c;
  const Handle ready = c(makeNamedEvent("ready", EventReset::Auto, false));
  const auto child = testing::spawnChild({"event-hold", "left", "ready"});
  ASSERT_GT(child.pid, 0);
  // The child signals ready once it holds its event; killing it earlier could leave nothing to
  // test.
  ASSERT_EQ(waitOne(ready, kLongMs), WAIT_OBJECT_0_);
  ::kill(child.pid, SIGKILL);
  // Reaping makes sure that the process is gone before its name is looked up; a death by SIGKILL,
  // 9, reads as 137.
  EXPECT_EQ(tvqtest::reapChild(child.pid), 128 + SIGKILL);
  // The child created the event set; nobody holds it now, so the name is free again.
  setLastError(0);
  EXPECT_FALSE(openNamedEvent("left"));
  EXPECT_EQ(lastError(), ERROR_FILE_NOT_FOUND_);
  const Handle e = c(makeNamedEvent("left", EventReset::Manual, false));
  EXPECT_EQ(lastError(), ERROR_SUCCESS_);
  // The child's event was set, so a timeout here means that this is a new object.
  EXPECT_EQ(waitOne(e, 0), WAIT_TIMEOUT_);
}

TEST_F(PalNamedLifetime, RacingCreatorsGetOneObject) {
  constexpr int kThreads = 8;
  Handle handles[kThreads];
  std::atomic<int> created{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      handles[i] = makeNamedSemaphore("race", 0, 100);
      // The last error is read by the thread that made the call, and only the one that really
      // created the object sees ERROR_SUCCESS_.
      if (handles[i] && lastError() == ERROR_SUCCESS_) ++created;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(created, 1);
  // One release through each of the 8 handles, then all counts are drained through the first. Only
  // if every handle reaches the same semaphore does the drain find 8; the maximum of 100 leaves
  // room for them.
  for (Handle h : handles) EXPECT_TRUE(releaseSemaphore(h, 1));
  int count = 0;
  while (waitOne(handles[0], 0) == WAIT_OBJECT_0_) ++count;
  EXPECT_EQ(count, kThreads);
  for (Handle h : handles) closeHandle(h);
}

// ---------------------------------------------------------------------------------------------

TEST_F(PalNamedMutexes, RecursionOwnershipAndRelease) {
  Closer c;
  const Handle m = c(makeNamedMutex("M", false));
  const Handle other = c(openNamedMutex("M"));
  EXPECT_EQ(waitOne(m, 0), WAIT_OBJECT_0_);
  EXPECT_EQ(waitOne(other, 0), WAIT_OBJECT_0_);  // same object, same owner
  std::thread([&] {
    EXPECT_EQ(waitOne(m, 0), WAIT_TIMEOUT_);
    setLastError(0);
    EXPECT_FALSE(releaseMutex(m));
    EXPECT_EQ(lastError(), ERROR_NOT_OWNER_);
  }).join();
  // Two waits by the same thread mean two releases, through whichever handle: the count belongs to
  // the object, not to the handle. A third release finds no owner.
  EXPECT_TRUE(releaseMutex(other));
  EXPECT_TRUE(releaseMutex(m));
  setLastError(0);
  EXPECT_FALSE(releaseMutex(m));
  EXPECT_EQ(lastError(), ERROR_NOT_OWNER_);
  // Another thread can take it only if both releases counted; it releases again so that its end
  // does not abandon the mutex.
  std::thread([&] {
    EXPECT_EQ(waitOne(m, 0), WAIT_OBJECT_0_);
    EXPECT_TRUE(releaseMutex(m));
  }).join();
}

TEST_F(PalNamedMutexes, CreatedOwnedIsOwnedByTheCreator) {
  Closer c;
  const Handle m = c(makeNamedMutex("M", true));
  EXPECT_EQ(lastError(), ERROR_SUCCESS_);
  // Polled from another thread, because the creator's own wait would succeed by recursion.
  std::thread([&] { EXPECT_EQ(waitOne(m, 0), WAIT_TIMEOUT_); }).join();
  // Being created owned counts as one acquisition, so the first release succeeds and the second
  // does not.
  EXPECT_TRUE(releaseMutex(m));
  EXPECT_FALSE(releaseMutex(m));
}

TEST_F(PalNamedMutexes, AThreadEndingWhileOwningAbandonsIt) {
  Closer c;
  const Handle m = c(makeNamedMutex("M", false));
  // Takes the mutex twice and ends without a release, after closing its only handle of its own.
  std::thread([&] {
    const Handle own = makeNamedMutex("M", false);
    EXPECT_EQ(waitOne(own, 0), WAIT_OBJECT_0_);
    EXPECT_EQ(waitOne(own, 0), WAIT_OBJECT_0_);
    closeHandle(own);  // still owned: the ownership keeps the object
  }).join();
  // An abandoned answer also grants ownership, and afresh: one release is enough although the dead
  // thread had taken it twice. The failing release at the end confirms that nothing is left over.
  EXPECT_EQ(waitOne(m, 0), WAIT_ABANDONED_0_);
  EXPECT_TRUE(releaseMutex(m));
  EXPECT_EQ(waitOne(m, 0), WAIT_OBJECT_0_);
  EXPECT_TRUE(releaseMutex(m));
  EXPECT_FALSE(releaseMutex(m));
}

TEST_F(PalNamedMutexes, AReleaseHandsItToABlockedWaiter) {
  Closer c;
  const Handle m = c(makeNamedMutex("M", true));
  std::atomic<uint32_t> r{0xDEAD};
  std::thread waiter([&] {
    r = waitOne(m, kLongMs);
    // The wait made this thread the owner, so the release has to happen here; the main thread no
    // longer may.
    releaseMutex(m);
  });
  EXPECT_TRUE(releaseMutex(m));
  waiter.join();
  EXPECT_EQ(r, WAIT_OBJECT_0_);
}

// ---------------------------------------------------------------------------------------------

TEST_F(PalNamedSemaphores, CountsAndPolls) {
  Closer c;
  const Handle s = c(makeNamedSemaphore("S", 2, 3));
  const Handle t = c(openNamedSemaphore("S"));
  EXPECT_EQ(waitOne(t, 0), WAIT_OBJECT_0_);
  EXPECT_EQ(waitOne(s, 0), WAIT_OBJECT_0_);
  EXPECT_EQ(waitOne(s, 0), WAIT_TIMEOUT_);
  int32_t previous = -1;
  // The count goes from 0 straight to its maximum of 3, and previous receives the count before the
  // release.
  EXPECT_TRUE(releaseSemaphore(t, 3, &previous));
  EXPECT_EQ(previous, 0);
  setLastError(0);
  EXPECT_FALSE(releaseSemaphore(s, 1, &previous));
  EXPECT_EQ(lastError(), ERROR_TOO_MANY_POSTS_);
  EXPECT_FALSE(releaseSemaphore(s, 0));
  EXPECT_EQ(lastError(), ERROR_INVALID_PARAMETER_);
  // The event is never set, so the semaphore alone can end these waits, now through a wait that
  // mixes named and local objects.
  const Handle both[] = {s, c(makeEvent(EventReset::Manual, false))};
  int taken = 0;
  while (waitAny(both, 0) == WAIT_OBJECT_0_) ++taken;
  // Three successes also show that the two refused releases added nothing.
  EXPECT_EQ(taken, 3);
}

// ---------------------------------------------------------------------------------------------

TEST_F(PalNamedWaits, WaitAnyOverNamedAndLocalObjects) {
  Closer c;
  const Handle local = c(makeEvent(EventReset::Auto, false));
  const Handle named = c(makeNamedEvent("E", EventReset::Auto, false));
  const Handle hs[] = {local, named};
  EXPECT_EQ(waitAny(hs, 0), WAIT_TIMEOUT_);
  setEvent(named);
  setEvent(local);
  // Both are set: the lower index wins and only the winner is used up, so the named event is still
  // there for the next call.
  EXPECT_EQ(waitAny(hs, 0), WAIT_OBJECT_0_);
  EXPECT_EQ(waitAny(hs, 0), WAIT_OBJECT_0_ + 1);
  EXPECT_EQ(waitAny(hs, 0), WAIT_TIMEOUT_);
  // A short real timeout goes through a wait that blocks, where the zero timeouts only poll.
  EXPECT_EQ(waitAny(hs, 30), WAIT_TIMEOUT_);

  // A blocked mixed wait wakes for either kind.
  for (Handle which : {named, local}) {
    std::atomic<uint32_t> r{0xDEAD};
    std::thread waiter([&] { r = waitAny(hs, kLongMs); });
    // The waiter count shows that the thread is blocked before the set, so this tests waking and
    // not just finding a set event. Auto-reset leaves both events unset for the second round.
    ASSERT_TRUE(eventually([&] { return detail::waitersOnForTest(local) == 1; }));
    setEvent(which);
    waiter.join();
    EXPECT_EQ(r, which == local ? WAIT_OBJECT_0_ : WAIT_OBJECT_0_ + 1);
  }
}

TEST_F(PalNamedWaits, WaitAllOverNamedAndLocalObjectsTakesAllOrNone) {
  Closer c;
  const Handle named = c(makeNamedEvent("E", EventReset::Auto, true));
  const Handle sem = c(makeNamedSemaphore("S", 1, 1));
  const Handle local = c(makeEvent(EventReset::Auto, false));
  const Handle hs[] = {named, sem, local};
  // Two of the three are available but local is not, so the whole wait must time out and take
  // nothing.
  EXPECT_EQ(waitAll(hs, 0), WAIT_TIMEOUT_);
  EXPECT_EQ(waitAll(hs, 30), WAIT_TIMEOUT_);
  // The failed attempts gave back what they tried.
  const Handle namedOnly[] = {named, sem};
  // Succeeds only if the event and the single count survived the failed attempts. It uses both up,
  // so they are supplied again below.
  EXPECT_EQ(waitAll(namedOnly, 0), WAIT_OBJECT_0_);
  setEvent(named);
  releaseSemaphore(sem, 1);

  std::atomic<uint32_t> r{0xDEAD};
  std::thread waiter([&] { r = waitAll(hs, kLongMs); });
  ASSERT_TRUE(eventually([&] { return detail::waitersOnForTest(local) == 1; }));
  setEvent(local);
  waiter.join();
  EXPECT_EQ(r, WAIT_OBJECT_0_);
  // The successful wait took all three together, so none of them has anything left.
  EXPECT_EQ(waitOne(named, 0), WAIT_TIMEOUT_);
  EXPECT_EQ(waitOne(sem, 0), WAIT_TIMEOUT_);
  EXPECT_EQ(waitOne(local, 0), WAIT_TIMEOUT_);
}

TEST_F(PalNamedWaits, TheSameNameTwiceIsADuplicateInAWaitAll) {
  Closer c;
  const Handle a = c(makeNamedEvent("E", EventReset::Manual, true));
  const Handle b = c(openNamedEvent("Local\\E"));
  const Handle hs[] = {a, b};
  setLastError(0);
  // The handles differ but the object is one: duplicates are recognised by object, not by handle.
  // A wait for any accepts them and answers with the first index.
  EXPECT_EQ(waitAll(hs, 0), WAIT_FAILED_);
  EXPECT_EQ(lastError(), ERROR_INVALID_PARAMETER_);
  EXPECT_EQ(waitAny(hs, 0), WAIT_OBJECT_0_);
}

TEST_F(PalNamedWaits, AnAbandonedNamedMutexInAWaitAllIsReportedOnce) {
  Closer c;
  const Handle m = c(makeNamedMutex("M", false));
  const Handle local = c(makeEvent(EventReset::Manual, false));
  // Takes the mutex and ends without releasing it, which leaves it abandoned.
  std::thread([&] { waitOne(m, 0); }).join();
  const Handle hs[] = {local, m};
  // Not everything is there: the abandoned mutex is given back, still to be reported.
  EXPECT_EQ(waitAll(hs, 0), WAIT_TIMEOUT_);
  setEvent(local);
  // The mutex has index 1, which is added to the abandoned base just as it would be to
  // WAIT_OBJECT_0_.
  EXPECT_EQ(waitAll(hs, 0), WAIT_ABANDONED_0_ + 1);
  EXPECT_TRUE(releaseMutex(m));
  // The manual-reset event is still set and the mutex was released properly, so the same wait now
  // gives the plain answer.
  EXPECT_EQ(waitAll(hs, 0), WAIT_OBJECT_0_);
  EXPECT_TRUE(releaseMutex(m));
}

TEST_F(PalNamedWaits, ClosingTheHandleOfAWaitedNamedObjectIsSafe) {
  const Handle e = makeNamedEvent("E", EventReset::Auto, false);
  std::atomic<uint32_t> r{0xDEAD};
  // Nobody sets the event, so the 100 ms limit is what ends a wait that got hold of the object
  // before the close.
  std::thread waiter([&] { r = waitOne(e, 100); });
  EXPECT_TRUE(closeHandle(e));
  waiter.join();
  EXPECT_TRUE(r == WAIT_TIMEOUT_ || r == WAIT_FAILED_);  // depending on who came first
}

// ---------------------------------------------------------------------------------------------

TEST_F(PalNamedAcrossProcesses, AnEventSetInOneProcessWakesAWaiterInAnother) {
  Closer c;
  const Handle e = c(makeNamedEvent("E", EventReset::Auto, false));
  std::atomic<uint32_t> r{0xDEAD};
  std::thread waiter([&] { r = waitOne(e, kLongMs); });
  // The set may come before the waiter blocks: an auto-reset event stays set until one wait takes
  // it, so the wake-up is not lost.
  const auto child = testing::spawnChild({"event-set", "E"});
  ASSERT_GT(child.pid, 0);
  waiter.join();
  EXPECT_EQ(r, WAIT_OBJECT_0_);
  EXPECT_EQ(tvqtest::reapChild(child.pid), 0);
  EXPECT_EQ(waitOne(e, 0), WAIT_TIMEOUT_);  // consumed by the one waiter
}

TEST_F(PalNamedAcrossProcesses, AnEventSetHereWakesTheOtherProcess) {
  Closer c;
  const Handle ready = c(makeNamedEvent("ready", EventReset::Auto, false));
  const auto child = testing::spawnChild({"event-wait", "Global\\go", "ready", std::to_string(kLongMs)});
  ASSERT_GT(child.pid, 0);
  // The child makes Global\go and then signals ready; an open before that could find no such name.
  ASSERT_EQ(waitOne(ready, kLongMs), WAIT_OBJECT_0_);
  const Handle go = c(openNamedEvent("Global\\go"));
  ASSERT_TRUE(go);
  EXPECT_TRUE(setEvent(go));
  EXPECT_EQ(tvqtest::reapChild(child.pid), 0);
}

TEST_F(PalNamedAcrossProcesses, AMixedWaitAnyWakesForAnotherProcessesSet) {
  Closer c;
  const Handle local = c(makeEvent(EventReset::Manual, false));
  const Handle named = c(makeNamedEvent("E", EventReset::Auto, false));
  const Handle hs[] = {local, named};
  std::atomic<uint32_t> r{0xDEAD};
  std::thread waiter([&] { r = waitAny(hs, kLongMs); });
  // Being counted on the local event shows that the mixed wait has begun, so the child's set has
  // to wake it.
  ASSERT_TRUE(eventually([&] { return detail::waitersOnForTest(local) == 1; }));
  const auto child = testing::spawnChild({"event-set", "E"});
  ASSERT_GT(child.pid, 0);
  waiter.join();
  EXPECT_EQ(r, WAIT_OBJECT_0_ + 1);
  EXPECT_EQ(tvqtest::reapChild(child.pid), 0);
}

TEST_F(PalNamedAcrossProcesses, ASemaphoreReleasedElsewhereWakesWaitersHere) {
  Closer c;
  const Handle s = c(makeNamedSemaphore("S", 0, 5));
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 2; ++i)
    waiters.emplace_back([&] {
      if (waitOne(s, kLongMs) == WAIT_OBJECT_0_) ++woken;
    });
  // The child releases 3: two waiters take one each and the polls below find exactly one left.
  const auto child = testing::spawnChild({"semaphore-release", "S", "3"});
  ASSERT_GT(child.pid, 0);
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken, 2);
  EXPECT_EQ(tvqtest::reapChild(child.pid), 0);
  EXPECT_EQ(waitOne(s, 0), WAIT_OBJECT_0_);
  EXPECT_EQ(waitOne(s, 0), WAIT_TIMEOUT_);
}

// The child takes the mutex and is killed while holding it: the next owner hears it was abandoned,
// both a wait started before the kill and one after.
TEST_F(PalNamedAcrossProcesses, AMutexHeldByAKilledProcessIsAbandoned) {
  for (bool blockedBeforeKill : {false, true}) {
    Closer c;
    const Handle ready = c(makeNamedEvent("ready", EventReset::Auto, false));
    const auto child = testing::spawnChild({"mutex-hold", "Global\\M", "ready"});
    ASSERT_GT(child.pid, 0);
    ASSERT_EQ(waitOne(ready, kLongMs), WAIT_OBJECT_0_);
    // Opened before the kill, since this handle keeps the object alive; without it the mutex would
    // go with its only holder and there would be nothing to report as abandoned.
    const Handle m = c(openNamedMutex("Global\\M"));
    ASSERT_TRUE(m);
    // The timeout confirms that the child really owns the mutex when it is killed.
    EXPECT_EQ(waitOne(m, 0), WAIT_TIMEOUT_);

    const Handle local = c(makeEvent(EventReset::Manual, false));
    const Handle hs[] = {local, m};
    std::atomic<uint32_t> r{0xDEAD};
    // Stays empty in the round without a blocked waiter, so it is joined only in the branch that
    // started it; joining an empty thread throws.
    std::thread waiter;
    if (blockedBeforeKill) {
      waiter = std::thread([&] { r = waitAny(hs, kLongMs); });
      ASSERT_TRUE(eventually([&] { return detail::waitersOnForTest(local) == 1; }));
    }
    ::kill(child.pid, SIGKILL);
    // Waits until the child has really ended, so the poll for the mutex in the unblocked round
    // starts after the owner's death.
    EXPECT_EQ(tvqtest::reapChild(child.pid), 128 + SIGKILL);
    if (blockedBeforeKill) {
      waiter.join();
      // The wait names the mutex by its index, 1, and marks it abandoned.
      EXPECT_EQ(r, WAIT_ABANDONED_0_ + 1);
      // The waiting thread owned it and has ended: abandoned once more, by this process now.
      EXPECT_EQ(waitOne(m, kLongMs), WAIT_ABANDONED_0_);
    } else {
      EXPECT_EQ(waitOne(m, kLongMs), WAIT_ABANDONED_0_);
    }
    EXPECT_TRUE(releaseMutex(m));
    EXPECT_EQ(waitOne(m, 0), WAIT_OBJECT_0_);  // reported once
    EXPECT_TRUE(releaseMutex(m));
  }
}

}  // namespace
}  // namespace pal
