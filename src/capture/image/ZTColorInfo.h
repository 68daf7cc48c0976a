// ZTColorInfo: the colour description of an image: channel masks and shifts above 8 bits per
// pixel, 8-bit intensity lookup tables at 15 and 16 bits, and a 256-entry colour table of
// 0x00RRGGBB values for palette depths. Shared by shared pointer between the images that use it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/core/ZTResult.h"

class ZTColorInfo {
 public:
  explicit ZTColorInfo(int32_t bitsPerPixel = 0);
  // A combined mask of 0 stands for the union of the three.
  ZTColorInfo(int32_t bitsPerPixel, uint32_t red, uint32_t green, uint32_t blue, uint32_t combined);
  virtual ~ZTColorInfo() = default;

  // 1, 4, 8, 16, 24 or 32; other values answer eBadParameter and change nothing.
  virtual ZTResult initialize(int32_t bitsPerPixel);
  // Reads the current display's format; does nothing in this class.
  virtual ZTResult initializeFromDisplay() { return ZTError::eNoError; }

  ZTResult setMasks(uint32_t red, uint32_t green, uint32_t blue, uint32_t combined);
  // 1 ... 256 entries, copied to the front of the table.
  ZTResult setColorTable(const uint32_t* entries, int32_t count);
  bool colorTableEquals(const ZTColorInfo* other) const;

  static std::shared_ptr<ZTColorInfo> create16ColorPalette();
  static std::shared_ptr<ZTColorInfo> create256ColorPalette();
  // The rule of the 15/16-bit lookup tables, for a channel of `n` + 1 values placed at `position`.
  static std::vector<uint32_t> channelTable(uint32_t n, uint32_t position);

  uint32_t redMask = 0, greenMask = 0, blueMask = 0, combinedMask = 0;
  uint32_t redShift = 0, greenShift = 0, blueShift = 0;
  uint8_t bitsPerPixel = 0;
  int32_t significantDepth = 0;
  std::vector<uint32_t> redTable, greenTable, blueTable;
  std::array<uint32_t, 256> colorTable{};

 protected:
  void computeShiftsAndTables();
};

// The display's colour description: `initializeFromDisplay` reads the current display's format
// (through ZTPlatformUtils) and, on palette displays, its palette.
class ZTColorInfoWin32 : public ZTColorInfo {
 public:
  static ZTResult create(std::shared_ptr<ZTColorInfo>& out);
  ZTResult initializeFromDisplay() override;
};
