// The comm process's unhandled-exception filter, called the way the exception dispatch calls it.
#include "combined/app/CommExceptionFilter.h"

#include <gtest/gtest.h>

#include "pal/exception/PalException.h"
#include "runtime/startup/ZTRuntimeInit.h"

namespace {

struct FilterProbe {
  int32_t flushes = 0;
  int32_t innerAnswer = 99;
  bool reenter = false;
  pal::ExceptionPointers* pointers = nullptr;
};

void flushProbe(void* context) {
  auto* probe = static_cast<FilterProbe*>(context);
  ++probe->flushes;
  // An exception while the logging service is being flushed comes back to the same filter.
  if (probe->reenter) probe->innerAnswer = CommExceptionFilter::filter(probe->pointers);
}

int32_t previousFilter(pal::ExceptionPointers*) { return pal::kExceptionContinueSearch; }

class CommExceptionFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    record_.code = pal::kStatusBreakpoint;
    pointers_.record = &record_;
    probe_.pointers = &pointers_;
    replaced_ = pal::setUnhandledExceptionFilter(&previousFilter);
    EXPECT_EQ(CommExceptionFilter::install(&flushProbe, &probe_), &previousFilter);
  }
  void TearDown() override {
    CommExceptionFilter::restore(&previousFilter);
    pal::setUnhandledExceptionFilter(replaced_);
  }

  ZTRuntimeInit runtime_;
  pal::ExceptionRecord record_;
  pal::ExceptionPointers pointers_;
  FilterProbe probe_;
  pal::ExceptionFilter replaced_ = nullptr;
};

TEST_F(CommExceptionFilterTest, TheCrashHandlerAnswersAndTheLogIsFlushed) {
  // The crash handler passes a breakpoint on; the filter answers what it answered.
  EXPECT_EQ(CommExceptionFilter::filter(&pointers_), pal::kExceptionContinueSearch);
  EXPECT_EQ(probe_.flushes, 1);
  EXPECT_EQ(CommExceptionFilter::filter(&pointers_), pal::kExceptionContinueSearch)
      << "a finished run leaves the thread guarded no more";
  EXPECT_EQ(probe_.flushes, 2);
}

TEST_F(CommExceptionFilterTest, ReenteringOnTheSameThreadExecutesTheHandlerAtOnce) {
  probe_.reenter = true;
  EXPECT_EQ(CommExceptionFilter::filter(&pointers_), pal::kExceptionContinueSearch);
  EXPECT_EQ(probe_.innerAnswer, pal::kExceptionExecuteHandler);
  EXPECT_EQ(probe_.flushes, 1) << "the inner run neither reports nor flushes";
}

TEST_F(CommExceptionFilterTest, InstallingMakesItTheProcessFilterAndRestoringPutsThePreviousBack) {
  EXPECT_EQ(pal::setUnhandledExceptionFilter(&CommExceptionFilter::filter), &CommExceptionFilter::filter);
  CommExceptionFilter::restore(&previousFilter);
  EXPECT_EQ(pal::setUnhandledExceptionFilter(&previousFilter), &previousFilter);
  EXPECT_EQ(CommExceptionFilter::filter(&pointers_), pal::kExceptionContinueSearch);
  EXPECT_EQ(probe_.flushes, 0) << "after restore the flush is forgotten";
}

}  // namespace
