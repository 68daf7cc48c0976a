// Processes: Windows command lines, starting children, their start gate and 32-bit exit codes,
// ending them, the environment, and the list of running processes.
//
// Command lines follow the Windows rules (those of CommandLineToArgvW and the C runtime's start-up
// code): arguments are separated by blanks and tabs; a double quote switches quoting on and off;
// 2n backslashes before a quote give n backslashes and the quote acts, 2n+1 give n backslashes
// and a literal quote; backslashes anywhere else are literal; inside quotes "" gives one literal
// quote. The first argument (the program) ends at the first blank outside quotes and its quotes
// only group: backslashes in it are always literal.
//
// Children. The program is a Windows path (mapped through the file layer's drives; a name ending
// in ".exe" that does not exist is also tried without the extension, as the executables here carry
// none) or a bare name looked up in $PATH. Descriptors are never inherited except the standard
// three and those named in ProcessStart::inherit. No shell is involved: the arguments reach exec
// as they were split. A child started suspended waits at its start gate, before exec, until
// resumeProcess; when every handle to it is closed first, it ends without running the program.
//
// Exit codes. Linux keeps 8 bits of a status; Windows programs report 32. A child started here
// gets the write end of a pipe (named to it in TVQ_EXIT_CODE_FD together with its parent's pid);
// the code given to exit() (a return from main, or exitProcess) is written there as 4 bytes by an
// exit hook the layer sets at load (_exit and a crash send nothing). The parent trusts those
// bytes only when exactly four arrived and their low byte equals the exit status, so a child can
// never make it read more than it allows for, nor block it. A child ended by terminateProcess
// reports the code the terminate asked for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pal/wait/PalHandle.h"
#include "pal/base/PalTypes.h"

namespace pal {

namespace win32 {
inline constexpr uint32_t ERROR_NO_TOKEN_ = 1008;
inline constexpr uint32_t ERROR_NOT_LOGGED_ON_ = 1245;
inline constexpr uint32_t ERROR_NOT_ALL_ASSIGNED_ = 1300;
inline constexpr uint32_t ERROR_NO_SUCH_PRIVILEGE_ = 1313;
inline constexpr uint32_t ERROR_PRIVILEGE_NOT_HELD_ = 1314;
inline constexpr uint32_t ERROR_LOGON_FAILURE_ = 1326;
inline constexpr uint32_t ERROR_ACCOUNT_RESTRICTION_ = 1327;
inline constexpr uint32_t ERROR_CTX_WINSTATION_NOT_FOUND_ = 7022;
}  // namespace win32

// ---- command lines ----

std::vector<std::u16string> splitCommandLine(std::u16string_view commandLine);
// One argument in the form splitCommandLine gives back unchanged (quoted only when needed).
std::u16string quoteArgument(std::u16string_view argument);
// The program (quoted when it holds a blank, tab or quote; quotes inside it cannot be expressed
// and are dropped) and the arguments, each quoted as needed.
std::u16string buildCommandLine(const std::vector<std::u16string>& arguments);

// ---- environment ----

// The process's variables as "NAME=value" texts, in the order the environment holds them.
std::vector<std::u16string> environmentStrings();
// GetEnvironmentVariable: a variable of the process environment (UTF-8), none when unset.
std::optional<std::string> environmentVariable(const std::string& name);
// SetEnvironmentVariable: sets a variable for this process and the children it starts later; a
// missing value removes it. ERROR_INVALID_PARAMETER_ for an empty name or one holding "=".
// Set variables before other threads read the environment.
bool setEnvironmentVariable(const std::string& name, const std::optional<std::string>& value);

// ---- starting children ----

// Whom a child runs as (root only). The caller's own identity when absent.
struct Credentials {
  uint32_t uid = 0;
  uint32_t gid = 0;
  std::vector<uint32_t> groups;  // supplementary groups
};

struct ProcessStart {
  std::u16string applicationName;  // empty: the first argument of the command line
  std::u16string commandLine;
  // "NAME=value" texts; absent: the caller's environment.
  std::optional<std::vector<std::u16string>> environment;
  std::u16string currentDirectory;  // Windows path; empty: the caller's
  bool suspended = false;
  bool newProcessGroup = false;
  std::optional<Credentials> user;
  // Descriptors of this process that the child gets under the same numbers.
  std::vector<int> inherit;
  // Also every descriptor of ours without close-on-exec (what Windows calls inheritable handles).
  bool inheritHandles = false;
  // Descriptors that become the child's 0, 1 and 2 (-1: the caller's own).
  int standardFds[3] = {-1, -1, -1};
};

// An anonymous pipe (CreatePipe), for a child's standard streams: hand writeEnd() (or readEnd())
// to ProcessStart::standardFds. Both ends are closed on exec unless handed over that way, and when
// the object goes.
class Pipe {
 public:
  Pipe();  // isOpen() false when the system refused
  ~Pipe();
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  bool isOpen() const { return fds_[0] >= 0; }
  int readEnd() const { return fds_[0]; }
  int writeEnd() const { return fds_[1]; }
  void closeWriteEnd();
  // Appends what arrives until every write end (ours, the children's) is closed; close ours first.
  bool readAll(std::string& out);

 private:
  int fds_[2] = {-1, -1};
};

// Runs `command` through /bin/sh -c, waits for it and collects its standard output (standard
// error stays the caller's). `exitCode` is its exit status, 128 + the signal number when a signal
// ended it. False with the reason when the shell cannot be started.
bool runShellCommand(const std::string& command, std::string& output, int& exitCode);

// Starts the child; a process handle (closed by the caller) and its id. Fails with
// ERROR_FILE_NOT_FOUND_ (no program), ERROR_ACCESS_DENIED_ (not executable, or credentials
// without root), ERROR_BAD_EXE_FORMAT_ (exec refused the file), ERROR_DIRECTORY_ (no such
// current directory) or ERROR_INVALID_PARAMETER_ (no program in the command line).
bool createProcess(const ProcessStart& start, Handle& process, uint32_t& processId);

// Opens the start gate of a child started suspended. `previousCount` becomes 1 when the child was
// waiting there, 0 when it was not (never suspended, or resumed before). False with
// ERROR_INVALID_HANDLE_ for a handle that is not a process.
bool resumeProcess(Handle process, uint32_t& previousCount);

// Ends the process at once (SIGKILL); its exit code becomes `exitCode` for handles of this
// process. ERROR_ACCESS_DENIED_ when it has already ended or may not be signalled.
bool terminateProcess(Handle process, uint32_t exitCode);

// Ends the calling process with a 32-bit exit code (the parent reads it through the channel when
// it started us; the 8-bit status is its low byte). Runs the exit handlers, as returning from
// main does.
[[noreturn]] void exitProcess(uint32_t exitCode);
// Ends the calling process at once, as TerminateProcess of itself does: no exit handlers run
// (other threads may be anywhere); the parent still reads the full code through the channel.
[[noreturn]] void terminateCurrentProcess(uint32_t exitCode);

// ---- running processes ----

struct ProcessEntry {
  int32_t pid = 0;
  std::u16string name;  // the executable's file name
  std::u16string path;  // its Windows path when it has one, else its POSIX path
  uint32_t error = 0;   // non-zero: the executable could not be read (name and path empty)
};

// Every process with an executable (kernel threads have none and are left out), by rising id.
// False (with the reason) only when the list itself cannot be read.
bool listProcesses(std::vector<ProcessEntry>& processes);
// The number of threads of a process; ERROR_INVALID_PARAMETER_ when there is no such process.
bool processThreadCount(int32_t pid, uint32_t& count);

}  // namespace pal
