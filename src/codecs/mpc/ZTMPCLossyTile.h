// Options of the lossy tile coders (ZTMPCTileCoder.h) beyond ZTMPCTileOption, for callers that
// reset their coder around every tile, as ZTCompressor24 does.
#pragma once

#include <cstdint>

namespace ZTMPCLossyOption {
// The coder has coded nothing since it was made or reset, and is reset before it codes again.
// A tile without synthetic pixels then takes its lossless part, which depends only on the tile's
// shape, key and format, from the ones this thread coded before; the coder's contexts are left
// as they were. Cleared by the tile it is set for.
inline constexpr uint32_t newModelEachTile = 0x80000000u;
}  // namespace ZTMPCLossyOption
