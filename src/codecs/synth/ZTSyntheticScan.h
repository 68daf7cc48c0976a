// The synthetic-colour scans of the MPC codec, one per pixel layout: colours of horizontal runs
// that persist over rows and stand out from their neighbours (ZTRunAnalysis), plus black (0) and
// white (the masks together), which are always in the result. Row values: 16-bit pixels ANDed
// with the masks; 24-bit pixels as three bytes, first byte lowest; 32-bit pixels ANDed with the
// masks. False (with only black and white added) when the work arrays cannot be had.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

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

// The set flattened for the per-pixel test of the lossy tile: open addressing in a power-of-two
// table at most half full, without the set's bucket division and node chase.
class ZTSyntheticColourTable {
 public:
  ZTSyntheticColourTable() { assign({}); }
  explicit ZTSyntheticColourTable(const ZTSyntheticColourSet& set) { assign(set); }
  // False when the table could not be had; it then holds nothing.
  bool assign(const ZTSyntheticColourSet& set);
  // A copy of the table's fields for hot loops: stores to pixel arrays cannot alias it.
  // Up to kFew colours other than 0 are also listed, for tests by comparison.
  static constexpr uint32_t kFew = 8;
  struct View {
    const uint32_t* slots;
    uint32_t mask;
    int shift;
    bool hasZero;
    const uint32_t* few;  // null when there are more
    uint32_t fewCount;
    // One bit per value of the hash's top 16 bits, set for every colour other than 0: a clear
    // bit answers "not in the table" without a probe.
    const uint32_t* filter;
    // For up to kBloomColours colours other than 0, three filters of 1,024 bits, one per hash of
    // bloomBits(), small enough for registers; null for larger sets.
    const uint32_t* bloom;
    // The few colours (and 0 when in the set) each alone at its slot of slotOf(); the other
    // slots repeat one of them, so a colour is in the set exactly when it equals its slot's.
    // Null when no pair of shifts spreads them over 16 or 32 slots.
    const uint32_t* slotted;
    uint32_t slotShifts[2];
    uint32_t slotCount;  // 16 or 32
    bool contains(uint32_t colour) const {
      if (colour == 0) return hasZero;  // 0 marks a free slot
      for (uint32_t i = ((colour * 0x9E3779B1u) >> shift) & mask;; i = (i + 1) & mask) {
        if (slots[i] == colour) return true;
        if (slots[i] == 0) return false;
      }
    }
  };
  static constexpr uint32_t kFilterWords = 65536 / 32;
  static uint32_t filterBit(uint32_t colour) { return (colour * 0x9E3779B1u) >> 16; }
  static constexpr uint32_t kBloomColours = 256, kBloomWords = 32;
  static constexpr uint32_t kBloomMultiplier = 0x85EBCA77u;
  static void bloomBits(uint32_t colour, uint32_t bits[3]) {
    const uint32_t hash = colour * 0x9E3779B1u;
    bits[0] = hash >> 22, bits[1] = (hash >> 12) & 1023, bits[2] = (colour * kBloomMultiplier) >> 22;
  }
  // The slot of a colour among `count` (16 or 32): two of its shifts exclusive-ored, the low bits.
  static uint32_t slotOf(uint32_t colour, const uint32_t shifts[2], uint32_t count) {
    const auto shifted = [colour](uint32_t by) { return by < 32 ? colour >> by : 0u; };
    return (shifted(shifts[0]) ^ shifted(shifts[1])) & (count - 1);
  }
  View view() const {
    const bool few = fewCount_ <= kFew;
    return {slots_.data(),
            mask_,
            shift_,
            hasZero_,
            few ? few_ : nullptr,
            fewCount_,
            filter_.empty() ? nullptr : filter_.data(),
            fewCount_ <= kBloomColours ? bloom_ : nullptr,
            slotCount_ ? slotted_ : nullptr,  // only a set of few colours is spread
            {slotShifts_[0], slotShifts_[1]},
            slotCount_};
  }
  bool contains(uint32_t colour) const { return view().contains(colour); }

 private:
  uint32_t slot(uint32_t colour) const { return ((colour * 0x9E3779B1u) >> shift_) & mask_; }
  void spreadFew();
  std::vector<uint32_t> slots_;
  std::vector<uint32_t> filter_;
  uint32_t mask_ = 0;
  int shift_ = 0;
  bool hasZero_ = false;
  uint32_t few_[kFew] = {};
  uint32_t bloom_[3 * kBloomWords] = {};
  uint32_t fewCount_ = 0;
  uint32_t slotted_[32] = {};
  uint32_t slotShifts_[2] = {};
  uint32_t slotCount_ = 0;
};

bool ztSyntheticScan(uint32_t bitsPerPixel, uint32_t width, uint32_t height, const uint8_t* rows, uint32_t stride,
                     const ZTRunAnalysis::Channels& channels, ZTSyntheticColourSet& colours);
