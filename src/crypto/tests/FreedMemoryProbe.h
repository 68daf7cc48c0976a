// A look at what the program gives back to the heap: while a probe lives, every block freed through
// operator delete (the storage of memory blocks and strings) is searched for a byte pattern before
// it goes. A secret that shows up there was freed without being wiped. Blocks the TLS library
// frees with its own allocator are not seen.
#pragma once

#include <string_view>

namespace cryptotest {

class FreedMemoryProbe {
 public:
  // `needle` (at most 64 bytes, not empty) should be text nothing else in the program holds. One
  // probe at a time.
  explicit FreedMemoryProbe(std::string_view needle);
  ~FreedMemoryProbe();
  FreedMemoryProbe(const FreedMemoryProbe&) = delete;
  FreedMemoryProbe& operator=(const FreedMemoryProbe&) = delete;

  // Whether a block freed since the probe was made still held the needle.
  bool sawNeedle() const;
};

}  // namespace cryptotest
