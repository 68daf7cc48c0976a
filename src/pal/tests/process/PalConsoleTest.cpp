/*
 * Starts the process-test child with its standard output in a pipe, so that each line it prints is
 * the cue for the next signal and no timing has to be guessed. The child's exit code then tells
 * whether the second signal ended it. The other test puts a pipe in place of this process's own
 * standard input, reads it line by line and restores the saved descriptor at the end.
 */
#include "pal/process/PalConsole.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "pal/files/PalFiles.h"
#include "pal/process/PalProcess.h"
#include "pal/tests/PalTestSupport.h"
#include "testsupport/TvqEventually.h"
#include "pal/wait/PalWait.h"

namespace {

// Reads from `fd` until `text` arrived or the child closed its end.
bool readUntil(int fd, const std::string& text, std::string& seen) {
  char buffer[64];
  while (seen.find(text) == std::string::npos) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    // `seen` keeps earlier output, so text that arrives together with the previous cue is still
    // found by the next call.
    seen.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

// The first SIGTERM or SIGINT only asks the process to stop; the second of either kind ends it.
TEST(PalConsole, TheFirstSignalRequestsAStopAndTheSecondEndsTheProcess) {
  const struct {
    int first;
    int second;
  } kCases[] = {{SIGTERM, SIGTERM}, {SIGINT, SIGINT}, {SIGINT, SIGTERM}};
  std::u16string child;
  ASSERT_TRUE(pal::unmapPath(TVQ_PAL_PROCESS_CHILD, child));
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    pal::ProcessStart s;
    s.commandLine = u"\"" + child + u"\" stop-request";
    // Our copy of this end is closed right after the start; while it stayed open, a child that
    // died early would never show as end of file.
    s.standardFds[1] = out[1];
    pal::Handle process;
    uint32_t pid = 0;
    ASSERT_TRUE(pal::createProcess(s, process, pid));
    ::close(out[1]);
    std::string seen;
    EXPECT_TRUE(readUntil(out[0], "ready\n", seen)) << seen;
    ::kill(static_cast<pid_t>(pid), c.first);
    EXPECT_TRUE(readUntil(out[0], "stopped\n", seen)) << "the first signal ended the process: " << seen;
    ::kill(static_cast<pid_t>(pid), c.second);
    EXPECT_EQ(pal::waitOne(process, tvqtest::kLongMs), pal::win32::WAIT_OBJECT_0_);
    uint32_t code = 0;
    EXPECT_TRUE(pal::processExitCode(process, code));
    // 103 is what the child returns after sleeping out its minute undisturbed.
    EXPECT_NE(code, 103u) << "the second signal did not end the process";
    ::close(out[0]);
    pal::closeHandle(process);
  }
}

}  // namespace

// Lines come without their line ends and nothing past a line is taken; a pipe is no terminal.
TEST(PalConsole, StandardInputGivesOneLineAtATime) {
  int in[2];
  ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
  const int saved = ::dup(STDIN_FILENO);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(::dup2(in[0], STDIN_FILENO), STDIN_FILENO);
  // The last line has no line end: closing the write end completes it, and the third read finds
  // nothing and fails.
  const std::string text = "yes\r\nsecond";
  ASSERT_EQ(::write(in[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(in[1]);
  EXPECT_FALSE(pal::standardInputIsTerminal());
  std::string line;
  EXPECT_TRUE(pal::readStandardInputLine(line));
  EXPECT_EQ(line, "yes");
  EXPECT_TRUE(pal::readStandardInputLine(line));
  EXPECT_EQ(line, "second");
  EXPECT_FALSE(pal::readStandardInputLine(line));
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
  ::close(in[0]);
}
