#include "testsupport/TvqChild.h"

#include <gtest/gtest.h>

#include <chrono>

#include "pal/process/PalArgvChild.h"
#include "testsupport/TvqEventually.h"

namespace tvqtest {

Child spawnProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& env, bool withStdin) {
  const pal::ArgvChild started = pal::spawnArgv(program, args, env, withStdin);
  return Child{started.pid, started.stdinWrite};
}

int reapChild(int32_t pid) {
  pal::ChildEnd end;
  const bool ended = eventually([&] { return (end = pal::waitChildEnd(pid, false)).ended; });
  if (!ended) {
    pal::killProcessNow(pid);
    pal::waitChildEnd(pid, true);
    return -1;
  }
  return end.exited ? end.exitCode : 128 + end.signal;
}

ChildRun runCollectingErrors(const std::string& program, const std::vector<std::string>& args, int seconds) {
  ChildRun run;
  pal::Pipe errors;
  if (!errors.isOpen()) return run;
  const pal::ArgvChild child = pal::spawnArgv(program, args, {}, false, errors.writeEnd());
  errors.closeWriteEnd();
  run.started = child.pid > 0;
  if (!run.started) return run;
  run.pid = child.pid;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      run.hung = true;
      pal::killProcessNow(child.pid);
      break;
    }
    if (!pal::waitReadable(errors.readEnd(), static_cast<int>(left.count()))) continue;
    char chunk[4096];
    const long n = pal::readSome(errors.readEnd(), chunk, sizeof(chunk));
    if (n <= 0) break;  // the child is gone
    run.errorOutput.append(chunk, static_cast<size_t>(n));
  }
  const pal::ChildEnd end = pal::waitChildEnd(child.pid, true);
  run.exited = end.exited;
  run.exitCode = end.exitCode;
  run.signal = end.signal;
  return run;
}

OutputPipe::OutputPipe() { EXPECT_TRUE(pipe_.isOpen()); }

std::string OutputPipe::read() {
  pipe_.closeWriteEnd();
  std::string out;
  pipe_.readAll(out);
  return out;
}

}  // namespace tvqtest
