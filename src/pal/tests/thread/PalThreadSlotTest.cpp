#include "pal/thread/PalThreadSlot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "pal/thread/PalThread.h"
#include "pal/wait/PalWait.h"
#include "testsupport/TvqEventually.h"

namespace {

std::atomic<int> gCleaned{0};
void countCleanup(void* value) { gCleaned += *static_cast<int*>(value); }

TEST(PalThreadSlot, EachThreadHasItsOwnValueAndItIsCleanedUpWhenTheThreadEnds) {
  gCleaned = 0;
  pal::ThreadSlot slot(&countCleanup);
  ASSERT_TRUE(slot.valid());
  EXPECT_EQ(slot.get(), nullptr);
  int mine = 100;
  ASSERT_TRUE(slot.set(&mine));
  int theirs = 7;
  void* seenThere = &mine;
  std::thread other([&] {
    seenThere = slot.get();
    slot.set(&theirs);
  });
  other.join();
  EXPECT_EQ(seenThere, nullptr) << "a new thread starts without a value";
  EXPECT_EQ(gCleaned.load(), 7) << "the ending thread's value was cleaned up, once";
  EXPECT_EQ(slot.get(), &mine);
  slot.set(nullptr);
}

TEST(PalThreadSlot, AClearedValueIsNotCleanedUp) {
  gCleaned = 0;
  pal::ThreadSlot slot(&countCleanup);
  int value = 5;
  std::thread other([&] {
    slot.set(&value);
    slot.set(nullptr);
  });
  other.join();
  EXPECT_EQ(gCleaned.load(), 0);
}

// A waiter on a thread's handle may free what the thread's slot clean-ups still use, so the
// handle is signalled only after they ran.
pal::Handle gEnding;
std::vector<std::unique_ptr<pal::ThreadSlot>> gSlots;
std::atomic<int> gCleanups{0};
std::atomic<int> gSignalledInCleanup{0};

TEST(PalThreadSlot, AThreadsHandleIsSignalledOnlyAfterItsSlotCleanUpsRan) {
  gCleanups = 0;
  gSignalledInCleanup = 0;
  uint32_t tid = 0;
  int error = 0;
  gEnding = pal::createThread(
      [](void*) -> uint32_t {
        for (auto& slot : gSlots) slot->set(&gEnding);
        return 0;
      },
      nullptr, true, tid, error);
  ASSERT_TRUE(gEnding);
  // Made after the thread's own state, and enough of them that some slot's clean-up comes after
  // the thread's end in key order whichever keys earlier tests freed.
  for (int i = 0; i < 16; ++i)
    gSlots.push_back(std::make_unique<pal::ThreadSlot>([](void*) {
      ++gCleanups;
      if (pal::waitOne(gEnding, 0) == pal::win32::WAIT_OBJECT_0_) ++gSignalledInCleanup;
    }));
  ASSERT_EQ(pal::resumeThread(gEnding), 1);
  ASSERT_EQ(pal::waitOne(gEnding, tvqtest::kLongMs), pal::win32::WAIT_OBJECT_0_);
  EXPECT_EQ(gCleanups.load(), 16);
  EXPECT_EQ(gSignalledInCleanup.load(), 0) << "clean-ups that found the handle signalled already";
  pal::closeHandle(gEnding);
  gSlots.clear();
}

}  // namespace
