#include "pal/thread/PalThreadSlot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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

}  // namespace
