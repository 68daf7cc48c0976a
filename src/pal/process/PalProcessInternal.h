// Inside the process layer; shared by PalWait.cpp (process handles), PalProcess.cpp (starting
// children) and PalElevatedStart.cpp. Not for upper layers.
//
// A child this process started has one ChildRecord, shared by every process handle that reaches
// it (the handle from the start and any opened later by id), so a code given to a terminate or
// read from the exit-code channel is seen through all of them. The record reaps the child when the
// last handle goes, if it has exited by then.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pal/process/PalProcess.h"

namespace pal::detail {

// The POSIX file a program name of a command line stands for (createProcess's rules); false with
// the reason.
bool resolveProgram(std::u16string_view program, std::string& posix);
// createProcess once the program is found: `args` become the child's argv as they are (the
// first is its argv[0]); `start`'s command line and application name are not read.
bool startResolvedProgram(const std::string& program, const std::vector<std::u16string>& args,
                          const ProcessStart& start, Handle& process, uint32_t& processId);

struct ChildRecord {
  explicit ChildRecord(int32_t pid) : pid(pid) {}
  ~ChildRecord();
  ChildRecord(const ChildRecord&) = delete;
  ChildRecord& operator=(const ChildRecord&) = delete;

  const int32_t pid;
  std::mutex lock;
  int exitCodeFd = -1;  // read end of the 32-bit exit-code channel, non-blocking
  int gateFd = -1;      // write end of the start gate while the child waits at it
  std::optional<uint32_t> terminateCode;  // the code a terminate of ours asked for
  std::optional<uint32_t> exitCode;       // once known
};

// The live record of an unreaped child of ours, or null.
std::shared_ptr<ChildRecord> findChildRecord(int32_t pid);
// Makes and lists the record of a newly started child.
std::shared_ptr<ChildRecord> addChildRecord(int32_t pid);

// The exit code of an exited child from its wait status and channel (lock held by the caller).
// False when the kernel does not have the status yet.
bool readChildExitCode(ChildRecord& child, int pidfd, uint32_t& exitCode);

// A process handle over a pidfd (owned by the object) with the child's record when it is ours.
uintptr_t insertProcessHandle(int pidfd, int32_t pid, std::shared_ptr<ChildRecord> child);
// The pieces of a process handle; false with ERROR_INVALID_HANDLE_ set when it is not one. The
// returned object keeps the descriptor open while the caller uses it.
bool resolveProcessHandle(uintptr_t handle, std::shared_ptr<void>& keep, int& pidfd, int32_t& pid,
                          std::shared_ptr<ChildRecord>& child);

}  // namespace pal::detail
