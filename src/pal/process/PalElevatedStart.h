// Starting a program with administrator rights, as the shell's elevating start does: through
// pkexec, which has the user authenticate as an administrator (polkit) and then runs the program
// as root in its own place (same process id). No shell is involved: the arguments reach the
// program as they are given.
//
// The start is synchronous: the call answers once the program itself runs, so it may block for as
// long as the prompt is open. A termination request (PalThread.h) ends the wait; the helper is
// left to finish on its own.
//
// Results: false with the reason in lastError() (ERROR_CANCELLED_ is PalWindow.h's,
// ERROR_NOT_SUPPORTED_ PalFiles.h's): ERROR_CANCELLED_ when the user dismissed the
// prompt, ERROR_ACCESS_DENIED_ when the helper refused otherwise (not authorised, no
// authentication agent), ERROR_NOT_SUPPORTED_ when no helper is installed, ERROR_FILE_NOT_FOUND_
// when there is no such program, or the failure of starting the helper.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pal/wait/PalHandle.h"

namespace pal {

// `arguments`: the program first (a Windows path as createProcess takes it; ".exe" may be missing
// from the file), then its arguments. The process handle is closed by the caller.
bool startElevated(const std::vector<std::u16string>& arguments, Handle& process, uint32_t& processId);

// Whether an elevation here can ask anyone: the helper is installed and a polkit authentication
// agent runs for the calling user (a desktop's own agent process, or a desktop shell that serves
// as one). Without an agent pkexec would refuse at once.
bool elevationAgentAvailable();

// The command that elevates, as POSIX argv texts before the program's own path and arguments; an
// empty one goes back to pkexec. For tests, which must never really elevate.
void setElevationHelper(std::vector<std::string> command);

}  // namespace pal
