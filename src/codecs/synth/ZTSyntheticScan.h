// The synthetic-colour scans of the MPC codec, one per pixel layout: colours of horizontal runs
// that persist over rows and stand out from their neighbours (ZTRunAnalysis), plus black (0) and
// white (the masks together), which are always in the result. Row values: 16-bit pixels ANDed
// with the masks; 24-bit pixels as three bytes, first byte lowest; 32-bit pixels ANDed with the
// masks. False (with only black and white added) when the work arrays cannot be had.
#pragma once

#include <cstdint>
#include <unordered_set>

#include "codecs/synth/ZTRunAnalysis.h"

// Colours hashed by the exclusive or of their four bytes: screen colours differ in every channel.
struct ZTColourFoldHash {
  size_t operator()(uint32_t c) const { return (c ^ (c >> 8) ^ (c >> 16) ^ (c >> 24)) & 0xff; }
};
// The byte fold has only 256 values: a frame's synthetic colours number thousands, so their set
// spreads them with a multiplicative hash instead.
struct ZTColourSpreadHash {
  size_t operator()(uint32_t c) const { return static_cast<size_t>((static_cast<uint64_t>(c) * 0x9E3779B97F4A7C15ull) >> 32); }
};
using ZTSyntheticColourSet = std::unordered_set<uint32_t, ZTColourSpreadHash>;

bool ztSyntheticScan(uint32_t bitsPerPixel, uint32_t width, uint32_t height, const uint8_t* rows, uint32_t stride,
                     const ZTRunAnalysis::Channels& channels, ZTSyntheticColourSet& colours);
