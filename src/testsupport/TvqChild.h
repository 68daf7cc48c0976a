// Child programs of the tests: starting one, awaiting its exit code, and reading what it printed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pal/process/PalProcess.h"

namespace tvqtest {

struct Child {
  int32_t pid = -1;
  int stdinWrite = -1;  // write end of the child's stdin when asked for
};

// Starts `program` with `args`; `env` entries ("NAME=value") override inherited ones. pid stays
// -1 when it could not start.
Child spawnProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& env = {}, bool withStdin = false);

// The child's exit code (128 + signal when a signal ended it); kills it and answers -1 when it does
// not end within kLongMs.
int reapChild(int32_t pid);

// What a child run to its end left: its standard error, how it ended, and whether it had to be
// killed for running longer than allowed.
struct ChildRun {
  std::string errorOutput;
  int32_t pid = -1;
  bool started = false;
  bool hung = false;
  bool exited = false;  // else it died of `signal`
  int exitCode = 0;
  int signal = 0;
};

// Runs `program` with `args`, collecting its standard error, for at most `seconds`; a child
// still running then is killed and reported as hung.
ChildRun runCollectingErrors(const std::string& program, const std::vector<std::string>& args, int seconds);

// A pipe whose write end becomes a child's stdout; read() collects everything once it closed.
class OutputPipe {
 public:
  OutputPipe();
  OutputPipe(const OutputPipe&) = delete;
  OutputPipe& operator=(const OutputPipe&) = delete;
  int writeEnd() const { return pipe_.writeEnd(); }
  // Closes our write end and reads to the end.
  std::string read();

 private:
  pal::Pipe pipe_;
};

}  // namespace tvqtest
