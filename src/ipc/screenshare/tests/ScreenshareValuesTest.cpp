// The record images and values of the screen-sharing and chat bindings, byte for byte: each
// field at its offset, the gaps and the image references zero, every other length refused.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ipc/core/RpcComContainerTranslators.h"
#include "ipc/screenshare/ScreenshareIpcValues.h"
#include "ipc/screenshare/tests/ScreenshareFakes.h"

namespace {

std::vector<uint8_t> bytesOf(const IpcBstr& b) {
  const auto* p = reinterpret_cast<const uint8_t*>(b.get());
  return std::vector<uint8_t>(p, p + pal::sysStringByteLen(b.get()));
}

// Little-endian 32-bit values, then a byte vector of them.
std::vector<uint8_t> le(std::initializer_list<uint32_t> values) {
  std::vector<uint8_t> out;
  for (const uint32_t v : values) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  return out;
}

void makeBytes(IpcBstr& b, size_t length) {
  std::vector<uint8_t> zeros(length, 0);
  ASSERT_FALSE(RpcComTranslators::toBstrBuffer(zeros.data(), static_cast<uint32_t>(length), b.out()).isError());
}

TEST(ScreenshareRecordImage, ARectangleIsItsFourCoordinatesInOrder) {
  IpcBstr b;
  ASSERT_FALSE(ipcRectToBstr(ZTRect{10, -20, 110, 0x01020304}, b.out()).isError());
  EXPECT_EQ(bytesOf(b), le({10, static_cast<uint32_t>(-20), 110, 0x01020304}));
  ZTRect back;
  ASSERT_FALSE(ipcRectFromBstr(b.get(), back).isError());
  EXPECT_EQ(back, (ZTRect{10, -20, 110, 0x01020304}));
}

TEST(ScreenshareRecordImage, ASizeIsWidthThenHeight) {
  IpcBstr b;
  ASSERT_FALSE(ipcSizeToBstr(ZTSize{200, 150}, b.out()).isError());
  EXPECT_EQ(bytesOf(b), le({200, 150}));
  ZTSize back;
  ASSERT_FALSE(ipcSizeFromBstr(b.get(), back).isError());
  EXPECT_EQ(back, (ZTSize{200, 150}));
}

TEST(ScreenshareRecordImage, AnInputEventHasEachFieldAtItsOffsetAndZerosBetween) {
  ZTInputEvent e;
  e._eventType = ZTInputEvent::eMouse;
  e.keyFlags = 0x11223344;
  e.keyCode = 0xA1B2;
  e.mouseFlags = 0x55667788;
  e.x = -5;
  e.y = 1234;
  e.wheelDelta = -120;
  e.participantId = 0x0BADBEEF;
  e.annotationCommand = 0xC1;
  e.annotationData = 0xD2;
  IpcBstr b;
  ASSERT_FALSE(ipcInputEventToBstr(e, b.out()).isError());
  const std::vector<uint8_t> expected = {
      0x03, 0x00, 0x00, 0x00, 0x44, 0x33, 0x22, 0x11, 0xB2, 0xA1, 0x00, 0x00,  // type, key flags, code, gap
      0x88, 0x77, 0x66, 0x55, 0xFB, 0xFF, 0xFF, 0xFF, 0xD2, 0x04, 0x00, 0x00,  // mouse flags, x, y
      0x88, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                          // wheel, gap
      0xEF, 0xBE, 0xAD, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // participant, 36, 40
      0xC1, 0xD2, 0x00, 0x00};                                                 // annotation, gap
  EXPECT_EQ(bytesOf(b), expected);
  ZTInputEvent back;
  ASSERT_FALSE(ipcInputEventFromBstr(b.get(), back).isError());
  EXPECT_EQ(back, e);
}

TEST(ScreenshareRecordImage, AnyOtherLengthIsRefusedAs12505) {
  for (const size_t length : {0u, 7u, 9u, 15u, 17u, 47u, 49u}) {
    IpcBstr b;
    makeBytes(b, length);
    ZTRect r;
    ZTSize s;
    ZTInputEvent e;
    EXPECT_EQ(ipcRectFromBstr(b.get(), r).getCode(), ZTCCLError::eParamUnserializationFailed) << length;
    EXPECT_EQ(ipcSizeFromBstr(b.get(), s).getCode(), ZTCCLError::eParamUnserializationFailed) << length;
    EXPECT_EQ(ipcInputEventFromBstr(b.get(), e).getCode(), ZTCCLError::eParamUnserializationFailed) << length;
  }
  for (const size_t length : {1u, 59u, 61u, 121u}) {
    IpcBstr b;
    makeBytes(b, length);
    ZTCloakList list;
    EXPECT_EQ(ipcCloaksFromBstr(b.get(), list).getCode(), ZTCCLError::eParamUnserializationFailed) << length;
  }
}

ZTCloakInfo cloak(int32_t base, uint32_t id, bool enabled) {
  ZTCloakInfo c;
  c.area = ZTRect{base, base + 1, base + 2, base + 3};
  c.desktopArea = ZTRect{base + 4, base + 5, base + 6, base + 7};
  c.cloakImage = sstest::smallPaletteImage();
  c.outputImage = sstest::smallPaletteImage();
  c.fillColor = 0x00FF8040u + id;
  c.id = id;
  c.enabled = enabled;
  return c;
}

TEST(ScreenshareRecordImage, ThreeCloaksAre180BytesInOrderWithoutTheirImages) {
  const ZTCloakList sent = {cloak(0, 1, true), cloak(100, 2, false), cloak(200, 3, true)};
  IpcBstr b;
  ASSERT_FALSE(ipcCloaksToBstr(sent, b.out()).isError());
  const std::vector<uint8_t> bytes = bytesOf(b);
  ASSERT_EQ(bytes.size(), 180u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const uint8_t* at = bytes.data() + 60 * i;
    const ZTCloakInfo& c = sent[i];
    EXPECT_EQ(std::vector<uint8_t>(at, at + 32),
              le({uint32_t(c.area.left), uint32_t(c.area.top), uint32_t(c.area.right), uint32_t(c.area.bottom),
                  uint32_t(c.desktopArea.left), uint32_t(c.desktopArea.top), uint32_t(c.desktopArea.right),
                  uint32_t(c.desktopArea.bottom)}));
    EXPECT_EQ(std::vector<uint8_t>(at + 32, at + 48), std::vector<uint8_t>(16, 0)) << "no reference crosses";
    EXPECT_EQ(std::vector<uint8_t>(at + 48, at + 60), le({c.fillColor, c.id, c.enabled ? 1u : 0u}));
  }
  ZTCloakList back;
  ASSERT_FALSE(ipcCloaksFromBstr(b.get(), back).isError());
  EXPECT_EQ(sstest::cloaks(back), u"3{[0 1 2 3] [4 5 6 7] 16744513 1 true none}"
                                  u"{[100 101 102 103] [104 105 106 107] 16744514 2 false none}"
                                  u"{[200 201 202 203] [204 205 206 207] 16744515 3 true none}");
}

TEST(ScreenshareRecordImage, AnEmptyCloakListIsNullAndNullIsAnEmptyList) {
  IpcBstr b;
  ASSERT_FALSE(ipcCloaksToBstr({}, b.out()).isError());
  EXPECT_EQ(b.get(), nullptr);
  ZTCloakList back = {cloak(0, 1, true)};
  ASSERT_FALSE(ipcCloaksFromBstr(nullptr, back).isError());
  EXPECT_TRUE(back.empty());
}

uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

TEST(ScreenshareRecordImage, AThumbnailOfEightBitsCrossesWithItsColourTable) {
  IpcBstr b;
  ASSERT_FALSE(ipcImageToBstr(sstest::smallPaletteImage(), b.out()).isError());
  const std::vector<uint8_t> bytes = bytesOf(b);
  ASSERT_GE(bytes.size(), 16u);
  EXPECT_EQ(be32(bytes, 0), 8u);
  EXPECT_EQ(be32(bytes, 4), 4u);
  EXPECT_EQ(be32(bytes, 8), 2u);
  const uint32_t table = be32(bytes, 12);
  ASSERT_EQ(bytes.size(), 16u + table + 8u) << "header, colour table, two rows of 4";
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 16 + 4, bytes.begin() + 16 + 8),
            (std::vector<uint8_t>{0x03, 0x02, 0x01, 0x00}))
      << "entry 1, blue first";
  EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 8, bytes.end()), (std::vector<uint8_t>{0, 1, 2, 3, 16, 17, 18, 19}));
  std::shared_ptr<ZTImage> back;
  ASSERT_FALSE(ipcImageFromBstr(b.get(), back).isError());
  ASSERT_TRUE(back && back->getColorInfo());
  EXPECT_EQ(back->getBitsPerPixel(), 8);
  EXPECT_TRUE(back->getColorInfo()->colorTableEquals(sstest::smallPaletteImage()->getColorInfo().get()));
  EXPECT_EQ(back->getScanLine(1)[3], 19);
}

TEST(ScreenshareRecordImage, AnImageWithoutColourTableCountsNoneAndNoImageIsNotWritten) {
  std::shared_ptr<ZTImage> bare;
  ASSERT_FALSE(ZTImageFactory::create(2, 1, 8, bare).isError());
  ASSERT_FALSE(bare->allocate().isError());
  IpcBstr b;
  ASSERT_FALSE(ipcImageToBstr(bare, b.out()).isError());
  EXPECT_EQ(be32(bytesOf(b), 12), 0u);
  IpcBstr none;
  EXPECT_EQ(ipcImageToBstr(nullptr, none.out()).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(none.get(), nullptr);
}

TEST(ScreenshareRecordImage, AnImageCutShortLeavesTheReceiversPointerAlone) {
  IpcBstr whole;
  ASSERT_FALSE(ipcImageToBstr(sstest::smallPaletteImage(), whole.out()).isError());
  std::vector<uint8_t> cut = bytesOf(whole);
  cut.pop_back();
  IpcBstr b;
  ASSERT_FALSE(RpcComTranslators::toBstrBuffer(cut.data(), static_cast<uint32_t>(cut.size()), b.out()).isError());
  const auto kept = sstest::smallPaletteImage();
  std::shared_ptr<ZTImage> image = kept;
  EXPECT_TRUE(ipcImageFromBstr(b.get(), image).isError());
  EXPECT_EQ(image, kept);
  EXPECT_TRUE(ipcImageFromBstr(nullptr, image).isError());
  EXPECT_EQ(image, kept);
}

TEST(ScreenshareRecordImage, AListOfRecordsKeepsItsOrderAndAnEmptyOneIsNull) {
  IpcSafeArrayHolder none;
  ASSERT_FALSE(RpcComContainerTranslators::containerVectorToSafeArray({}, none.out()).isError());
  EXPECT_EQ(none.get(), nullptr);
  std::vector<ZTContainer> back = {ZTContainer()};
  ASSERT_FALSE(RpcComContainerTranslators::safeArrayToContainerVector(nullptr, back).isError());
  EXPECT_TRUE(back.empty());
  std::vector<ZTContainer> lines;
  for (const char16_t* text : {u"b", u"a", u"c%d"}) lines.push_back(ChatMessage(text, 3, 9));
  IpcSafeArrayHolder array;
  ASSERT_FALSE(RpcComContainerTranslators::containerVectorToSafeArray(lines, array.out()).isError());
  ASSERT_FALSE(RpcComContainerTranslators::safeArrayToContainerVector(array.get(), back).isError());
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(ChatMessage(back[0]).content(), u"b");
  EXPECT_EQ(ChatMessage(back[1]).content(), u"a");
  EXPECT_EQ(ChatMessage(back[2]).content(), u"c%d");
}

}  // namespace
