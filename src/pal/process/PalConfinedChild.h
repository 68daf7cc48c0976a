// Running a function on untrusted input in a confined fork of this process: CPU time and added
// address space limited, no descriptors but the answer pipe (standard streams on /dev/null), no
// new processes or programs, no file changes, sockets only of the kinds name resolution needs,
// default signal handling (no crash reports from the fork), and killed after a wall-clock limit.
// Name resolution keeps working, so helpers that look names up can run inside.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace pal {

struct ConfinedLimits {
  uint32_t cpuSeconds = 5;
  // Address space the child may add to what the fork starts with.
  uint64_t extraAddressSpaceBytes = 256ull << 20;
  uint32_t wallMs = 10000;
  // An answer past this is cut and marks the run eAnswerTooLong.
  size_t maxAnswerBytes = 65536;
};

struct ConfinedOutcome {
  enum class End {
    eExited,         // exitCode and answer are the function's
    eWallTimeout,    // killed at the wall-clock limit
    eCpuTimeout,     // ended by the CPU-time limit
    eSignal,         // ended by another signal (signal)
    eAnswerTooLong,  // killed: more answer than allowed
    eNotStarted,     // no fork or pipe could be made
  };
  End end = End::eNotStarted;
  int exitCode = 0;
  int signal = 0;
  std::string answer;
};

// In the fork, `act` fills the answer and returns the exit code; the answer is written to the
// parent after it returns. Blocks the caller until the child has ended and been reaped.
ConfinedOutcome runConfined(const std::function<int(std::string& answer)>& act, const ConfinedLimits& limits);

}  // namespace pal
