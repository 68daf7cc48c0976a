/*
 * Checks that notifications raised on any thread reach their listeners on the thread that created
 * the switcher. Worker threads post or send sources, the test thread pumps its messages, and
 * listeners write each delivery with its thread id into a shared journal. Posting only queues,
 * whereas sending waits for the delivery, so the test thread has to keep pumping while a worker
 * sends.
 */
#include "uilib/thread/CWin32ThreadContextSwitcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "pal/wait/PalWait.h"
#include "runtime/core/ZTLog.h"
#include "runtime/tests/TestSupport.h"
#include "uilib/events/CNotificationSource.h"
#include "uilib/tests/UilibTestSupport.h"

namespace uilib {
namespace {

// What the listeners saw: which source, on which thread, in order.
struct Journal {
  struct Entry {
    char name;
    uint32_t thread;
  };
  // Deliveries add entries on the UI thread while a worker may be asking for the size, so access
  // goes through this lock.
  std::mutex lock;
  std::vector<Entry> entries;
  void add(char name) {
    std::lock_guard g(lock);
    entries.push_back({name, pal::currentThreadId()});
  }
  std::vector<char> names() {
    std::lock_guard g(lock);
    std::vector<char> out;
    for (const Entry& e : entries) out.push_back(e.name);
    return out;
  }
  size_t size() {
    std::lock_guard g(lock);
    return entries.size();
  }
};

struct JournalListener : INotificationListener {
  JournalListener(Journal& journal, char name) : journal(journal), name(name) {}
  ZTResult onNotification(void*) override {
    journal.add(name);
    return ZTError::eNoError;
  }
  Journal& journal;
  char name;
};

// A source named by its letter and a number of its own, so that no two log the same line.
ZTString uniqueName(char name) {
  // Kept across tests, so the number goes on rising: the first source made with 'a' is a1, and a
  // later one gets a higher number.
  static int made = 0;
  ZTString text(std::u16string(1, name).c_str());
  text += ZTString(++made, 10);
  return text;
}

struct Source : CNotificationSource {
  Source(Journal& journal, char name) : CNotificationSource(uniqueName(name)) {
    addListener(std::make_shared<JournalListener>(journal, name));
  }
};

struct SwitcherTest : ::testing::Test {
  // The thread that runs the test creates the switcher and so becomes the UI thread of these
  // tests.
  void SetUp() override { ASSERT_EQ(switcher.create(uilibtest::module()).getCode(), ZTError::eNoError); }
  // Pumps the UI thread until the journal holds `count` entries or a second has passed.
  void pumpUntil(size_t count) {
    // Running out of time is not reported here; the caller's comparison of the journal then fails.
    for (int i = 0; i < 1000 && journal.size() < count; ++i) {
      uilibtest::pump();
      if (journal.size() < count) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Declared before the sources because their listeners hold a reference to it: it is constructed
  // before them and destroyed after them.
  Journal journal;
  CWin32ThreadContextSwitcher switcher;
  Source a{journal, 'a'}, b{journal, 'b'}, c{journal, 'c'};
};

TEST_F(SwitcherTest, PostsFromAWorkerRunOnTheUiThreadInOrder) {
  std::thread worker([&] {
    // Source a is posted twice and must be delivered twice; equal posts are not merged.
    for (Source* s : {&a, &b, &c, &a}) switcher.post(s);
  });
  worker.join();
  EXPECT_EQ(journal.size(), 0u) << "nothing runs before the UI thread pumps";
  pumpUntil(4);
  EXPECT_EQ(journal.names(), (std::vector<char>{'a', 'b', 'c', 'a'}));
  // The entries are read without the lock, which is fine once the worker has been joined.
  for (const auto& e : journal.entries) EXPECT_EQ(e.thread, pal::currentThreadId()) << e.name;
}

TEST_F(SwitcherTest, ACancelledPostIsNeverDeliveredUntilPostedAgain) {
  ztEnableDebugLines(true);
  zttest::LogCaptureScope log;
  switcher.post(&a);
  switcher.post(&b);
  switcher.cancel(&a);
  uilibtest::pump();
  EXPECT_EQ(journal.names(), (std::vector<char>{'b'})) << "a was cancelled while queued";
  switcher.post(&a);
  pumpUntil(2);
  EXPECT_EQ(journal.names(), (std::vector<char>{'b', 'a'}));
  ZTString expected = u"Reenabling notifications for '";
  expected += a.getName();
  expected += u"'";
  // The unique number in the source's name ties this line to the source of this test.
  EXPECT_TRUE(log.capture->contains(expected.c_str()));
  ztEnableDebugLines(false);
}

TEST_F(SwitcherTest, ASendFromAWorkerReturnsAfterTheDelivery) {
  std::atomic<bool> sent{false};
  std::atomic<size_t> seenWhenSent{0};
  std::thread worker([&] {
    switcher.send(&c);
    // Read straight after send returns: a 1 here means that the listener had already run.
    seenWhenSent = journal.size();
    sent = true;
  });
  // Joining first would deadlock, since the worker waits in send for a delivery that only this
  // thread's pumping can make. The limit keeps a lost delivery from looping here forever.
  for (int i = 0; i < 2000 && !sent; ++i) {
    uilibtest::pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  worker.join();
  EXPECT_EQ(seenWhenSent.load(), 1u);
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal.entries[0].thread, pal::currentThreadId());
}

TEST(SwitcherWithoutWindowTest, PostAndSendDeliverNothing) {
  Journal journal;
  Source s{journal, 's'};
  CWin32ThreadContextSwitcher never;
  never.post(&s);
  // Called on the test's own thread, so a send that waited for a delivery would hang the test
  // here.
  never.send(&s);
  uilibtest::pump();
  EXPECT_EQ(journal.size(), 0u);
  EXPECT_EQ(never.getWindow(), 0u);
}

}  // namespace
}  // namespace uilib
