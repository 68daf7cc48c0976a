// The server addresses detection tries, by server group: each group once however often it is
// added (counted), each address marked once tried. The cursor alternates between the groups, so
// detection moves to another group before it exhausts one. Every operation takes the table's lock:
// the detection runs and the providers that add and remove groups run on different threads.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/core/ZTMemBlock.h"
#include "runtime/sync/ZTCriticalSection.h"

namespace comm::dodiv {

class JServerAddressTable {
 public:
  void addGroup(const std::vector<uint32_t>& addresses);
  void removeGroup(const std::vector<uint32_t>& addresses);
  uint32_t addressCount() const;
  // The address under the cursor, now marked tried, with its group's addresses as bytes (network
  // order, four each); false for an empty table.
  bool current(uint32_t& address, ZTMemBlock& block);
  // To the next untried address, group after group. Without one: with `wrap` every mark is
  // cleared and the cursor goes to the first address; without it the answer is false.
  bool advance(bool wrap);
  void resetTried();

 private:
  struct Entry {
    int32_t references = 0;
    std::vector<uint32_t> addresses;
    std::vector<uint8_t> tried;
    ZTMemBlock block;
  };
  bool advanceLocked(bool wrap);
  void resetLocked();

  mutable ZTCriticalSection lock_;
  std::vector<Entry> entries_;
  size_t entry_ = 0;
  size_t address_ = 0;
};

}  // namespace comm::dodiv
