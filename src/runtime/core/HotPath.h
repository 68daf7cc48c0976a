// Marks the functions every push and pull runs through, so the compiler keeps them together in
// the binary: the fewer code pages and cache lines the layers' path spreads over, the less it
// pays each time a system call has pushed it out. The rare branches of those functions go out of
// line, so that the common one saves no registers for them.
#pragma once

#if defined(__GNUC__)
#define TVQ_HOT_PATH __attribute__((hot))
#define TVQ_COLD_PATH __attribute__((cold, noinline))
// A small step of a per-packet loop that the compiler would otherwise call.
#define TVQ_INLINE __attribute__((always_inline))
#else
#define TVQ_HOT_PATH
#define TVQ_COLD_PATH
#define TVQ_INLINE
#endif
