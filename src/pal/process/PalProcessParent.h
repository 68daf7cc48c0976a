// The parent of a process, for telling a process's own lineage from others of the same program.
#pragma once

#include <cstdint>

namespace pal {

// The parent's process id; 0 when the process is gone or its parent cannot be read.
int32_t parentProcessId(int32_t pid);

}  // namespace pal
