// The pieces of the runtime's formatter (ZTFormat.h) that its files share: the output sink, the
// parsed directive and the conversions. For the formatter's own files only; each conversion is
// built for both output widths (char16_t and char).
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace ztformat {

inline constexpr uint32_t kUnbounded = 0xFFFFFFFFu;
inline constexpr int64_t kMaxWidth = 0x7FFFFFFF;

// Writes what fits and counts everything, so one pass gives both the text and its full length.
// Callers of the length form pass no buffer and only the count moves.
template <class C>
class Sink {
 public:
  Sink(C* out, uint32_t room) : out_(out), room_(room) {}

  void put(C c) {
    ++total_;
    if (room_ != 0) {
      out_[written_++] = c;
      --room_;
    }
  }
  void put(const C* s, uint64_t n) {
    // Literal runs between directives are mostly a few units: a call to memcpy costs more.
    if (n <= 8) return putFew(s, static_cast<uint32_t>(n));
    total_ += n;
    const uint32_t k = n < room_ ? static_cast<uint32_t>(n) : room_;
    if (k != 0) {
      std::memcpy(out_ + written_, s, k * sizeof(C));
      written_ += k;
      room_ -= k;
    }
  }
  // A few units (one converted character, a short run).
  void putFew(const C* s, uint32_t n) {
    total_ += n;
    const uint32_t k = n < room_ ? n : room_;
    for (uint32_t i = 0; i < k; ++i) out_[written_ + i] = s[i];
    written_ += k;
    room_ -= k;
  }
  // ASCII from the number builders, widened to the output's units.
  void putAscii(const char* s, uint32_t n) {
    if constexpr (std::is_same_v<C, char>) {
      put(s, n);
    } else {
      total_ += n;
      const uint32_t k = n < room_ ? n : room_;
      for (uint32_t i = 0; i < k; ++i) out_[written_ + i] = static_cast<C>(static_cast<unsigned char>(s[i]));
      written_ += k;
      room_ -= k;
    }
  }
  void fill(C c, uint64_t n) {
    total_ += n;
    const uint32_t k = n < room_ ? static_cast<uint32_t>(n) : room_;
    for (uint32_t i = 0; i < k; ++i) out_[written_ + i] = c;
    written_ += k;
    room_ -= k;
  }

  uint32_t written() const { return written_; }
  uint64_t total() const { return total_; }

 private:
  C* out_;
  uint32_t room_;
  uint32_t written_ = 0;
  uint64_t total_ = 0;
};


// A va_list inside a struct can be passed by reference portably (va_list may be an array type).
struct Args {
  va_list ap;
};

enum class Len : uint8_t { kNone, kHH, kH, kL, kLL, kBigL, kW, kI32, kI64, kPtr };

struct Directive {
  bool left = false;
  bool plus = false;
  bool space = false;
  bool alt = false;
  bool zero = false;
  bool decorated = false;  // anything between '%' and the conversion
  uint64_t width = 0;
  int64_t precision = -1;  // -1: none given
  Len len = Len::kNone;
};

// Parses flags, width, precision and length modifier; leaves p on the conversion character.
// False when a field does not fit an int.
template <class C>
bool parseDirective(const C*& p, Args& args, Directive& s);

// The next integer argument, as wide as the length modifier says.
int64_t readSigned(Args& a, Len len);
uint64_t readUnsigned(Args& a, Len len);

template <class C>
void emitInteger(Sink<C>& out, const Directive& s, char conv, uint64_t magnitude, bool negative);
template <class C>
void emitPointer(Sink<C>& out, const Directive& s, const void* ptr);
template <class C>
void emitDouble(Sink<C>& out, const Directive& s, char conv, double v);
template <class C>
void emitChar(Sink<C>& out, const Directive& s, char conv, Args& a);
template <class C>
void emitText(Sink<C>& out, const Directive& s, char conv, Args& a);

}  // namespace ztformat
