// ZTRunAnalysis: the walk that finds synthetic colours, shared by the MPC synthetic-colour scan and
// the SMPC tile classification. Rows are partitioned into runs of one colour, followed down the
// image: a run stands for a rectangle from its birth row on. When a run ends (its colour changes
// shape or the image ends) it is judged:
//   - its area (length x rows) is below 6: small;
//   - the first run to its right in the last row it covered, of another colour, is similar, or
//     else the colour below it is similar: smooth (part of a gradient, not a flat colour);
//   - otherwise: kept, a synthetic colour.
// Similar: every channel differs by less than the threshold. One pass; work per row follows the
// number of runs in it and in the row above.
#pragma once

#include <cstdint>
#include <vector>

class ZTRunAnalysis {
 public:
  class Listener {
   public:
    virtual ~Listener() = default;
    virtual void small(uint32_t colour) = 0;
    virtual void smooth(uint32_t colour) = 0;
    virtual void keep(uint32_t colour) = 0;
  };
  // Fills `out` with the width values of row y.
  using RowLoader = void (*)(void* context, uint32_t y, uint32_t* out);

  struct Channels {
    uint32_t masks[3];
    uint32_t shifts[3];
  };

  ZTRunAnalysis(uint32_t width, uint32_t height, const Channels& channels, uint32_t threshold, Listener& listener);

  // False when its two position arrays cannot be had.
  bool run(RowLoader loader, void* context);

  // 8 when the green channel has 8 bits, else 3.
  static uint32_t thresholdFor(uint32_t greenMask);

 private:
  bool similar(uint32_t a, uint32_t b) const;
  void newRun(uint32_t start, uint32_t end, uint32_t row) {
    length_[start] = end - start;
    birth_[start] = row;
  }
  void evaluate(uint32_t start, uint32_t r, const uint32_t* reference, const uint32_t* below);
  void endRunsUpTo(uint32_t x, uint32_t c, uint32_t r, uint32_t& s, uint32_t& run);

  uint32_t width_;
  uint32_t height_;
  Channels channels_;
  uint32_t threshold_;
  Listener& listener_;
  std::vector<uint32_t> length_;
  std::vector<uint32_t> birth_;
  std::vector<uint32_t> prev_;
  std::vector<uint32_t> cur_;
};
