#include "capture/image/ZTColorInfo.h"

#include <bit>
#include <cstring>
#include <new>

#include "capture/image/ZTPlatformUtils.h"
#include "runtime/core/ZTLog.h"

namespace {

uint32_t trailingZeros(uint32_t mask) { return mask == 0 ? 0 : static_cast<uint32_t>(std::countr_zero(mask)); }

// The fixed 256-colour palette as red, green, blue bytes.
std::array<uint32_t, 256> fixedPalette() {
  static const uint32_t head[20] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080,
                                    0xC0C0C0, 0xC0DCC0, 0xA6CAF0, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00,
                                    0xFF00FF, 0x00FFFF, 0xEBEBEB, 0xE0E0E0, 0xD6D6D6, 0xC0C0C0};
  static const uint32_t tail[20] = {0xE08000, 0x008000, 0x00C000, 0x20C000, 0x40C000, 0x60C000, 0x80C000,
                                    0xA0C000, 0xC0C000, 0xE0C000, 0xFFFBF0, 0xA0A0A4, 0x808080, 0xFF0000,
                                    0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  uint8_t bytes[768];
  auto put = [&bytes](int32_t i, uint32_t rgb) {
    bytes[i * 3] = static_cast<uint8_t>(rgb >> 16);
    bytes[i * 3 + 1] = static_cast<uint8_t>(rgb >> 8);
    bytes[i * 3 + 2] = static_cast<uint8_t>(rgb);
  };
  for (int32_t i = 0; i < 20; ++i) put(i, head[i]);
  for (uint32_t r = 0; r < 6; ++r) {
    for (uint32_t g = 0; g < 6; ++g) {
      for (uint32_t b = 0; b < 6; ++b) put(20 + 36 * r + 6 * g + b, (r * 0x33 << 16) | (g * 0x33 << 8) | b * 0x33);
    }
  }
  for (int32_t i = 0; i < 20; ++i) put(236 + i, tail[i]);
  std::array<uint32_t, 256> table{};
  for (int32_t i = 0; i < 256; ++i) {
    table[i] = (uint32_t{bytes[i * 3]} << 16) | (uint32_t{bytes[i * 3 + 1]} << 8) | bytes[i * 3 + 2];
  }
  return table;
}

}  // namespace

ZTColorInfo::ZTColorInfo(int32_t bits) : bitsPerPixel(static_cast<uint8_t>(bits)) {}

ZTColorInfo::ZTColorInfo(int32_t bits, uint32_t red, uint32_t green, uint32_t blue, uint32_t combined)
    : bitsPerPixel(static_cast<uint8_t>(bits)) {
  if (bits < 24) {
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"ZTColorInfo() masks: [0x%8X][0x%8X][0x%8X]", red, green, blue);
  }
  redMask = red;
  greenMask = green;
  blueMask = blue;
  combinedMask = combined ? combined : (red | green | blue);
  computeShiftsAndTables();
}

std::vector<uint32_t> ZTColorInfo::channelTable(uint32_t n, uint32_t position) {
  std::vector<uint32_t> table(n + 1);
  const float step = 255.0f / static_cast<float>(n);
  float s = 0.0f;
  for (uint32_t i = 0; i < n; ++i) {
    table[i] = static_cast<uint32_t>(s) << position;
    s += step;
  }
  table[n] = 255u << position;
  return table;
}

void ZTColorInfo::computeShiftsAndTables() {
  if (bitsPerPixel > 8) {
    redShift = trailingZeros(redMask);
    greenShift = trailingZeros(greenMask);
    blueShift = trailingZeros(blueMask);
  } else {
    redShift = greenShift = blueShift = 0;
  }
  redTable.clear();
  greenTable.clear();
  blueTable.clear();
  // Masks from outside input may reach past the pixel: such a channel would ask for a table of up
  // to 2^32 entries, so only masks inside the pixel's 16 bits get tables.
  const bool inside = ((redMask | greenMask | blueMask) & ~0xFFFFu) == 0;
  if ((bitsPerPixel == 15 || bitsPerPixel == 16) && redMask && greenMask && blueMask && inside) {
    redTable = channelTable(redMask >> redShift, 16);
    greenTable = channelTable(greenMask >> greenShift, 8);
    blueTable = channelTable(blueMask >> blueShift, 0);
  }
}

ZTResult ZTColorInfo::initialize(int32_t bits) {
  switch (bits) {
    case 1:
    case 4:
    case 8:
      significantDepth = bits;
      combinedMask = (1u << bits) - 1;
      break;
    case 16:
      redMask = 0xF800;
      greenMask = 0x07E0;
      blueMask = 0x001F;
      combinedMask = 0xFFFF;
      significantDepth = 16;
      break;
    case 24:
    case 32:
      redMask = 0xFF0000;
      greenMask = 0x00FF00;
      blueMask = 0x0000FF;
      combinedMask = 0xFFFFFF;
      significantDepth = bits;
      break;
    default:
      return ZTResult(ZTError::eBadParameter, u"%s -- unsupported BPP[%d]", u"ZTColorInfo::initialize()", bits);
  }
  bitsPerPixel = static_cast<uint8_t>(bits);
  computeShiftsAndTables();
  if (bits == 4 || bits == 8) {
    // A display without a palette leaves the table as it was.
    ZTPlatformUtils::getSystemColorTable(colorTable.data(), sizeof(colorTable));
  }
  return ZTError::eNoError;
}

ZTResult ZTColorInfo::setMasks(uint32_t red, uint32_t green, uint32_t blue, uint32_t combined) {
  redMask = red;
  greenMask = green;
  blueMask = blue;
  combinedMask = combined ? combined : (red | green | blue);
  computeShiftsAndTables();
  return ZTError::eNoError;
}

ZTResult ZTColorInfo::setColorTable(const uint32_t* entries, int32_t count) {
  if (!entries || count < 1 || count > 256) {
    return ZTResult(ZTError::eBadParameter, u"ZTColorInfo::setColorTable() bad parameter [%p %d]",
                    static_cast<const void*>(entries), count);
  }
  std::memcpy(colorTable.data(), entries, static_cast<size_t>(count) * 4);
  return ZTError::eNoError;
}

bool ZTColorInfo::colorTableEquals(const ZTColorInfo* other) const {
  return other && other->colorTable == colorTable;
}

std::shared_ptr<ZTColorInfo> ZTColorInfo::create16ColorPalette() {
  static const uint32_t entries[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                       0x008080, 0x808080, 0xC0C0C0, 0xFF0000, 0x00FF00, 0xFFFF00,
                                       0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  auto info = std::make_shared<ZTColorInfo>(8);
  info->significantDepth = 8;
  info->combinedMask = 255;
  info->setColorTable(entries, 16);
  return info;
}

std::shared_ptr<ZTColorInfo> ZTColorInfo::create256ColorPalette() {
  static const std::array<uint32_t, 256> table = fixedPalette();
  auto info = std::make_shared<ZTColorInfo>(8);
  info->significantDepth = 8;
  info->combinedMask = 255;
  info->colorTable = table;
  return info;
}

ZTResult ZTColorInfoWin32::create(std::shared_ptr<ZTColorInfo>& out) {
  out.reset(new (std::nothrow) ZTColorInfoWin32());
  return out ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNoMemory);
}

ZTResult ZTColorInfoWin32::initializeFromDisplay() {
  const ZTPlatformUtils::DisplayFormat f = ZTPlatformUtils::getDisplayFormat();
  const int32_t bits = f.bitsPerPixel < 8 ? 8 : f.bitsPerPixel;
  bitsPerPixel = static_cast<uint8_t>(bits);
  if (bits <= 8) {
    significantDepth = bits;
    combinedMask = (1u << bits) - 1;
  } else {
    redMask = f.redMask;
    greenMask = f.greenMask;
    blueMask = f.blueMask;
    combinedMask = redMask | greenMask | blueMask;
    significantDepth = std::popcount(combinedMask);
  }
  computeShiftsAndTables();
  if (bits <= 8) ZTPlatformUtils::getSystemColorTable(colorTable.data(), sizeof(colorTable));
  return ZTError::eNoError;
}
