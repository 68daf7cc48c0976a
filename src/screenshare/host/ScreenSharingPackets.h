// The packets of the presenter's screen-sharing channel: the first byte is the type, integers are
// big-endian, there is no length field. The capture thread writes 200 to 205; 206 exists for
// presenters that change the viewer's codec options.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "runtime/core/ZTByteBuffer.h"
#include "runtime/core/ZTResult.h"

class ZTDisplayInfo;

namespace screenpackets {

inline constexpr uint8_t kDisplayInfo = 200;
inline constexpr uint8_t kTile = 201;
inline constexpr uint8_t kCursorPosition = 202;
inline constexpr uint8_t kCursorShape = 203;
inline constexpr uint8_t kRoundTripEcho = 204;
inline constexpr uint8_t kEpochReference = 205;
inline constexpr uint8_t kCompressionSettings = 206;

inline constexpr uint32_t kTileWidth = 96;
inline constexpr uint32_t kTileHeight = 64;
// Columns and rows travel as one byte each.
inline constexpr uint32_t kMaxTileIndex = 255;
inline constexpr uint32_t kSubstantialEpoch = 0xFFFFFFFF;

// Packet 200 for display record `display` under compression mode `mode`: modes 1 and 3 above 8
// bits per pixel announce 32-bit tiles; otherwise the display's palette (4 and 8 bits) or masks
// (16, 24, 32 bits). Monitor edges are clamped to the signed 16-bit range the reader takes; more
// than 255 monitors, or another depth, is refused.
ZTResult writeDisplayInfo(const ZTDisplayInfo& display, int32_t mode, uint32_t tileWidth, uint32_t tileHeight,
                          std::shared_ptr<ZTByteBuffer>& packet);

// Packet 201: column, row and the codec's output. A column or row past 255 is refused: it would
// wrap onto another tile's position.
ZTResult writeTile(uint32_t column, uint32_t row, const ZTMemBlock& codecOutput,
                   std::shared_ptr<ZTByteBuffer>& packet);

// Packet 202; x and y are clamped to the signed 16-bit range.
ZTResult writeCursorPosition(int32_t x, int32_t y, uint8_t flags, std::shared_ptr<ZTByteBuffer>& packet);

// Packet 203; an empty shape block is refused.
ZTResult writeCursorShape(const ZTMemBlock& shape, std::shared_ptr<ZTByteBuffer>& packet);

// Packet 204: participant id and last round-trip stamp, in ascending participant id.
ZTResult writeRoundTripEcho(const std::map<int32_t, int64_t>& stamps, std::shared_ptr<ZTByteBuffer>& packet);

// Packet 205: kSubstantialEpoch, or the number of the last substantial epoch.
ZTResult writeEpochReference(uint32_t reference, std::shared_ptr<ZTByteBuffer>& packet);

// Packet 206.
ZTResult writeCompressionSettings(uint32_t quality, bool useSubsampling, bool useHeaders,
                                  std::shared_ptr<ZTByteBuffer>& packet);

// The signed 16-bit value nearest to `value`.
int16_t clampToInt16(int32_t value);

}  // namespace screenpackets
