/*
 * Pins the wire layout of the screen sharing packets byte by byte. The tests call a writer, check
 * its result code and then compare the produced buffer with a literal byte list. The first byte is
 * the packet type, 200 to 206, and multi-byte numbers go out high byte first, except palette
 * entries, which are little-endian. Input that a field cannot hold is either clamped or refused,
 * depending on the field, and a refusal must leave the output pointer null.
 */
#include "screenshare/host/ScreenSharingPackets.h"

#include <gtest/gtest.h>

#include <vector>

#include "capture/screen/ZTDisplayInfo.h"

using namespace screenpackets;

namespace {

// A null packet becomes an empty vector, so a missing packet shows up as a failed comparison and
// not as a crash.
std::vector<uint8_t> bytesOf(const std::shared_ptr<ZTByteBuffer>& packet) {
  if (!packet) return {};
  return std::vector<uint8_t>(packet->data(), packet->data() + packet->size());
}

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The screen starts at the origin and has no monitor list unless one is given, which makes the
// packet's rectangle count 0. Masks or palette entries are filled in by the test afterwards,
// through colorInfo.
ZTDisplayInfo display(int32_t width, int32_t height, uint8_t bits, std::vector<ZTRect> monitors = {}) {
  ZTDisplayInfo d;
  d.rect = {0, 0, width, height};
  d.bitsPerPixel = bits;
  d.monitors = std::move(monitors);
  d.colorInfo = std::make_shared<ZTColorInfo>(bits);
  return d;
}

// Header of a 200 without rectangles: type, width, height, count 0, mode, tile width and height.
std::vector<uint8_t> header(uint32_t w, uint32_t h, uint32_t mode) {
  // Of the zeros after the height, the first is the one-byte count and the next three are the high
  // bytes of the four-byte mode, so the mode's low byte lands at index 13. The result is 22 bytes
  // long. The bit depth at index 22 is left for the caller to append, with the masks behind it.
  // The tile size is fixed at 96 by 64, so this matches calls that pass kTileWidth and
  // kTileHeight.
  return {200, uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w), uint8_t(h >> 24), uint8_t(h >> 16),
          uint8_t(h >> 8), uint8_t(h), 0, 0, 0, 0, uint8_t(mode), 0, 0, 0, 96, 0, 0, 0, 64};
}

}  // namespace

TEST(DisplayInfoPacket, FourMonitorsOnSixteenBitsInModeOneAnnounceThirtyTwoBitMasks) {
  // The last rectangle has negative edges to show that coordinates are signed 16-bit values: -1
  // goes out as ff ff and -2 as ff fe.
  auto d = display(1024, 768, 16, {{0, 0, 512, 384}, {512, 0, 1024, 384}, {0, 384, 512, 768}, {-1, -2, 3, 4}});
  d.colorInfo->setMasks(0xf800, 0x7e0, 0x1f, 0);
  std::shared_ptr<ZTByteBuffer> packet;
  ASSERT_FALSE(writeDisplayInfo(d, 1, kTileWidth, kTileHeight, packet).isError());
  // 10 bytes of type, width, height and count, 4 rectangles of 8 bytes, 13 bytes of mode, tile
  // size and bit depth, and 4 masks of 4 bytes: 71 in total.
  ASSERT_EQ(packet->size(), 10u + 32 + 13 + 16);
  const std::vector<uint8_t> expected = {
      200, 0, 0, 4, 0, 0, 0, 3, 0, 4,                                            // type, 1024, 768, n
      0, 0, 0, 0, 2, 0, 1, 0x80, 2, 0, 0, 0, 4, 0, 1, 0x80,                      // two rectangles
      0, 0, 1, 0x80, 2, 0, 3, 0, 0xff, 0xff, 0xff, 0xfe, 0, 3, 0, 4,             // two more
      0, 0, 0, 1, 0, 0, 0, 96, 0, 0, 0, 64, 32,                                  // mode, tile, bits
      0, 0xff, 0, 0, 0, 0, 0xff, 0, 0, 0, 0, 0xff, 0, 0xff, 0xff, 0xff};        // masks
  EXPECT_EQ(bytesOf(packet), expected);
}

TEST(DisplayInfoPacket, ModeZeroKeepsTheDisplaysOwnMasks) {
  auto d = display(2, 1, 16);
  // The fourth mask is set to 0, yet the packet ends in 0x0000ffff, which equals the other three
  // combined: 0xf800 | 0x7e0 | 0x1f. Mode 1 above follows the same pattern with 0x00ffffff.
  d.colorInfo->setMasks(0xf800, 0x7e0, 0x1f, 0);
  std::shared_ptr<ZTByteBuffer> packet;
  ASSERT_FALSE(writeDisplayInfo(d, 0, kTileWidth, kTileHeight, packet).isError());
  EXPECT_EQ(bytesOf(packet),
            concat({header(2, 1, 0), {16, 0, 0, 0xf8, 0, 0, 0, 7, 0xe0, 0, 0, 0, 0x1f, 0, 0, 0xff, 0xff}}));
}

TEST(DisplayInfoPacket, PaletteDepthsCarryTheirTableLittleEndian) {
  for (uint8_t bits : {uint8_t(8), uint8_t(4)}) {
    SCOPED_TRACE(int(bits));
    auto d = display(100, 50, bits);
    d.colorInfo->colorTable[0] = 0x00112233;
    // The last valid index is 255 for 8 bits and 15 for 4 bits. Marking the first and the last
    // entry shows that the whole table is sent, not just its beginning.
    d.colorInfo->colorTable[(1u << bits) - 1] = 0x00AABBCC;
    // Mode 1 raises a 16-bit display to 32 bits, so it is included here to prove that a palette
    // display keeps its own depth.
    for (int32_t mode : {0, 1, 3}) {
      std::shared_ptr<ZTByteBuffer> packet;
      ASSERT_FALSE(writeDisplayInfo(d, mode, kTileWidth, kTileHeight, packet).isError());
      const auto bytes = bytesOf(packet);
      // Four bytes an entry: 256 entries make 1024 bytes and 16 entries make 64. The table starts
      // at offset 23, right after the bit depth.
      const size_t paletteBytes = bits == 8 ? 1024 : 64;
      ASSERT_EQ(bytes.size(), 23 + paletteBytes);
      EXPECT_EQ(bytes[13], mode);
      EXPECT_EQ(bytes[22], bits) << "a palette display is never announced as 32 bits";
      EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 23, bytes.begin() + 27), (std::vector<uint8_t>{0x33, 0x22, 0x11, 0}));
      EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 4, bytes.end()), (std::vector<uint8_t>{0xCC, 0xBB, 0xAA, 0}));
    }
  }
}

// An unsupported depth gives an error and no packet at all, so a caller never has a half-written
// buffer to send.
TEST(DisplayInfoPacket, OtherDepthsAreRefused) {
  for (uint8_t bits : {uint8_t(1), uint8_t(15), uint8_t(0)}) {
    auto d = display(10, 10, bits);
    std::shared_ptr<ZTByteBuffer> packet;
    ZTResult r = writeDisplayInfo(d, 0, kTileWidth, kTileHeight, packet);
    EXPECT_EQ(r.getCode(), ZTError::eUnexpected) << int(bits);
    EXPECT_NE(std::u16string(r.getMessage()).find(u"Invalid _bitsPerPixel"), std::u16string::npos);
    EXPECT_FALSE(packet);
  }
}

TEST(DisplayInfoPacket, MonitorEdgesBeyondSixteenBitsAreClampedAndTooManyMonitorsRefused) {
  // Rectangle edges have two bytes each and are clamped to the signed range: -40000 becomes -32768
  // (80 00), while 40000 and 70000 both become 32767 (7f ff). The display's own width has four
  // bytes and stays 40000.
  auto d = display(40000, 100, 32, {{-40000, 0, 40000, 70000}});
  std::shared_ptr<ZTByteBuffer> packet;
  ASSERT_FALSE(writeDisplayInfo(d, 3, kTileWidth, kTileHeight, packet).isError());
  const auto bytes = bytesOf(packet);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 10, bytes.begin() + 18),
            (std::vector<uint8_t>{0x80, 0x00, 0, 0, 0x7f, 0xff, 0x7f, 0xff}));
  EXPECT_EQ(bytes[1] << 24 | bytes[2] << 16 | bytes[3] << 8 | bytes[4], 40000) << "width has four bytes";

  // The monitor count is a single byte, so 255 is the largest list that fits and 256 would be
  // written as 0. The variable still holds the packet from the successful call, so the null check
  // below also proves that a refusal clears it.
  d.monitors.assign(256, ZTRect{0, 0, 1, 1});
  EXPECT_EQ(writeDisplayInfo(d, 3, kTileWidth, kTileHeight, packet).getCode(), ZTError::eBadParameter);
  EXPECT_FALSE(packet);
  d.monitors.resize(255);
  EXPECT_FALSE(writeDisplayInfo(d, 3, kTileWidth, kTileHeight, packet).isError());
}

// A tile is the type 201 (0xC9), one byte of column, one byte of row and then the codec's bytes as
// they are. No length field is written, so the payload runs to the end of the packet.
TEST(TilePacket, CarriesColumnRowAndCodecOutput) {
  const uint8_t codec[] = {0xDE, 0xAD, 0xBE, 0xEF};
  ZTMemBlock output(codec, 4);
  std::shared_ptr<ZTByteBuffer> packet;
  ASSERT_FALSE(writeTile(3, 10, output, packet).isError());
  EXPECT_EQ(bytesOf(packet), (std::vector<uint8_t>{0xC9, 3, 10, 0xDE, 0xAD, 0xBE, 0xEF}));
  ASSERT_FALSE(writeTile(255, 255, output, packet).isError());
  EXPECT_EQ(bytesOf(packet)[1], 255);
}

TEST(TilePacket, PositionsPastOneByteAreRefusedInsteadOfWrapping) {
  ZTMemBlock output(reinterpret_cast<const uint8_t*>("x"), 1);
  // Cut to one byte, column 256 would turn into 0 and 1000 into 232, and the tile would be drawn
  // at the wrong place. Each coordinate is tried alone and then both together.
  const std::pair<uint32_t, uint32_t> cases[] = {{256, 0}, {0, 256}, {1000, 1000}};
  for (auto [column, row] : cases) {
    std::shared_ptr<ZTByteBuffer> packet;
    EXPECT_EQ(writeTile(column, row, output, packet).getCode(), ZTError::eBadParameter) << column << "," << row;
    EXPECT_FALSE(packet);
  }
}

TEST(CursorPackets, PositionIsSixBytesWithSignedClampedCoordinates) {
  struct Case {
    int32_t x, y;
    std::vector<uint8_t> bytes;
  };
  // 288 is 0x0120 and goes out high byte first, and -5 is fffb in two's complement. Values beyond
  // 16 bits stop at 32767 and -32768 and do not wrap. The last byte is the flags argument.
  const Case cases[] = {
      {288, 64, {202, 0x01, 0x20, 0x00, 0x40, 1}},
      {-5, -1, {202, 0xff, 0xfb, 0xff, 0xff, 1}},
      {40000, -40000, {202, 0x7f, 0xff, 0x80, 0x00, 1}},
  };
  for (const auto& c : cases) {
    std::shared_ptr<ZTByteBuffer> packet;
    ASSERT_FALSE(writeCursorPosition(c.x, c.y, 1, packet).isError());
    EXPECT_EQ(bytesOf(packet), c.bytes) << c.x << "," << c.y;
  }
}

TEST(CursorPackets, ShapeCarriesItsLengthAndAnEmptyShapeIsRefused) {
  const uint8_t shape[] = {1, 2, 3};
  std::shared_ptr<ZTByteBuffer> packet;
  ASSERT_FALSE(writeCursorShape(ZTMemBlock(shape, 3), packet).isError());
  EXPECT_EQ(bytesOf(packet), (std::vector<uint8_t>{203, 0, 0, 0, 3, 1, 2, 3}));
  // The packet from the call above is still in the variable, so the refusal has to reset it. The
  // shape's length takes four bytes, ahead of the data.
  EXPECT_EQ(writeCursorShape(ZTMemBlock(), packet).getCode(), ZTError::eBadParameter);
  EXPECT_FALSE(packet);
}

TEST(SmallPackets, RoundTripEpochReferenceAndCompressionSettings) {
  std::shared_ptr<ZTByteBuffer> packet;
  // The entries are handed over as 9, 2, 7 and come out as 2, 7, 9, which makes the bytes
  // independent of the order given. An entry is a four-byte id and an eight-byte value, so three
  // of them and the type make 1 + 3 * 12 = 37 bytes. The value -1 fills its eight bytes with ff.
  ASSERT_FALSE(writeRoundTripEcho({{9, 0x0102030405060708}, {2, 5}, {7, -1}}, packet).isError());
  const std::vector<uint8_t> echo = {204, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 5,
                                     0, 0, 0, 7, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                     0, 0, 0, 9, 1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(bytesOf(packet), echo) << "37 bytes, ascending participant id";

  ASSERT_FALSE(writeEpochReference(kSubstantialEpoch, packet).isError());
  EXPECT_EQ(bytesOf(packet), (std::vector<uint8_t>{205, 0xff, 0xff, 0xff, 0xff}));
  ASSERT_FALSE(writeEpochReference(0x1234, packet).isError());
  EXPECT_EQ(bytesOf(packet), (std::vector<uint8_t>{205, 0, 0, 0x12, 0x34}));

  // The quality takes four bytes, and the two flags follow as one byte each in argument order, so
  // true, false ends in 1, 0. Different values are used so that a swap would be noticed.
  ASSERT_FALSE(writeCompressionSettings(75, true, false, packet).isError());
  EXPECT_EQ(bytesOf(packet), (std::vector<uint8_t>{206, 0, 0, 0, 75, 1, 0}));
}
