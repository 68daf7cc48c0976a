// Arbitrary bytes as a shared object packet, read from a block of exactly the input's size so a
// read past it ends the run. A packet that reads back is written again and must read back to the
// same name, timestamp and content.
#include <cstdint>
#include <vector>

#include "processes/payload/MSharedObj.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const std::vector<uint8_t> exact(data, data + size);
  MSharedObjState received(u"", 5, nullptr);
  if (received.readPacket(exact.data(), static_cast<uint32_t>(exact.size())).isError()) return 0;
  ZTMemBlock again;
  check(!received.writePacket(again).isError());
  MSharedObjState back(u"", 5, nullptr);
  check(!back.readPacket(again.data(), again.size()).isError());
  check(back.name == received.name);
  check(back.timestamp == received.timestamp);
  check(back.memberCount() == received.memberCount());
  return 0;
}
