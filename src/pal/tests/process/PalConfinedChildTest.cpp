/*
 * Runs small functions in a confined child and checks how each one's end is reported: a normal
 * exit, a limit reached, a signal or an answer cut short. Each test passes a function and a set of
 * limits to runConfined, then compares the outcome's end with the one expected. Where two limits
 * could strike, the numbers are chosen so that the one under test comes first.
 */
#include "pal/process/PalConfinedChild.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "testsupport/TvqTempFolder.h"
#include "testsupport/TvqTimeScale.h"

namespace {

using End = pal::ConfinedOutcome::End;

// The base that the tests adjust. Only the wall limit grows with the time scale; a second of CPU
// is the same amount of work time on a loaded machine.
pal::ConfinedLimits shortLimits() {
  pal::ConfinedLimits limits;
  limits.cpuSeconds = 1;
  limits.extraAddressSpaceBytes = 64ull << 20;
  limits.wallMs = 3000 * tvqtest::timeScale();
  return limits;
}

double secondsOf(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(PalConfinedChild, AnswerAndExitCodeComeBack) {
  const auto outcome = pal::runConfined(
      [](std::string& answer) {
        answer = "PROXY p1:8080";
        return 7;
      },
      shortLimits());
  EXPECT_EQ(outcome.end, End::eExited);
  EXPECT_EQ(outcome.exitCode, 7);
  EXPECT_EQ(outcome.answer, "PROXY p1:8080");
}

TEST(PalConfinedChild, EndlessLoopEndsAtTheCpuLimit) {
  const auto start = std::chrono::steady_clock::now();
  const auto outcome = pal::runConfined(
      [](std::string&) {
        // volatile makes each step a real access, so the loop can't be optimised away and keeps
        // using CPU.
        volatile uint64_t n = 0;
        for (;;) n = n + 1;
        return 0;
      },
      [] {
        // A loaded machine may take a while to give it its second of CPU.
        auto limits = shortLimits();
        limits.wallMs = 20000 * tvqtest::timeScale();
        return limits;
      }());
  EXPECT_EQ(outcome.end, End::eCpuTimeout);
  EXPECT_LT(secondsOf(start), 20.0 * tvqtest::timeScale());
}

TEST(PalConfinedChild, SleeperEndsAtTheWallLimit) {
  auto limits = shortLimits();
  limits.wallMs = 300;
  const auto start = std::chrono::steady_clock::now();
  const auto outcome = pal::runConfined(
      [](std::string&) {
        // Up to 10 seconds of sleep with hardly any CPU used, so the 300 ms wall limit strikes
        // long before the CPU limit. Ending within the 2 seconds below shows the sleep was cut
        // off.
        for (int i = 0; i < 100; ++i) ::usleep(100000);
        return 0;
      },
      limits);
  EXPECT_EQ(outcome.end, End::eWallTimeout);
  EXPECT_LT(secondsOf(start), 2.0 * tvqtest::timeScale());
}

TEST(PalConfinedChild, AllocationFailsPastTheAddressSpaceLimit) {
  const auto outcome = pal::runConfined(
      [](std::string& answer) {
        // 512 MiB against 64 MiB of extra space. malloc reports this with null, so the child goes
        // on and exits normally.
        void* block = std::malloc(512ull << 20);
        answer = block ? "allocated" : "refused";
        return 0;
      },
      shortLimits());
  EXPECT_EQ(outcome.end, End::eExited);
  EXPECT_EQ(outcome.answer, "refused");
}

TEST(PalConfinedChild, NoProgramsProcessesFileChangesOrListeners) {
  tvqtest::TempFolder folder("tvq-confined");
  const std::string path = folder.file("written");
  const auto outcome = pal::runConfined(
      [&](std::string& answer) {
        char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
        // execv returns only when it fails. Had it worked, the rest of the function and its answer
        // would be gone, and the comparison below would fail.
        answer += ::execv("/bin/true", argv) == 0 ? "exec;" : "noexec;";
        answer += ::fork() >= 0 ? "fork;" : "nofork;";
        answer += ::open(path.c_str(), O_WRONLY | O_CREAT, 0600) >= 0 ? "write;" : "nowrite;";
        answer += ::socket(AF_PACKET, SOCK_RAW, 0) >= 0 ? "raw;" : "noraw;";
        // F_GETFD fails on a descriptor that isn't open, so this tells whether descriptor 4 exists
        // in the child.
        answer += ::fcntl(4, F_GETFD) >= 0 ? "inherited" : "clean";
        return 0;
      },
      shortLimits());
  EXPECT_EQ(outcome.end, End::eExited);
  EXPECT_EQ(outcome.answer, "noexec;nofork;nowrite;noraw;clean");
  // Looks from the parent as well, since O_CREAT would have left a file behind.
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(PalConfinedChild, CrashIsReportedAsASignal) {
  const auto outcome = pal::runConfined(
      [](std::string&) {
        std::abort();
        return 0;
      },
      shortLimits());
  EXPECT_EQ(outcome.end, End::eSignal);
  EXPECT_NE(outcome.signal, 0);
}

TEST(PalConfinedChild, OverlongAnswerIsCut) {
  auto limits = shortLimits();
  limits.maxAnswerBytes = 1000;
  const auto outcome = pal::runConfined(
      [](std::string& answer) {
        answer.assign(100000, 'x');
        return 0;
      },
      limits);
  EXPECT_EQ(outcome.end, End::eAnswerTooLong);
  // The 100000 characters are cut to exactly the limit, and the part that fits is still returned.
  EXPECT_EQ(outcome.answer.size(), 1000u);
}

}  // namespace
