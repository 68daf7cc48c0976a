/*
 * Checks command-line splitting and quoting, then starts real children and compares what they
 * print, leave on disk or end with against what was asked for. Most process tests take the same
 * path: childCommand() builds the line, start() fills a Started that owns the handle, and
 * exitCodeAfterEnd() waits before it reads the code; output() wraps these steps around a pipe. The
 * child's commands are chosen so that its exit code or output is the test's answer. The rest
 * covers pipes, environment variables, shell commands and the parent process.
 */
#include "pal/process/PalProcess.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pal/files/PalFiles.h"
#include "pal/process/PalArgvChild.h"
#include "pal/base/PalLastError.h"
#include "pal/files/PalLocations.h"
#include "pal/text/PalText.h"
#include "pal/wait/PalWait.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqSysRoot.h"
#include "testsupport/TvqTempFolder.h"
#include "pal/tests/PalTestSupport.h"

namespace {

using tvqtest::kLongMs;

std::string u8(const std::u16string& s) { return pal::utf16ToUtf8(s); }

// The child's Windows path (Z: is the whole file system).
std::u16string childPath() {
  std::u16string path;
  EXPECT_TRUE(pal::unmapPath(TVQ_PAL_PROCESS_CHILD, path)) << TVQ_PAL_PROCESS_CHILD;
  return path;
}

// True when a user other than the owner may run `program`: every folder above it lets others in.
bool othersCanRun(const std::filesystem::path& program) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if ((fs::status(program, ec).permissions() & fs::perms::others_exec) == fs::perms::none) return false;
  // On a folder the execute bit means permission to pass through it, so one closed folder anywhere
  // above is enough to refuse.
  for (fs::path p = program.parent_path(); !p.empty(); p = p.parent_path()) {
    if ((fs::status(p, ec).permissions() & fs::perms::others_exec) == fs::perms::none) return false;
    // The root is its own parent, so without this stop the loop would never end for an absolute
    // path.
    if (p == p.root_path()) break;
  }
  return true;
}

std::u16string childCommand(const std::u16string& args) {
  // The quotes keep a build path with blanks together as the program; `args` must already be
  // quoted as the test needs it.
  return u"\"" + childPath() + u"\" " + args;
}

// Owns the child's handle and closes it at the end of the scope. A test that puts another handle
// in `process` closes the old one first.
struct Started {
  pal::Handle process;
  uint32_t pid = 0;
  ~Started() {
    if (process) pal::closeHandle(process);
  }
};

bool start(const pal::ProcessStart& s, Started& out) { return pal::createProcess(s, out.process, out.pid); }

uint32_t exitCodeAfterEnd(pal::Handle process) {
  // The wait has to come first: a child that still runs would give STILL_ACTIVE instead of its
  // code. The handle stays open, so the code can be read again.
  EXPECT_EQ(pal::waitOne(process, kLongMs), pal::win32::WAIT_OBJECT_0_);
  uint32_t code = 0;
  EXPECT_TRUE(pal::processExitCode(process, code)) << pal::lastError();
  return code;
}

// Runs a child with stdout into a pipe and answers what it printed.
std::string output(pal::ProcessStart s, uint32_t* exitCode = nullptr) {
  int fds[2];
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  // `s` is a copy, so the caller's start data never holds this descriptor and can be used for
  // another run.
  s.standardFds[1] = fds[1];
  Started child;
  const bool ok = start(s, child);
  ::close(fds[1]);
  // The pipe is emptied before the wait for the end: a child that filled it would block in its
  // write and never exit. The loop ends only because our own write end is closed by now.
  std::string out;
  char buf[256];
  ssize_t n;
  while (ok && (n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  EXPECT_TRUE(ok) << pal::lastError();
  if (ok) {
    const uint32_t code = exitCodeAfterEnd(child.process);
    if (exitCode) *exitCode = code;
  }
  return out;
}

// ---- command lines ----

struct SplitCase {
  const char16_t* line;
  std::vector<std::u16string> args;
};

TEST(PalCommandLine, SplitsByWindowsRules) {
  // Backslashes count only before a quote, where each pair gives one. In p a\\"b c" the pair gives
  // one backslash and the quote opens a group, so the argument is a\b c. With three, as in a\\\"b,
  // the pair gives one backslash and the third makes the quote literal: a\"b. Inside a group, a
  // doubled quote gives one quote. An empty pair of quotes is an argument of its own, and an
  // unclosed group runs to the end of the line.
  const SplitCase cases[] = {
      {u"", {}},
      {u"   \t ", {}},
      {u"a b  c", {u"a", u"b", u"c"}},
      {u"  p\ta ", {u"p", u"a"}},
      {u"\"C:\\Program Files\\A\\a.exe\" -x \"y z\"", {u"C:\\Program Files\\A\\a.exe", u"-x", u"y z"}},
      // The program's quotes only group; its backslashes stay.
      {u"C:\\d\\\"a b\"\\x.exe y", {u"C:\\d\\a b\\x.exe", u"y"}},
      {u"p a\\\\b", {u"p", u"a\\\\b"}},
      {u"p a\\\"b", {u"p", u"a\"b"}},
      {u"p a\\\\\"b c\"", {u"p", u"a\\b c"}},
      {u"p a\\\\\\\"b", {u"p", u"a\\\"b"}},
      {u"p \"a\\\\\" b", {u"p", u"a\\", u"b"}},
      {u"p \"a\"\"b\"", {u"p", u"a\"b"}},
      {u"p \"\" x", {u"p", u"", u"x"}},
      {u"p a\"b c\"d", {u"p", u"ab cd"}},
      {u"p \"unterminated arg", {u"p", u"unterminated arg"}},
  };
  for (const auto& c : cases) EXPECT_EQ(pal::splitCommandLine(c.line), c.args) << u8(c.line);
}

TEST(PalCommandLine, BuildsWhatSplitGivesBack) {
  // No program name here holds a quote: split drops quotes in the program part, so such a name
  // would not come back.
  const std::vector<std::u16string> cases[] = {
      {u"C:\\Program Files\\a.exe", u"-x", u"y z"},
      {u"p", u""},
      {u"p", u"a\"b", u"\"", u"\\\""},
      {u"p", u"trailing\\", u"with space\\", u"two\\\\"},
      {u"p", u"a\\b\\c", u"tab\there", u"line\nbreak"},
  };
  for (const auto& args : cases) {
    const std::u16string line = pal::buildCommandLine(args);
    EXPECT_EQ(pal::splitCommandLine(line), args) << u8(line);
  }
  EXPECT_EQ(pal::quoteArgument(u"plain"), u"plain");
  EXPECT_EQ(pal::quoteArgument(u""), u"\"\"");
  // The last backslash is doubled, or it would turn the closing quote into a literal one.
  EXPECT_EQ(pal::quoteArgument(u"a b\\"), u"\"a b\\\\\"");
  // The argument a\"b comes out with three backslashes before the inner quote: two stand for its
  // own one, the third escapes the quote.
  EXPECT_EQ(pal::quoteArgument(u"a\\\"b"), u"\"a\\\\\\\"b\"");
  EXPECT_EQ(pal::buildCommandLine({u"C:\\A B\\p.exe", u"x"}), u"\"C:\\A B\\p.exe\" x");
}

// ---- children ----

// The child program lives in the build tree, so these tests run under the real root, where every
// path has a Windows form.
class PalProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = pal::systemRoot();
    // Tests that need a C: drive put a tvqtest::SysRoot of their own on top of this.
    pal::setSystemRoot("");
  }
  void TearDown() override {
    pal::setSystemRoot(saved_);
  }
  std::string saved_;
};

TEST_F(PalProcessTest, ArgumentsReachTheProgramAsSplit) {
  pal::ProcessStart s;
  s.commandLine = childCommand(u"args \"a b\" c\\\\d \"e\\\"f\" \"\"");
  // The two backslashes stay two because no quote follows them. The empty last argument still
  // prints its line end, hence the blank line at the end.
  EXPECT_EQ(output(s), "a b\nc\\\\d\ne\"f\n\n");
}

TEST_F(PalProcessTest, TheProcessReadsItsOwnArgumentsBack) {
  pal::ProcessStart s;
  s.commandLine = childCommand(u"cmdline \"Index=2&LogName=a b.log\" \u00e9t\u00e9 \"\"");
  // The child prints what the layer itself reports as its arguments, not argv, and skips the
  // program and the command word. The accented letters come back as UTF-8.
  EXPECT_EQ(output(s), "Index=2&LogName=a b.log\n\xC3\xA9t\xC3\xA9\n\n");
}

TEST_F(PalProcessTest, FullExitCodesReachTheParent) {
  // Through exitProcess and through a plain return from main alike.
  for (const char16_t* how : {u"exit ", u"return "}) {
    // A wait status keeps only the low eight bits of an exit code: 2019 (0x7E3) would arrive as
    // 227 and 0x80000001 as 1. The larger values therefore pass only if the exit-code channel
    // carries them.
    for (uint32_t code : {0u, 1u, 2019u, 3006u, 0xC0000005u, 0x80000001u, 0xFFFFFFFFu}) {
      pal::ProcessStart s;
      s.commandLine = childCommand(how + pal::utf8ToUtf16(std::to_string(code)));
      Started child;
      ASSERT_TRUE(start(s, child)) << pal::lastError();
      EXPECT_EQ(exitCodeAfterEnd(child.process), code) << u8(how) << code;
    }
  }
}

// A parent that closed its handle before the end reads no code; the child still ends by its own
// code, not by the closed channel's SIGPIPE.
TEST_F(PalProcessTest, AChildWhoseParentStoppedListeningEndsByItsOwnCode) {
  pal::ProcessStart s;
  s.commandLine = childCommand(u"late-return 300 7");
  Started child;
  ASSERT_TRUE(start(s, child)) << pal::lastError();
  // The child sleeps 300 ms before it returns, which leaves time to close this handle and open a
  // new one while it still runs. Its code 7 fits into a plain wait status, so it can be read
  // without the channel.
  pal::closeHandle(child.process);
  child.process = pal::openProcess(static_cast<int32_t>(child.pid));
  ASSERT_TRUE(child.process) << pal::lastError();
  EXPECT_EQ(exitCodeAfterEnd(child.process), 7u);
}

// A fork of the child that exits through exit() must not speak for the child.
TEST_F(PalProcessTest, ForkedCopyDoesNotSendItsCode) {
  pal::ProcessStart s;
  // The copy ends first, with 0x80000001, and the child waits for it before returning. A code sent
  // by the copy would thus be in the channel ahead of the right one.
  s.commandLine = childCommand(u"fork-return 0xC0000005");
  Started child;
  ASSERT_TRUE(start(s, child)) << pal::lastError();
  EXPECT_EQ(exitCodeAfterEnd(child.process), 0xC0000005u);
}

TEST_F(PalProcessTest, RunningChildReportsStillActive) {
  pal::ProcessStart s;
  s.commandLine = childCommand(u"sleep");
  Started child;
  ASSERT_TRUE(start(s, child));
  uint32_t code = 0;
  ASSERT_TRUE(pal::processExitCode(child.process, code));
  EXPECT_EQ(code, pal::win32::STILL_ACTIVE_);
  ASSERT_TRUE(pal::terminateProcess(child.process, 2));
  // The 2 can only come from terminateProcess; left alone, this child would return 101.
  EXPECT_EQ(exitCodeAfterEnd(child.process), 2u);
}

// The parent's handle: that process, unsignalled while it runs.
// Gone, or a zombie nobody reaps: the process runs no longer.
bool ended(long pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  // No stat file means that the process is gone and already reaped.
  if (!std::getline(stat, line)) return true;
  // The state follows the program name, which stands in parentheses and may hold some itself.
  // Searching from the end finds the right one: in "12 (a) b) Z 1" the text after the last
  // parenthesis starts with " Z ".
  const size_t close = line.rfind(')');
  return close == std::string::npos || line.compare(close + 1, 3, " Z ") == 0 || line.compare(close + 1, 3, " X ") == 0;
}

TEST(PalArgvChild, AChildEndsWithTheProgramThatStartedIt) {
  const tvqtest::TempFolder dir("tvq-argv");
  const pal::ArgvChild child = pal::spawnArgv(TVQ_PAL_PROCESS_CHILD, {"argv-orphan", dir.file("pid")});
  ASSERT_GT(child.pid, 0);
  // The child writes the pid file before it exits, so the file is complete once this wait returns.
  const pal::ChildEnd end = pal::waitChildEnd(child.pid, true);
  ASSERT_TRUE(end.exited);
  ASSERT_EQ(end.exitCode, 0);
  long orphan = 0;
  std::ifstream(dir.file("pid")) >> orphan;
  ASSERT_GT(orphan, 0);
  // The sleeper's end follows its parent's without anyone waiting for it, so it has to be polled
  // for.
  const bool gone = tvqtest::eventually([&] { return ended(orphan); });
  // A failed run must not leave the sleeper behind.
  if (!gone) pal::killProcessNow(static_cast<int32_t>(orphan));
  EXPECT_TRUE(gone) << "a test's child outlived the program that started it";
}

TEST(PalArgvChild, AProgramThatCannotRunIsReportedAtOnce) {
  const pal::ArgvChild child = pal::spawnArgv("/nonexistent/tvq-program", {});
  EXPECT_EQ(child.pid, -1);
  // The failed exec reaches the caller as the result of spawnArgv itself; there is no child left
  // to wait for.
  EXPECT_EQ(pal::lastError(), pal::win32::ERROR_FILE_NOT_FOUND_);
}

TEST(PalParentProcess, IsTheRunningParent) {
  const pal::Handle parent = pal::openParentProcess();
  ASSERT_TRUE(parent);
  int32_t pid = 0;
  EXPECT_TRUE(pal::processIdOf(parent, pid));
  EXPECT_EQ(pid, static_cast<int32_t>(::getppid()));
  // A wait of zero only looks: the timeout says that the parent has not ended.
  EXPECT_EQ(pal::waitOne(parent, 0), pal::win32::WAIT_TIMEOUT_);
  pal::closeHandle(parent);
}

// A child cannot make its parent trust more than one code's worth of bytes or wait on the channel.
TEST_F(PalProcessTest, HostileChannelWritesFallBackToTheStatus) {
  // In each row the channel says something other than the exit status, and the status has to win.
  // The flood sends 64 bytes where a code has four. The lie sends BE 0B 00 00, which is 3006,
  // while the status says 5; the low byte of 3006 is 190, so the two do not match. In the last row
  // a grandchild keeps the write end open for up to ten seconds, so end of file does not come with
  // the child's end.
  const struct {
    const char16_t* args;
    uint32_t expected;
  } cases[] = {
      {u"channel-flood 7", 7},
      {u"channel-lie 5", 5},
      {u"channel-keep 3", 3},
  };
  for (const auto& c : cases) {
    pal::ProcessStart s;
    s.commandLine = childCommand(c.args);
    Started child;
    ASSERT_TRUE(start(s, child));
    EXPECT_EQ(exitCodeAfterEnd(child.process), c.expected) << u8(c.args);
  }
}

TEST_F(PalProcessTest, TerminateSetsTheCodeForEveryHandle) {
  pal::ProcessStart s;
  s.commandLine = childCommand(u"sleep");
  Started child;
  ASSERT_TRUE(start(s, child));
  const pal::Handle other = pal::openProcess(static_cast<int32_t>(child.pid));
  ASSERT_TRUE(other);
  // Ended through one handle and read through both: the code belongs to the process, not to the
  // handle that set it.
  ASSERT_TRUE(pal::terminateProcess(other, 3006));
  EXPECT_EQ(exitCodeAfterEnd(child.process), 3006u);
  EXPECT_EQ(exitCodeAfterEnd(other), 3006u);
  // An ended process refuses a second termination, and the first code stays.
  EXPECT_FALSE(pal::terminateProcess(child.process, 1));
  EXPECT_EQ(pal::lastError(), pal::win32::ERROR_ACCESS_DENIED_);
  EXPECT_EQ(exitCodeAfterEnd(child.process), 3006u);
  pal::closeHandle(other);
}

TEST_F(PalProcessTest, SuspendedChildRunsOnlyAfterResume) {
  const tvqtest::TempFolder dir("tvq-proc");
  ASSERT_FALSE(dir.path().empty());
  const std::string marker = dir.file("marker");
  pal::ProcessStart s;
  s.commandLine = childCommand(u"write-file " + pal::utf8ToUtf16(marker));
  s.suspended = true;
  Started child;
  ASSERT_TRUE(start(s, child));
  // Still our own image: it waits at the gate, before exec.
  char exe[4096] = {};
  const std::string link = "/proc/" + std::to_string(child.pid) + "/exe";
  // readlink adds no terminator; the zeroed buffer and the byte held back supply it.
  ASSERT_GT(::readlink(link.c_str(), exe, sizeof exe - 1), 0);
  EXPECT_EQ(std::filesystem::path(exe), std::filesystem::read_symlink("/proc/self/exe"));
  uint32_t code = 0;
  ASSERT_TRUE(pal::processExitCode(child.process, code));
  EXPECT_EQ(code, pal::win32::STILL_ACTIVE_);
  EXPECT_FALSE(std::filesystem::exists(marker));

  // A value that neither call below may give, so an untouched output shows.
  uint32_t previous = 7;
  ASSERT_TRUE(pal::resumeProcess(child.process, previous));
  // The count from before the call, as ResumeThread gives it: 1 for the child still held, then 0
  // for one that is no longer suspended.
  EXPECT_EQ(previous, 1u);
  EXPECT_EQ(exitCodeAfterEnd(child.process), 0u);
  EXPECT_TRUE(std::filesystem::exists(marker));
  ASSERT_TRUE(pal::resumeProcess(child.process, previous));
  EXPECT_EQ(previous, 0u);
}

TEST_F(PalProcessTest, SuspendedChildWhoseHandlesCloseNeverRuns) {
  const tvqtest::TempFolder dir("tvq-proc");
  ASSERT_FALSE(dir.path().empty());
  const std::string marker = dir.file("marker");
  pal::ProcessStart s;
  s.commandLine = childCommand(u"write-file " + pal::utf8ToUtf16(marker));
  s.suspended = true;
  // A plain handle instead of a Started, because closing it before any resume is the step under
  // test.
  pal::Handle process;
  uint32_t pid = 0;
  ASSERT_TRUE(pal::createProcess(s, process, pid));
  ASSERT_TRUE(pal::closeHandle(process));
  int status = 0;
  // The file's absence proves something only once the child is gone. A negative result also counts
  // as gone: somebody else has reaped it already.
  ASSERT_TRUE(tvqtest::eventually([&] {
    const pid_t r = ::waitpid(static_cast<pid_t>(pid), &status, WNOHANG);
    return r == static_cast<pid_t>(pid) || r < 0;
  }));
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(PalProcessTest, ProgramPathWithBlanksAndExeSuffix) {
  // Replaces the fixture's root for this test, so C: paths lead into a temporary folder.
  tvqtest::SysRoot root;
  std::filesystem::create_directories(root / "Program Files/A");
  std::filesystem::copy_file(TVQ_PAL_PROCESS_CHILD, root / "Program Files/A/child");
  pal::ProcessStart s;
  // The file on disk is called plain "child"; the lookup has to find it although the line names
  // child.exe.
  s.commandLine = u"\"C:\\Program Files\\A\\child.exe\" exit 42";
  Started child;
  ASSERT_TRUE(start(s, child)) << pal::lastError();
  EXPECT_EQ(exitCodeAfterEnd(child.process), 42u);

  pal::ProcessStart named;
  named.applicationName = u"C:\\Program Files\\A\\child";
  // With an application name given, the first word of the line no longer picks the program. It is
  // only the child's argv[0], and "exit 43" follows as its arguments.
  named.commandLine = u"anything exit 43";
  Started second;
  ASSERT_TRUE(start(named, second)) << pal::lastError();
  EXPECT_EQ(exitCodeAfterEnd(second.process), 43u);
}

TEST_F(PalProcessTest, StartFailures) {
  tvqtest::SysRoot root;
  // The file is made executable next, so the start gets past the permission check and fails on the
  // content, which is no program format.
  root.write("plain.txt", "not a program");
  ::chmod((root / "plain.txt").c_str(), 0755);
  // An empty line is a wrong parameter, not a missing program, and a bare name that is found
  // nowhere gives the same error as a missing full path.
  const struct {
    const char16_t* line;
    uint32_t error;
  } cases[] = {
      {u"C:\\missing\\none.exe", pal::win32::ERROR_FILE_NOT_FOUND_},
      {u"no-such-program-here", pal::win32::ERROR_FILE_NOT_FOUND_},
      {u"", pal::win32::ERROR_INVALID_PARAMETER_},
      {u"C:\\plain.txt", pal::win32::ERROR_BAD_EXE_FORMAT_},
  };
  for (const auto& c : cases) {
    pal::ProcessStart s;
    s.commandLine = c.line;
    Started child;
    EXPECT_FALSE(start(s, child)) << u8(c.line);
    EXPECT_EQ(pal::lastError(), c.error) << u8(c.line);
  }
}

TEST_F(PalProcessTest, OnlyNamedDescriptorsAreInherited) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);  // deliberately without close-on-exec
  // An inherited descriptor keeps its number, so the child can be asked about it by the parent's
  // number.
  const std::u16string fd = pal::utf8ToUtf16(std::to_string(fds[0]));
  const struct {
    bool named;
    bool inheritHandles;
    int cloexec;
    // The child's answer: 0 when the descriptor is open there, 1 when it is not.
    uint32_t expected;
  } cases[] = {
      {false, false, 0, 1},           // close-on-exec by default
      {true, false, FD_CLOEXEC, 0},   // named: inherited even when marked
      {false, true, 0, 0},            // inheritable handles: those without the mark
      {false, true, FD_CLOEXEC, 1},
  };
  // The mark is set anew for each row, since the descriptor is shared by all of them.
  for (const auto& c : cases) {
    ::fcntl(fds[0], F_SETFD, c.cloexec);
    pal::ProcessStart s;
    s.commandLine = childCommand(u"fd-open " + fd);
    if (c.named) s.inherit.push_back(fds[0]);
    s.inheritHandles = c.inheritHandles;
    Started child;
    ASSERT_TRUE(start(s, child));
    EXPECT_EQ(exitCodeAfterEnd(child.process), c.expected) << c.named << c.inheritHandles << c.cloexec;
  }
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST_F(PalProcessTest, GivenEnvironmentReplacesOurs) {
  pal::ProcessStart s;
  s.commandLine = childCommand(u"env TVQ_TEST_VALUE");
  // The second entry gives TVQ_EXIT_CODE_FD a value of the test's own; the exit codes checked
  // below still have to come through.
  s.environment = std::vector<std::u16string>{u"TVQ_TEST_VALUE=x y", u"TVQ_EXIT_CODE_FD=3:1"};
  uint32_t code = 9;
  EXPECT_EQ(output(s, &code), "x y");
  EXPECT_EQ(code, 0u);
  // HOME is not in the given block, so the child must not see it, whatever this process has: it
  // prints nothing and ends with 1.
  s.commandLine = childCommand(u"env HOME");
  EXPECT_EQ(output(s, &code), "");
  EXPECT_EQ(code, 1u);
}

TEST_F(PalProcessTest, StartsAsAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
  // User and group come from the password entry; the list of further groups stays empty.
  pal::Credentials user{nobody->pw_uid, nobody->pw_gid, {}};
  // What root prepares for that user (its Global\ objects' folder) goes with a root of the test's,
  // not into the machine's own run root.
  const tvqtest::SysRoot root;
  // The build tree may sit in a folder only root can enter; then only the tool below shows it.
  if (othersCanRun(TVQ_PAL_PROCESS_CHILD)) {
    pal::ProcessStart s;
    s.commandLine = childCommand(u"uid");
    s.user = user;
    Started child;
    ASSERT_TRUE(start(s, child)) << pal::lastError();
    // The child ends with its effective uid as the code. One such as 65534 does not fit into eight
    // bits, so the channel has to work across the change of user too.
    EXPECT_EQ(exitCodeAfterEnd(child.process), nobody->pw_uid);
  }

  // A real tool confirms it, found through PATH.
  pal::ProcessStart id;
  id.commandLine = u"id -u";
  id.user = user;
  // No folder is named in the command, so the result also depends on the search through PATH.
  EXPECT_EQ(output(id), std::to_string(nobody->pw_uid) + "\n");
}

// As root of a user namespace that may not set groups (an ordinary user's `unshare
// --map-root-user`), a start as its own user with its own groups goes through.
TEST_F(PalProcessTest, StartsAsItsOwnUserWhereGroupsCannotBeSet) {
  if (!othersCanRun(TVQ_PAL_PROCESS_CHILD) && ::geteuid() != 0) GTEST_SKIP() << "the child cannot be run";
  pal::ProcessStart s;
  s.commandLine = childCommand(u"own-user-in-namespace");
  uint32_t code = 0;
  const std::string said = output(s, &code);
  // The child gives 104 when it could not set up the namespace, which says nothing about the start
  // itself. Any other code but 0, the uid it has inside, is a failure.
  if (code == 104) GTEST_SKIP() << "no user namespace can be made here";
  EXPECT_EQ(code, 0u) << "the start failed with " << said;
}

TEST_F(PalProcessTest, ListsRunningChildrenByName) {
  pal::ProcessStart s;
  s.commandLine = childCommand(u"sleep");
  Started child;
  ASSERT_TRUE(start(s, child));
  const std::u16string name = std::filesystem::path(TVQ_PAL_PROCESS_CHILD).filename().u16string();
  bool found = false;
  // The child may still be between fork and exec: look until it shows its own image.
  ASSERT_TRUE(tvqtest::eventually([&] {
    std::vector<pal::ProcessEntry> list;
    EXPECT_TRUE(pal::listProcesses(list));
    for (const auto& e : list)
      if (e.pid == static_cast<int32_t>(child.pid) && e.name == name) found = e.path == childPath();
    return found;
  }));
  uint32_t threads = 0;
  ASSERT_TRUE(pal::processThreadCount(static_cast<int32_t>(::getpid()), threads));
  EXPECT_GE(threads, 1u);
  EXPECT_FALSE(pal::processThreadCount(-1, threads));
  // Ends the sleeper, which would otherwise stay for up to a minute.
  ASSERT_TRUE(pal::terminateProcess(child.process, 1));
  exitCodeAfterEnd(child.process);
}

TEST(PalPipe, CarriesWhatIsWrittenUntilTheWriteEndsClose) {
  pal::Pipe pipe;
  ASSERT_TRUE(pipe.isOpen());
  EXPECT_NE(::fcntl(pipe.readEnd(), F_GETFD) & FD_CLOEXEC, 0) << "no end leaks into children unasked";
  EXPECT_NE(::fcntl(pipe.writeEnd(), F_GETFD) & FD_CLOEXEC, 0);
  ASSERT_EQ(::write(pipe.writeEnd(), "abc", 3), 3);
  // readAll goes on to end of file, so it would block for as long as this write end stayed open.
  pipe.closeWriteEnd();
  EXPECT_EQ(pipe.writeEnd(), -1);
  // The text already there must survive: readAll appends.
  std::string out = ">";
  ASSERT_TRUE(pipe.readAll(out));
  EXPECT_EQ(out, ">abc");
}

TEST(PalEnvironment, VariablesAreSetReadAndRemoved) {
  // The value may hold an equals sign; a name may not, as the refusal of "A=B" below shows.
  ASSERT_TRUE(pal::setEnvironmentVariable("TVQ_PAL_ENV_TEST", "a b=c"));
  EXPECT_EQ(pal::environmentVariable("TVQ_PAL_ENV_TEST"), std::optional<std::string>("a b=c"));
  // An empty optional removes the variable, which then reads as not set rather than as empty.
  ASSERT_TRUE(pal::setEnvironmentVariable("TVQ_PAL_ENV_TEST", std::nullopt));
  EXPECT_EQ(pal::environmentVariable("TVQ_PAL_ENV_TEST"), std::nullopt);
  EXPECT_FALSE(pal::setEnvironmentVariable("A=B", "x"));
  EXPECT_EQ(pal::lastError(), pal::win32::ERROR_INVALID_PARAMETER_);
  EXPECT_FALSE(pal::setEnvironmentVariable("", "x"));
}

TEST(PalShellCommand, OutputAndExitStatus) {
  std::string out;
  int code = -1;
  ASSERT_TRUE(pal::runShellCommand("printf 'a\\nb'; exit 3", out, code));
  EXPECT_EQ(out, "a\nb");
  EXPECT_EQ(code, 3);
  // Cleared so that text from the first command cannot pass for output of the second.
  out.clear();
  ASSERT_TRUE(pal::runShellCommand("echo gone >&2; kill -9 $$", out, code));
  EXPECT_EQ(out, "") << "standard error is not collected";
  // The shell kills itself with signal 9, and such an end is reported the way shells do it, as 128
  // plus the signal: 137.
  EXPECT_EQ(code, 128 + 9);
}

}  // namespace
