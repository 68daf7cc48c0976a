// Facts about the running process that several layers need.
#pragma once

#include <string>

namespace pal {

// The executable's full path (from the kernel), or empty when it cannot be read.
const std::string& executablePath();

// GetCommandLine: the process's own arguments (from the kernel) joined into one command line by
// the Windows rules (buildCommandLine), so that splitting it gives them back.
std::u16string ownCommandLine();

// IsDebuggerPresent: whether a tracer (a debugger, strace) is attached to the process now.
bool isDebuggerPresent();

}  // namespace pal
