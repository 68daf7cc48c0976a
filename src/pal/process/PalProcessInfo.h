// Facts about the running process that several layers need.
#pragma once

#include <string>

namespace pal {

// The executable's full path (from the kernel), or empty when it cannot be read.
const std::string& executablePath();

// IsDebuggerPresent: whether a tracer (a debugger, strace) is attached to the process now.
bool isDebuggerPresent();

}  // namespace pal
