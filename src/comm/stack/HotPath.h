// Marks the functions every push and pull runs through, so the compiler keeps them together in
// the binary. Each system call empties the TLB, after which every distinct code page a call
// touches costs a page walk: the fewer pages the layers' path spreads over, the less it pays.
#pragma once

#if defined(__GNUC__)
#define TVQ_HOT_PATH __attribute__((hot))
#else
#define TVQ_HOT_PATH
#endif
