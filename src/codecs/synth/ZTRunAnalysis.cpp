/*
 * Scans the image with two row buffers and reports every finished run to the listener. Runs form a
 * chain through length_, indexed by start column: start plus length is the next run. One pair of
 * arrays serves both rows, so a run of the previous row must be judged before newRun() overwrites
 * its entry, and judging looks only to the right, where the old entries still stand.
 */
#include "codecs/synth/ZTRunAnalysis.h"

#include <cstdlib>
#include <new>

ZTRunAnalysis::ZTRunAnalysis(uint32_t width, uint32_t height, const Channels& channels, uint32_t threshold,
                             Listener& listener)
    : width_(width), height_(height), channels_(channels), threshold_(threshold), listener_(listener) {}

uint32_t ZTRunAnalysis::thresholdFor(uint32_t greenMask) {
  // Zero is caught first because __builtin_ctz(0) is undefined. 0x00ff00 shifts down to 255 and
  // gives 8; 0x07e0 gives 63 and so 3.
  if (greenMask == 0) return 3;
  return (greenMask >> __builtin_ctz(greenMask)) == 255 ? 8 : 3;
}

bool ZTRunAnalysis::similar(uint32_t a, uint32_t b) const {
  for (int c = 0; c < 3; ++c) {
    const int32_t d = static_cast<int32_t>((a & channels_.masks[c]) >> channels_.shifts[c]) -
                      static_cast<int32_t>((b & channels_.masks[c]) >> channels_.shifts[c]);
    if (static_cast<uint32_t>(std::abs(d)) >= threshold_) return false;
  }
  return true;
}

void ZTRunAnalysis::evaluate(uint32_t start, uint32_t r, const uint32_t* reference, const uint32_t* below) {
  const uint32_t len = length_[start];
  const uint32_t colour = reference[start];
  // Length 5 over one row is 5, small; length 3 over two rows is 6 and is judged further.
  if (static_cast<uint64_t>(len) * (r - birth_[start]) < 6) {
    listener_.small(colour);
    return;
  }
  bool smooth = false;
  for (uint32_t col = start + len; col < width_; col += length_[col]) {
    // Neighbouring runs can share a colour: when red at 4..8 widens to 0..12, the old run goes on
    // between two new ones. Those are skipped to reach a real neighbour.
    if (reference[col] != colour) {
      smooth = similar(reference[col], colour);
      break;
    }
  }
  if (!smooth && below) smooth = similar(*below, colour);
  if (smooth) {
    listener_.smooth(colour);
  } else {
    listener_.keep(colour);
  }
}

// The runs of the previous row that end at or before x, for a segment of colour c ending at x:
// one of the same colour goes on into this row, any other ends here.
void ZTRunAnalysis::endRunsUpTo(uint32_t x, uint32_t c, uint32_t r, uint32_t& s, uint32_t& run) {
  while (run < width_ && run + length_[run] <= x) {
    const uint32_t next = run + length_[run];
    if (prev_[run] == c) {
      if (s < run) newRun(s, run, r);
      s = next;
    } else {
      evaluate(run, r, prev_.data(), &c);
    }
    run = next;
  }
}

bool ZTRunAnalysis::run(RowLoader loader, void* context) {
  if (width_ == 0 || height_ == 0) return true;
  try {
    length_.assign(width_ + 1, 0);
    birth_.assign(width_, 0);
    prev_.assign(width_, 0);
    cur_.assign(width_, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  length_[width_] = width_;
  loader(context, 0, cur_.data());
  for (uint32_t x = 0; x < width_;) {
    uint32_t end = x + 1;
    while (end < width_ && cur_[end] == cur_[x]) ++end;
    newRun(x, end, 0);
    x = end;
  }
  for (uint32_t r = 1; r < height_; ++r) {
    prev_.swap(cur_);
    loader(context, r, cur_.data());
    uint32_t c = cur_[0], s = 0, run = 0;
    for (uint32_t x = 1; x < width_; ++x) {
      const uint32_t next = cur_[x];
      if (next == c) continue;
      endRunsUpTo(x, c, r, s, run);
      // A run reaching past x has changed shape and ends even if its colour matches c; the colour
      // below it is then taken from the next segment.
      if (run < x) {  // straddles x
        const uint32_t below = prev_[run] == c ? next : c;
        const uint32_t after = run + length_[run];
        evaluate(run, r, prev_.data(), &below);
        run = after;
      }
      if (s < x) newRun(s, x, r);
      s = x;
      c = next;
    }
    endRunsUpTo(width_, c, r, s, run);
    if (s < width_) newRun(s, width_, r);
  }
  // Runs still alive end with the image; nothing lies below them, so only the right neighbour can
  // make them smooth.
  for (uint32_t x = 0; x < width_; x += length_[x]) evaluate(x, height_, cur_.data(), nullptr);
  return true;
}
