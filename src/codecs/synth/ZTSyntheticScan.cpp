/*
 * Gathers the synthetic colours of an image by feeding its rows to ZTRunAnalysis, then flattens
 * such a set into tables for fast membership tests. assign() fills the hash table, both filters
 * and the short list in one pass, and spreadFew() afterwards derives the slotted table from that
 * list. Colour 0 is kept apart in hasZero_, because 0 marks a free slot.
 */
#include "codecs/synth/ZTSyntheticScan.h"

#include <cstring>
#include <new>

namespace {

struct Rows {
  uint32_t bits;
  uint32_t width;
  const uint8_t* rows;
  uint32_t stride;
  uint32_t mask;
};

void loadScanRow(void* context, uint32_t y, uint32_t* out) {
  const auto& r = *static_cast<const Rows*>(context);
  const uint8_t* row = r.rows + static_cast<size_t>(y) * r.stride;
  for (uint32_t x = 0; x < r.width; ++x) {
    uint32_t v = 0;
    if (r.bits == 24) {
      v = row[x * 3] | static_cast<uint32_t>(row[x * 3 + 1]) << 8 | static_cast<uint32_t>(row[x * 3 + 2]) << 16;
    } else if (r.bits == 32) {
      std::memcpy(&v, row + x * 4, 4);
      v &= r.mask;
    } else {
      uint16_t p;
      std::memcpy(&p, row + x * 2, 2);
      v = p & r.mask;
    }
    out[x] = v;
  }
}

class SetListener : public ZTRunAnalysis::Listener {
 public:
  explicit SetListener(ZTSyntheticColourSet& colours) : colours_(colours) {}
  void small(uint32_t) override {}
  void smooth(uint32_t) override {}
  // One kept run is enough: small or smooth runs of the same colour elsewhere do not take it out
  // again.
  void keep(uint32_t colour) override { colours_.insert(colour); }

 private:
  ZTSyntheticColourSet& colours_;
};

}  // namespace

bool ztSyntheticScan(uint32_t bitsPerPixel, uint32_t width, uint32_t height, const uint8_t* rows, uint32_t stride,
                     const ZTRunAnalysis::Channels& channels, ZTSyntheticColourSet& colours) {
  const uint32_t mask = channels.masks[0] | channels.masks[1] | channels.masks[2];
  // Inserted before the early return, so an empty image yields them too. Colours already in the
  // set stay.
  colours.insert(0);
  colours.insert(mask);
  if (width == 0 || height == 0 || !rows) return true;
  Rows source{bitsPerPixel, width, rows, stride, mask};
  SetListener listener(colours);
  ZTRunAnalysis analysis(width, height, channels, ZTRunAnalysis::thresholdFor(channels.masks[1]), listener);
  return analysis.run(loadScanRow, &source);
}

bool ZTSyntheticColourTable::assign(const ZTSyntheticColourSet& set) {
  // At least 16 slots; 100 colours need 200 and get 256, with a shift of 24.
  int bits = 4;
  while ((size_t{1} << bits) < set.size() * 2) ++bits;
  try {
    slots_.assign(size_t{1} << bits, 0);
    filter_.assign(kFilterWords, 0);
  } catch (const std::bad_alloc&) {
    // One free slot with mask 0 remains, so contains() still has a slot to stop at and answers
    // false.
    slots_.assign(1, 0);
    filter_.clear();
    mask_ = 0, shift_ = 31, hasZero_ = false, fewCount_ = 0, slotCount_ = 0;
    return false;
  }
  mask_ = static_cast<uint32_t>((size_t{1} << bits) - 1);
  shift_ = 32 - bits;
  hasZero_ = false;
  fewCount_ = 0;
  std::memset(bloom_, 0, sizeof(bloom_));
  for (uint32_t colour : set) {
    if (colour == 0) {
      hasZero_ = true;
      continue;
    }
    // The count runs on past kFew, which is how view() knows to withhold the incomplete list.
    if (fewCount_ < kFew) few_[fewCount_] = colour;
    filter_[filterBit(colour) / 32] |= 1u << (filterBit(colour) % 32);
    uint32_t bits[3];
    bloomBits(colour, bits);
    // Each hash has its own 32 words: bit 70 of the second filter is bit 6 of word 32 + 2 = 34.
    for (uint32_t f = 0; f < 3; ++f) bloom_[f * kBloomWords + bits[f] / 32] |= 1u << (bits[f] % 32);
    ++fewCount_;
    uint32_t i = slot(colour);
    while (slots_[i] != 0) i = (i + 1) & mask_;
    slots_[i] = colour;
  }
  spreadFew();
  return true;
}

// Screen colours differ in most bits, so some pair of shifts (a shift of 32 is no term) mostly
// gives up to nine colours slots of their own among 16, else among 32.
void ZTSyntheticColourTable::spreadFew() {
  slotCount_ = 0;
  if (fewCount_ > kFew) return;
  uint32_t list[kFew + 1];
  uint32_t count = 0;
  for (; count < fewCount_; ++count) list[count] = few_[count];
  if (hasZero_) list[count++] = 0;
  if (count == 0) return;
  for (uint32_t slots = 16; slots <= 32; slots *= 2) {
    for (uint32_t a = 0; a < 32; ++a) {
      for (uint32_t b = a + 1; b <= 32; ++b) {
        const uint32_t shifts[2] = {a, b};
        uint32_t used = 0;
        uint32_t i = 0;
        for (; i < count; ++i) {
          const uint32_t at = slotOf(list[i], shifts, slots);
          // Two colours in one slot rule this pair of shifts out. What was written to slotted_ is
          // overwritten by the next try, or stays hidden while slotCount_ is 0.
          if ((used >> at) & 1) break;
          used |= 1u << at;
          slotted_[at] = list[i];
        }
        if (i < count) continue;
        for (uint32_t at = 0; at < 32; ++at) {
          // Filling with list[0] cannot cause a false match, since that colour itself maps to
          // another slot. With 16 slots the upper half repeats the lower, slot 20 being slot 4,
          // which this ascending loop has already filled.
          if (!((used >> at) & 1)) slotted_[at] = at < slots ? list[0] : slotted_[at % slots];
        }
        slotShifts_[0] = a, slotShifts_[1] = b, slotCount_ = slots;
        return;
      }
    }
  }
}
