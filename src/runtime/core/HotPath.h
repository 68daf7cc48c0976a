// Marks the functions every push and pull runs through, so the compiler keeps them together in
// the binary: the fewer code pages and cache lines the layers' path spreads over, the less it
// pays each time a system call has pushed it out. The rare branches of those functions go out of
// line, so that the common one saves no registers for them.
#pragma once

#if defined(__GNUC__)
#define TVQ_HOT_PATH __attribute__((hot))
#define TVQ_COLD_PATH __attribute__((cold, noinline))
#else
#define TVQ_HOT_PATH
#define TVQ_COLD_PATH
#endif
