// Facts about the running process that several layers need.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pal {

// The executable's full path (from the kernel), or empty when it cannot be read.
const std::string& executablePath();

// The arguments the process was started with, the program first (from the kernel, UTF-8 read as
// such); empty when they cannot be read.
const std::vector<std::u16string>& commandLineArguments();
// GetCommandLine: the process's own arguments (from the kernel) joined into one command line by
// the Windows rules (buildCommandLine), so that splitting it gives them back.
std::u16string ownCommandLine();

// IsDebuggerPresent: whether a tracer (a debugger, strace) is attached to the process now.
bool isDebuggerPresent();

// Bytes of the heap's blocks the process holds now (handed out and not given back), the C++
// and OpenSSL allocations included; under a sanitizer, its allocator's count. For tests that
// bound what a hostile peer can make the process hold.
uint64_t heapBytesInUse();

}  // namespace pal
