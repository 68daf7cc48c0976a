#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "comm/tests/stack/StackTestSupport.h"
#include "comm/transport/ChannelMux.h"
#include "comm/transport/FragmentationStack.h"
#include "comm/transport/KeepAliveStack.h"
#include "comm/transport/ProtocolMux.h"
#include "comm/transport/RetransmitStack.h"

namespace {

using commtest::Bytes;
using comm::stack::PacketHeader;

Bytes written(const PacketHeader& header) {
  auto block = std::make_shared<ZTMemBlock>();
  ZTMemWriter writer(block);
  EXPECT_FALSE(header.write(writer).isError());
  return Bytes(block->data(), block->data() + writer.position());
}

// The bytes a header pushes in one go must be the very bytes its writer puts on the wire.
TEST(HeaderBytesTest, FixedHeadersPushTheBytesTheirWriterWrites) {
  const std::vector<std::shared_ptr<PacketHeader>> headers{
      std::make_shared<comm::transport::ChannelMuxHeader>(0x01020304u, 0xA0B0C0D0u),
      std::make_shared<comm::transport::RetransmitHeader>(0x7FFE, 0xFFFF),
      std::make_shared<comm::transport::FragmentationHeader>(0x03),
      std::make_shared<comm::transport::ProtocolMuxHeader>(0x81),
      std::make_shared<comm::transport::KeepAliveHeader>(0x01),
  };
  for (const auto& header : headers) {
    const Bytes expected = written(*header);
    ASSERT_EQ(header->fixedSize(), expected.size());
    uint8_t direct[PacketHeader::kMaxFixedHeader] = {};
    header->writeFixed(direct);
    EXPECT_EQ(Bytes(direct, direct + expected.size()), expected);
    auto packet = commtest::packet({});
    ASSERT_FALSE(packet->pushHeader(*header).isError());
    EXPECT_EQ(commtest::headerBytesOf(*packet), expected);
  }
}

}  // namespace
