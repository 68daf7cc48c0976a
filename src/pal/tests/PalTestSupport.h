// Helpers shared by the wait, named-object and message-queue tests: bounded waiting for a
// condition, child processes running the helper program, and run-root isolation for named objects.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "pal/wait/PalWaitInternal.h"
#include "pal/files/PalLocations.h"
#include "pal/tests/PalEventually.h"

extern char** environ;

namespace pal::testing {

struct Child {
  pid_t pid = -1;
  int stdinWrite = -1;  // write end of the child's stdin when asked for
};

// Starts `program` with `args`; `env` entries ("NAME=value") override inherited ones.
inline Child spawnProgram(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::string>& env = {}, bool withStdin = false) {
  std::vector<std::string> envStrings;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    bool overridden = false;
    for (const auto& o : env)
      if (entry.compare(0, o.find('=') + 1, o, 0, o.find('=') + 1) == 0) overridden = true;
    if (!overridden) envStrings.push_back(entry);
  }
  for (const auto& o : env) envStrings.push_back(o);
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  Child child;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int fds[2] = {-1, -1};
  if (withStdin) {
    if (::pipe2(fds, O_CLOEXEC) != 0) return child;
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  }
  if (posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) child.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  if (withStdin) {
    ::close(fds[0]);
    child.stdinWrite = fds[1];
  }
  return child;
}

// Starts the helper program of the wait tests.
inline Child spawnChild(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                        bool withStdin = false) {
  return spawnProgram(TVQ_PAL_WAIT_CHILD, args, env, withStdin);
}

// The child's exit code (128 + signal when a signal ended it); kills it and answers -1 when it does
// not end within kLongMs.
inline int reapChild(pid_t pid) {
  int status = 0;
  const bool ended = eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Gives each test its own run root, so named objects of other tests and runs stay invisible, and
// checks that no segment outlives the test.
class NamedObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    root_ = "/tmp/tvq-pal-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    pal::setSystemRoot(root_);
  }
  void TearDown() override {
    EXPECT_EQ(segmentsLeft(), 0u) << "segments left under " << root_;
    removeSegments();
    pal::setSystemRoot("");
  }
  std::vector<std::string> segments() const {
    std::vector<std::string> found;
    const std::string prefix = detail::segmentPrefixForTest();
    if (DIR* d = ::opendir("/dev/shm")) {
      while (dirent* e = ::readdir(d))
        if (std::string(e->d_name).starts_with(prefix)) found.push_back(e->d_name);
      ::closedir(d);
    }
    return found;
  }
  size_t segmentsLeft() const { return segments().size(); }
  void removeSegments() const {
    for (const auto& s : segments()) ::unlink(("/dev/shm/" + s).c_str());
  }
  std::string root_;
};

}  // namespace pal::testing
