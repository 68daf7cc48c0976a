// Children started by argument vector rather than by a Windows command line, for tools and test
// programs whose arguments are already split; awaiting them by pid; running a function in a fork
// of this process, optionally as another user; and the pieces for code that execs in a fork of
// its own.
//
// Results: the calls that can fail answer false (or an empty pid) with the reason in lastError().
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pal/process/PalProcess.h"

namespace pal {

// The POSIX file a command line's program names, by createProcess's rules; false with the reason.
bool resolveProgramPath(std::u16string_view program, std::string& posix);
// argv or envp for exec: the texts' pointers, then a null.
std::vector<char*> execPointers(std::vector<std::string>& texts);
// Closes descriptors first..last; safe between fork and exec.
void closeDescriptors(int first, int last);

struct ArgvChild {
  int32_t pid = -1;
  int stdinWrite = -1;  // the write end of the child's standard input when asked for
};

// Starts `program` with `args`; `envOverrides` ("NAME=value") replace same-named inherited
// entries. `withStdin` gives the child a pipe as standard input; `stderrTo`, when not -1, is a
// descriptor that becomes its standard error. pid stays -1 when it could not start. The child is
// killed when the thread that started it ends (the whole process, however it ends, included), so
// a test's stand-in server never outlives the test program.
ArgvChild spawnArgv(const std::string& program, const std::vector<std::string>& args,
                    const std::vector<std::string>& envOverrides = {}, bool withStdin = false, int stderrTo = -1);

struct ChildEnd {
  bool ended = false;   // false: still running (a wait that does not block)
  bool exited = false;  // else a signal ended it
  int exitCode = 0;
  int signal = 0;
};
// Reaps a child of this process; `block` waits for it to end.
ChildEnd waitChildEnd(int32_t pid, bool block);
// Ends a process at once (SIGKILL).
void killProcessNow(int32_t pid);

// A descriptor given out by the calls here (a child's stdin, a pipe end).
void closeDescriptor(int fd);
// Waits up to `timeoutMs` for `fd` to be readable (or at its end); true when it is.
bool waitReadable(int fd, int timeoutMs);
// One read of up to `size` bytes: the count, 0 at the end, -1 on an error.
long readSome(int fd, void* buffer, size_t size);

// Runs `act` in a fork of this process and answers what it returned; with `as`, the fork first
// drops its groups and takes the gid and uid (90 when it cannot). 91 when the fork could not be
// made or awaited, 92 when the child died of a signal.
int runInFork(const std::function<int()>& act, const std::optional<Credentials>& as = std::nullopt);

// What `path` is, without following a final link.
struct EntryFacts {
  bool exists = false;
  bool isDirectory = false;
  bool isLink = false;
  uint32_t owner = 0;
  uint64_t inode = 0;
};
EntryFacts posixEntryFacts(const std::string& path);

}  // namespace pal
