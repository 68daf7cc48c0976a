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

std::vector<std::shared_ptr<PacketHeader>> fixedHeaders() {
  return {
      std::make_shared<comm::transport::ChannelMuxHeader>(0x81020304u, 0xA0B0C0D0u),
      std::make_shared<comm::transport::RetransmitHeader>(0x7FFE, 0xFFFF),
      std::make_shared<comm::transport::FragmentationHeader>(0x03),
      std::make_shared<comm::transport::ProtocolMuxHeader>(0x81),
      std::make_shared<comm::transport::KeepAliveHeader>(0x01),
  };
}

// The same headers by their own types, as the layers push and read them.
template <class Visit>
void forEachTyped(Visit&& visit) {
  visit(comm::transport::ChannelMuxHeader(0x81020304u, 0xA0B0C0D0u));
  visit(comm::transport::RetransmitHeader(0x7FFE, 0xFFFF));
  visit(comm::transport::FragmentationHeader(0x03));
  visit(comm::transport::ProtocolMuxHeader(0x81));
  visit(comm::transport::KeepAliveHeader(0x01));
}

// Nine one-byte headers fill the slots in place, so that the next push moves them to the heap.
void fillRoom(comm::stack::StackPacket& packet) {
  for (int i = 0; i < 9; ++i) packet.pushHeader(comm::transport::ProtocolMuxHeader(1));
}

// The bytes a header pushes in one go must be the very bytes its writer puts on the wire.
TEST(HeaderBytesTest, FixedHeadersPushTheBytesTheirWriterWrites) {
  for (const auto& header : fixedHeaders()) {
    const Bytes expected = written(*header);
    ASSERT_EQ(header->fixedSize(), expected.size());
    uint8_t direct[PacketHeader::kMaxFixedHeader] = {};
    header->writeFixed(direct);
    EXPECT_EQ(Bytes(direct, direct + expected.size()), expected);
    auto packet = commtest::packet({});
    ASSERT_FALSE(packet->pushHeader(*header).isError());
    EXPECT_EQ(commtest::headerBytesOf(*packet), expected);
  }
  forEachTyped([](const auto& header) {
    const Bytes expected = written(header);
    ASSERT_EQ(header.fixedSize(), expected.size());
    auto packet = commtest::packet({});
    ASSERT_FALSE(packet->pushFixed(header).isError());
    EXPECT_EQ(commtest::headerBytesOf(*packet), expected);
    auto full = commtest::packet({});
    fillRoom(*full);
    ASSERT_FALSE(full->pushFixed(header).isError());
    Bytes both = expected;
    both.insert(both.end(), 9, 1);
    EXPECT_EQ(commtest::headerBytesOf(*full), both);
  });
}

// Reads only through the inner header's read(), as a header without readFixed would.
struct ThroughRead : PacketHeader {
  explicit ThroughRead(PacketHeader& inner) : inner(inner) {}
  ZTResult write(ZTMemWriter& writer) const override { return inner.write(writer); }
  ZTResult read(ZTMemReader& reader) override { return inner.read(reader); }
  ZTResult clone(std::shared_ptr<PacketHeader>&) const override { return ZTError::eNoMemory; }
  PacketHeader& inner;
};

struct Outcome {
  int32_t popCode, peekCode;
  Bytes popped, peeked;
  uint32_t windowLeft;
  size_t headersLeft;
  bool operator==(const Outcome&) const = default;
};

// Bytes in the window, or as one pushed header's bytes (in place, then moved to the heap).
comm::stack::StackPacketPtr holding(const Bytes& bytes, bool stacked, bool spilled) {
  struct RawHeader : PacketHeader {
    ZTResult write(ZTMemWriter& w) const override { return w.writeBytes(bytes.data(), static_cast<uint32_t>(bytes.size())); }
    ZTResult read(ZTMemReader&) override { return ZTError::eUnexpected; }
    ZTResult clone(std::shared_ptr<PacketHeader>&) const override { return ZTError::eNoMemory; }
    Bytes bytes;
  } raw;
  raw.bytes = bytes;
  comm::stack::StackPacketPtr packet;
  comm::stack::makePacket(commtest::block(stacked ? Bytes{0x55} : bytes), commtest::block({9}), packet);
  if (spilled) fillRoom(*packet);
  if (stacked) packet->pushHeader(raw);
  return packet;
}

void noteRest(const comm::stack::StackPacket& packet, Outcome& out) {
  out.windowLeft = packet.window().remaining();
  out.headersLeft = packet.headerCount();
}

Outcome readBack(const PacketHeader& header, const Bytes& bytes, bool stacked, bool spilled, bool fast) {
  const comm::stack::StackPacketPtr packet = holding(bytes, stacked, spilled);
  std::shared_ptr<PacketHeader> peekParser, popParser;
  header.clone(peekParser);
  header.clone(popParser);
  ThroughRead slowPeek(*peekParser), slowPop(*popParser);
  Outcome out;
  out.peekCode = packet->peekHeader(fast ? *peekParser : slowPeek).getCode();
  out.popCode = packet->popHeader(fast ? *popParser : slowPop).getCode();
  out.peeked = written(*peekParser);
  out.popped = written(*popParser);
  noteRest(*packet, out);
  return out;
}

// The same through the typed reads, with parsers of the header's own type.
template <class Header>
Outcome typedReadBack(const Header& header, const Bytes& bytes, bool stacked, bool spilled) {
  const comm::stack::StackPacketPtr packet = holding(bytes, stacked, spilled);
  Header peekParser(header), popParser(header);
  Outcome out;
  out.peekCode = packet->peekFixed(peekParser).getCode();
  out.popCode = packet->popFixed(popParser).getCode();
  out.peeked = written(peekParser);
  out.popped = written(popParser);
  noteRest(*packet, out);
  return out;
}

// Calls `check(bytes, stacked, spilled)` for a header's exact bytes, one more, one fewer and
// none, in the window and as a pushed header (in place, then on the heap).
template <class Check>
void forEachPlacement(const Bytes& exact, Check&& check) {
  Bytes longer = exact;
  longer.push_back(0xEE);
  const Bytes shorter(exact.begin(), exact.end() - 1);
  for (const Bytes& bytes : {exact, longer, shorter, Bytes{}}) {
    for (int where = 0; where < 3; ++where) {
      const bool stacked = where > 0, spilled = where == 2;
      if (stacked && bytes.empty()) continue;
      SCOPED_TRACE(testing::Message() << "header of " << exact.size() << " bytes, given " << bytes.size()
                                      << (stacked ? spilled ? ", stacked on the heap" : ", stacked" : ", in the window"));
      check(bytes, stacked, spilled);
    }
  }
}

// A header read in place answers exactly as its read() does, whatever it finds.
TEST(HeaderBytesTest, FixedReadsAnswerAsTheirReaderDoes) {
  for (const auto& header : fixedHeaders()) {
    forEachPlacement(written(*header), [&](const Bytes& bytes, bool stacked, bool spilled) {
      EXPECT_TRUE(readBack(*header, bytes, stacked, spilled, true) == readBack(*header, bytes, stacked, spilled, false));
    });
  }
}

// The typed reads answer as the untyped slow reads do, whatever they find and wherever.
TEST(HeaderBytesTest, TypedReadsAnswerAsTheReaderDoes) {
  forEachTyped([](const auto& header) {
    forEachPlacement(written(header), [&](const Bytes& bytes, bool stacked, bool spilled) {
      EXPECT_TRUE(typedReadBack(header, bytes, stacked, spilled) == readBack(header, bytes, stacked, spilled, false));
    });
  });
}

}  // namespace
