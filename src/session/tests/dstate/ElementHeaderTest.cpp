#include "session/dstate/ElementHeader.h"

#include <gtest/gtest.h>

#include "session/tests/base/RecordBytes.h"

namespace comm::session::mcast::dstate {
namespace {

using sessiontest::Bytes;
using sessiontest::readerOf;

TEST(ElementHeader, ReadsBothFormsAndRefusesOtherKindsAndShortHeaders) {
  const struct {
    Bytes bytes;
    ZTResultCode code;
    uint16_t version;
    uint32_t count;
  } cases[] = {
      {{0x00, 0x05, 0x00, 0x07}, ZTError::eNoError, 12, 7},
      {{0x00, 0x0D, 0x00, 0x05, 0x00, 0x07}, ZTError::eNoError, 13, 7},
      {{0x00, 0x0D, 0x00, 0x06, 0x00, 0x07}, ZTError::eBadProtocol, 13, 0},
      {{0x00, 0x06, 0x00, 0x07}, ZTError::eBadProtocol, 12, 0},
      {{0x00, 0x0D, 0x00, 0x05}, ZTError::eBadProtocol, 13, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "case of " << c.bytes.size() << " bytes, kind byte " << int(c.bytes[1]));
    ZTMemReader reader = readerOf(c.bytes);
    uint32_t count = 99;
    uint16_t version = 0;
    EXPECT_EQ(readElementHeader(reader, 5, count, version).getCode(), c.code);
    EXPECT_EQ(count, c.count);
    if (c.code == ZTError::eNoError) {
      EXPECT_EQ(version, c.version);
    }
  }
}

TEST(ElementHeader, WritesTheVersionOnlyFromThirteenOn) {
  for (uint16_t version : {uint16_t(12), uint16_t(13)}) {
    auto block = std::make_shared<ZTMemBlock>();
    ZTMemWriter writer(block);
    ASSERT_FALSE(writeElementHeader(writer, version, 5, 7).isError());
    const Bytes expected = version == 12 ? Bytes{0, 5, 0, 7} : Bytes{0, 13, 0, 5, 0, 7};
    EXPECT_EQ(Bytes(block->data(), block->data() + block->size()), expected);
  }
  auto block = std::make_shared<ZTMemBlock>();
  ZTMemWriter full(block, 0, 2);
  EXPECT_EQ(writeElementHeader(full, 13, 5, 7).getCode(), ZTError::eBadProtocol);
}

}  // namespace
}  // namespace comm::session::mcast::dstate
