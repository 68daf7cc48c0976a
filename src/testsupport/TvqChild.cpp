#include "testsupport/TvqChild.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testsupport/TvqEventually.h"

extern char** environ;

namespace tvqtest {

namespace {

// The inherited environment with the entries of `overrides` in place of same-named ones.
std::vector<std::string> environmentWith(const std::vector<std::string>& overrides) {
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    bool overridden = false;
    for (const auto& o : overrides)
      if (entry.compare(0, o.find('=') + 1, o, 0, o.find('=') + 1) == 0) overridden = true;
    if (!overridden) out.push_back(entry);
  }
  out.insert(out.end(), overrides.begin(), overrides.end());
  return out;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

Child spawnProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& env, bool withStdin) {
  std::vector<std::string> envStrings = environmentWith(env);
  std::vector<char*> envp = pointers(envStrings);
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv = pointers(argStrings);

  Child child;
  int fds[2] = {-1, -1};
  if (withStdin && ::pipe2(fds, O_CLOEXEC) != 0) return child;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (withStdin) posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) child.pid = pid;
  posix_spawn_file_actions_destroy(&actions);
  if (withStdin) {
    ::close(fds[0]);
    child.stdinWrite = fds[1];
  }
  return child;
}

int reapChild(int32_t pid) {
  int status = 0;
  const bool ended = eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

OutputPipe::OutputPipe() { EXPECT_EQ(::pipe2(fds_, O_CLOEXEC), 0); }

OutputPipe::~OutputPipe() {
  for (int fd : fds_)
    if (fd >= 0) ::close(fd);
}

std::string OutputPipe::read() {
  ::close(fds_[1]);
  fds_[1] = -1;
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = ::read(fds_[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

}  // namespace tvqtest
