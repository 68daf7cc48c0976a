// The scan decoder's bit source: the scan's bytes with the stuffed zero after each 0xFF taken out
// once per piece, so that the bit loops take eight bytes at a time without looking at them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <immintrin.h>
#endif

#include "codecs/els/ZTElsCoder.h"

namespace jpegdct {

// Bits from the source in 4,096-byte pieces. A marker or the end of the data reads as zero bits
// from then on (the end-of-image marker that closes a short scan), and is remembered. Bytes are
// taken ahead only from the piece at hand, so the source is asked for the next piece exactly
// when the bit-at-a-time reader would ask.
class BitReader {
 public:
  BitReader(ZTMPCSource source, void* user) : source_(source), user_(user) {}
  uint32_t get(int count) {
    if (used_ < count) {
      fill();
      while (used_ < count) {
        buffer_ = buffer_ << 8 | next();
        used_ += 8;
      }
    }
    used_ -= count;
    return static_cast<uint32_t>(buffer_ >> used_) & ((1u << count) - 1);
  }
  // At least `count` bits without asking the source, or fewer (then nothing is taken).
  int available(int count) {
    if (used_ < count) fill();
    return used_;
  }
  uint32_t peek(int count) const { return static_cast<uint32_t>(buffer_ >> (used_ - count)) & ((1u << count) - 1); }
  void skip(int count) { used_ -= count; }
  // `count` bits that available() promised.
  uint32_t take(int count) {
    used_ -= count;
    return static_cast<uint32_t>(buffer_ >> used_) & ((1u << count) - 1);
  }
  bool ended() const { return ended_; }

  // The bits at hand, for a loop that keeps them in registers and gives them back.
  uint64_t bits() const { return buffer_; }
  int used() const { return used_; }
  void restore(uint64_t buffer, int used) {
    buffer_ = buffer;
    used_ = used;
  }
  // Bits kept left-aligned in `window` (the `used` bits at hand on top, below them nothing or
  // the bytes that follow) topped up to 57 or more from the next eight bytes; false, and nothing
  // taken, when fewer than eight are at hand (then fill() takes them one by one).
  bool fillWindow(uint64_t& window, int& used) {
    if (position_ + 8 > clean_) return false;
    uint64_t word;
    std::memcpy(&word, in_ + position_, 8);
    const uint64_t next = __builtin_bswap64(word) >> (used & 63);
    window |= used < 64 ? next : 0;
    const int count = (64 - used) >> 3;
    used += 8 * count;
    position_ += static_cast<uint32_t>(count);
    return true;
  }
  // Whole bytes up to 57 bits or more, as the byte loop takes them: eight at once where there are.
  void fill() {
    if (used_ <= 56 && position_ + 8 <= clean_) {
      uint64_t word;
      std::memcpy(&word, in_ + position_, 8);
      const int count = (64 - used_) >> 3;
      word = __builtin_bswap64(word);
      buffer_ = count == 8 ? word : buffer_ << (8 * count) | word >> (64 - 8 * count);
      used_ += 8 * count;
      position_ += static_cast<uint32_t>(count);
      return;
    }
    while (used_ <= 56 && position_ < clean_) {
      buffer_ = buffer_ << 8 | in_[position_++];
      used_ += 8;
    }
  }

 private:
  uint8_t next() {
    if (ended_) return 0;
    while (position_ == clean_) {
      if (!piece()) return end();
    }
    return in_[position_++];
  }
  uint8_t end() {
    ended_ = true;
    return 0;
  }
  // The next piece with its stuffing taken out; false at the end of the data or a marker.
  bool piece() {
    if (last_) return false;
    const int32_t got = source_(user_, in_, sizeof(in_));
    if (got <= 0) return false;
    const auto size = static_cast<uint32_t>(std::min<int32_t>(got, sizeof(in_)));
    uint32_t from = 0;
    if (pending_) {  // the last piece's final 0xFF: stuffed, or a marker
      if (in_[0] != 0) return false;
      in_[0] = 0xFF;
      from = 1;
      pending_ = false;
    }
    position_ = 0;
    clean_ = unstuff(from, size);
    return true;
  }
  // In place from `from` on: each 0xFF 0x00 as 0xFF, up to a marker (then last_) or a final
  // 0xFF that the next piece decides (pending_). Answers the count of bytes then at hand.
  uint32_t unstuff(uint32_t from, uint32_t size) {
    uint32_t read = from, write = from;
    while (read < size) {
#ifdef __SSE2__
      // Sixteen bytes at a time up to the next 0xFF (moved down once a zero was taken out).
      if (read + 16 <= size) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in_ + read));
        const auto ff = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(-1))));
        const uint32_t plain = ff ? static_cast<uint32_t>(__builtin_ctz(ff)) : 16;
        if (write != read) {
          if (plain == 16) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(in_ + write), bytes);
          } else {
            std::memmove(in_ + write, in_ + read, plain);
          }
        }
        read += plain;
        write += plain;
        if (plain == 16) continue;
      }
#endif
      const uint8_t byte = in_[read];
      if (byte == 0xFF) {
        if (read + 1 == size) {
          pending_ = true;
          return write;
        }
        if (in_[read + 1] != 0) {
          last_ = true;
          return write;
        }
        ++read;
      }
      in_[write++] = byte;
      ++read;
    }
    return write;
  }

  ZTMPCSource source_;
  void* user_;
  uint64_t buffer_ = 0;
  int used_ = 0;
  bool ended_ = false;
  bool pending_ = false, last_ = false;
  uint32_t position_ = 0, clean_ = 0;  // the piece's unstuffed bytes at hand: [position_, clean_)
  uint8_t in_[4096];
};

}  // namespace jpegdct
