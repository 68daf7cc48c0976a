// The formatter's numbers: integers, pointers and doubles.
#include <charconv>
#include <cmath>

#include "runtime/core/ZTFormatInternal.h"

namespace ztformat {

// ---- Numbers ----

// A number as pieces, so that zeros asked for by precision (or beyond what a double can hold)
// are counted instead of stored: prefix, leading zeros, body[0, split), inner zeros, the rest.
struct Number {
  const char* prefix = "";
  uint32_t prefixLen = 0;
  uint64_t leadZeros = 0;
  const char* body = "";
  uint32_t bodyLen = 0;
  uint32_t split = 0;
  uint64_t innerZeros = 0;
  bool zeroPad = true;  // whether the '0' flag may pad this one
};

template <class C>
void emitNumber(Sink<C>& out, const Directive& s, const Number& n) {
  const uint64_t len = n.prefixLen + n.leadZeros + n.bodyLen + n.innerZeros;
  uint64_t pad = s.width > len ? s.width - len : 0;
  uint64_t lead = n.leadZeros;
  if (s.zero && !s.left && n.zeroPad) {
    lead += pad;
    pad = 0;
  }
  if (!s.left) out.fill(' ', pad);
  out.putAscii(n.prefix, n.prefixLen);
  out.fill('0', lead);
  out.putAscii(n.body, n.split);
  out.fill('0', n.innerZeros);
  out.putAscii(n.body + n.split, n.bodyLen - n.split);
  if (s.left) out.fill(' ', pad);
}

// The sign character a signed conversion shows, if any; answers how many were stored.
uint32_t putSign(char* prefix, const Directive& s, bool negative) {
  const char sign = negative ? '-' : s.plus ? '+' : s.space ? ' ' : 0;
  if (sign == 0) return 0;
  prefix[0] = sign;
  return 1;
}

// Writes the digits of `v` backwards from `end` (none for 0); answers where they start. The base
// is a constant so that no division is left, and most values take the 32-bit steps.
template <uint32_t Base>
char* writeDigits(char* end, uint64_t v, const char* set) {
  char* d = end;
  for (; v > 0xFFFFFFFFu; v /= Base) *--d = set[v % Base];
  for (auto w = static_cast<uint32_t>(v); w != 0; w /= Base) *--d = set[w % Base];
  return d;
}

int64_t readSigned(Args& a, Len len) {
  switch (len) {
    case Len::kHH:
      return static_cast<signed char>(va_arg(a.ap, int));
    case Len::kH:
      return static_cast<int16_t>(va_arg(a.ap, int));
    case Len::kLL:
    case Len::kBigL:
    case Len::kI64:
    case Len::kPtr:
      return va_arg(a.ap, long long);
    default:  // none, l and I32: 32-bit, as on Windows
      return va_arg(a.ap, int);
  }
}

uint64_t readUnsigned(Args& a, Len len) {
  switch (len) {
    case Len::kHH:
      return static_cast<unsigned char>(va_arg(a.ap, unsigned int));
    case Len::kH:
      return static_cast<uint16_t>(va_arg(a.ap, unsigned int));
    case Len::kLL:
    case Len::kBigL:
    case Len::kI64:
    case Len::kPtr:
      return va_arg(a.ap, unsigned long long);
    default:
      return va_arg(a.ap, unsigned int);
  }
}

template <class C>
void emitInteger(Sink<C>& out, const Directive& s, char conv, uint64_t magnitude, bool negative) {
  char digits[24];  // 22 octal digits for 64 bits
  char* const end = digits + sizeof(digits);
  const uint32_t base = conv == 'o' ? 8 : (conv == 'x' || conv == 'X') ? 16 : 10;
  const char* const set = conv == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  char* const d = base == 10 ? writeDigits<10>(end, magnitude, set)
                  : base == 16 ? writeDigits<16>(end, magnitude, set)
                               : writeDigits<8>(end, magnitude, set);
  const auto count = static_cast<uint32_t>(end - d);

  Number n;
  const uint64_t minDigits = s.precision < 0 ? 1 : static_cast<uint64_t>(s.precision);
  n.leadZeros = minDigits > count ? minDigits - count : 0;
  // '#' with octal makes the first digit a zero (so a zero value still prints "0"); the digits
  // themselves never start with one.
  if (conv == 'o' && s.alt && n.leadZeros == 0) n.leadZeros = 1;

  char prefix[2];
  uint32_t np = 0;
  if (conv == 'd' || conv == 'i') {
    np = putSign(prefix, s, negative);
  } else if ((conv == 'x' || conv == 'X') && s.alt && magnitude != 0) {
    prefix[np++] = '0';
    prefix[np++] = conv;
  }
  n.prefix = prefix;
  n.prefixLen = np;
  n.body = d;
  n.bodyLen = count;
  n.split = count;
  n.zeroPad = s.precision < 0;  // a precision turns the '0' flag off
  emitNumber(out, s, n);
}

template <class C>
void emitPointer(Sink<C>& out, const Directive& s, const void* ptr) {
  char digits[2 * sizeof(void*)];
  auto v = reinterpret_cast<uintptr_t>(ptr);
  for (size_t i = sizeof(digits); i-- > 0; v >>= 4) digits[i] = "0123456789ABCDEF"[v & 0xF];
  Number n;
  n.body = digits;
  n.bodyLen = n.split = sizeof(digits);
  n.zeroPad = false;
  emitNumber(out, s, n);
}

// ---- Doubles ----

// Past these many digits after the point every double's expansion (decimal or hex) is zeros, so
// larger precisions are produced as a count of zeros instead of in the buffer.
constexpr int64_t kMaxFloatPrecision = 1100;
// Integer part of the largest double (309 digits), point, capped fraction, exponent, slack.
constexpr size_t kFloatBuffer = 1536;

struct FloatText {
  uint32_t len = 0;
  uint32_t split = 0;       // where the cut-off zeros go: the end of the digits before e / p
  uint64_t innerZeros = 0;  // how many
};

// Digits of a finite, non-negative value the way printf's e, f, g and a conversions give them
// in the "C" locale (to_chars is defined as printf in that locale, and never looks at the
// process locale, which snprintf would). a comes without the "0x", which the caller adds.
FloatText floatDigits(char* buf, double v, char conv, int64_t precision, bool alt) {
  std::chars_format fmt = std::chars_format::fixed;
  int64_t p = precision;
  bool keepZeros = true;  // false when printf strips trailing zeros (%g without '#')
  switch (conv) {
    case 'e':
      fmt = std::chars_format::scientific;
      if (p < 0) p = 6;
      break;
    case 'f':
      if (p < 0) p = 6;
      break;
    case 'a':
      fmt = std::chars_format::hex;  // no precision: exact, shortest
      break;
    default: {  // 'g'
      const int64_t sig = p < 0 ? 6 : (p == 0 ? 1 : p);
      if (!alt) {
        fmt = std::chars_format::general;
        p = sig;
        keepZeros = false;
        break;
      }
      // '#' keeps the trailing zeros that to_chars' general form drops, so pick the style by
      // printf's rule: the exponent X of the e form with sig - 1 digits after the point.
      const int64_t ePrec = sig - 1 < kMaxFloatPrecision ? sig - 1 : kMaxFloatPrecision;
      const auto r =
          std::to_chars(buf, buf + kFloatBuffer, v, std::chars_format::scientific, static_cast<int>(ePrec));
      const auto* e = static_cast<const char*>(std::memchr(buf, 'e', static_cast<size_t>(r.ptr - buf)));
      int x = 0;
      if (e != nullptr) std::from_chars(e + (e[1] == '+' ? 2 : 1), r.ptr, x);
      if (sig > x && x >= -4) {
        p = sig - 1 - x;
      } else {
        fmt = std::chars_format::scientific;
        p = sig - 1;
      }
      break;
    }
  }

  FloatText t;
  if (p > kMaxFloatPrecision) {
    if (keepZeros) t.innerZeros = static_cast<uint64_t>(p - kMaxFloatPrecision);
    p = kMaxFloatPrecision;
  }
  const auto r = p < 0 ? std::to_chars(buf, buf + kFloatBuffer - 1, v, fmt)
                       : std::to_chars(buf, buf + kFloatBuffer - 1, v, fmt, static_cast<int>(p));
  if (r.ec != std::errc()) return t;  // the buffer is sized so that this cannot happen
  t.len = static_cast<uint32_t>(r.ptr - buf);

  const char mark = fmt == std::chars_format::hex ? 'p' : 'e';
  const void* m = fmt == std::chars_format::fixed ? nullptr : std::memchr(buf, mark, t.len);
  t.split = m != nullptr ? static_cast<uint32_t>(static_cast<const char*>(m) - buf) : t.len;
  // '#' always shows the point (one byte of the buffer is kept for it).
  if (alt && std::memchr(buf, '.', t.split) == nullptr) {
    std::memmove(buf + t.split + 1, buf + t.split, t.len - t.split);
    buf[t.split] = '.';
    ++t.len;
    ++t.split;
  }
  return t;
}

template <class C>
void emitDouble(Sink<C>& out, const Directive& s, char conv, double v) {
  const bool upper = conv >= 'A' && conv <= 'Z';
  const char lower = static_cast<char>(conv | 0x20);
  char prefix[3];
  uint32_t np = putSign(prefix, s, std::signbit(v));

  Number n;
  char buf[kFloatBuffer];
  if (!std::isfinite(v)) {
    n.body = std::isnan(v) ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
    n.bodyLen = n.split = 3;
    n.zeroPad = false;
  } else {
    if (lower == 'a') {
      prefix[np++] = '0';
      prefix[np++] = upper ? 'X' : 'x';
    }
    const FloatText t = floatDigits(buf, std::fabs(v), lower, s.precision, s.alt);
    if (upper) {
      for (uint32_t i = 0; i < t.len; ++i) {
        if (buf[i] >= 'a' && buf[i] <= 'z') buf[i] = static_cast<char>(buf[i] - 'a' + 'A');
      }
    }
    n.body = buf;
    n.bodyLen = t.len;
    n.split = t.split;
    n.innerZeros = t.innerZeros;
  }
  n.prefix = prefix;
  n.prefixLen = np;
  emitNumber(out, s, n);
}

template void emitInteger<char16_t>(Sink<char16_t>&, const Directive&, char, uint64_t, bool);
template void emitInteger<char>(Sink<char>&, const Directive&, char, uint64_t, bool);
template void emitPointer<char16_t>(Sink<char16_t>&, const Directive&, const void*);
template void emitPointer<char>(Sink<char>&, const Directive&, const void*);
template void emitDouble<char16_t>(Sink<char16_t>&, const Directive&, char, double);
template void emitDouble<char>(Sink<char>&, const Directive&, char, double);

}  // namespace ztformat
