#include "runtime/core/ZTFormat.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "runtime/core/ZTUtf8.h"

namespace {

constexpr uint32_t kUnbounded = 0xFFFFFFFFu;
constexpr int64_t kMaxWidth = 0x7FFFFFFF;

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
    total_ += n;
    const uint32_t k = n < room_ ? static_cast<uint32_t>(n) : room_;
    if (k != 0) {
      std::memcpy(out_ + written_, s, k * sizeof(C));
      written_ += k;
      room_ -= k;
    }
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

template <class C>
bool isDigit(C c) {
  return c >= '0' && c <= '9';
}

// Reads a decimal field; false when it does not fit an int.
template <class C>
bool parseNumber(const C*& p, int64_t& value) {
  value = 0;
  while (isDigit(*p)) {
    value = value * 10 + (*p - '0');
    if (value > kMaxWidth) return false;
    ++p;
  }
  return true;
}

// Parses flags, width, precision and length modifier; leaves p on the conversion character.
template <class C>
bool parseDirective(const C*& p, Args& args, Directive& s) {
  const C* const start = p;
  for (;; ++p) {
    switch (*p) {
      case '-': s.left = true; continue;
      case '+': s.plus = true; continue;
      case ' ': s.space = true; continue;
      case '#': s.alt = true; continue;
      case '0': s.zero = true; continue;
      default: break;
    }
    break;
  }
  if (*p == '*') {
    ++p;
    const int64_t w = va_arg(args.ap, int);
    if (w < 0) {
      s.left = true;
      s.width = static_cast<uint64_t>(-w);
    } else {
      s.width = static_cast<uint64_t>(w);
    }
  } else {
    int64_t w;
    if (!parseNumber(p, w)) return false;
    s.width = static_cast<uint64_t>(w);
  }
  if (*p == '.') {
    ++p;
    if (*p == '*') {
      ++p;
      const int32_t prec = va_arg(args.ap, int);
      s.precision = prec < 0 ? -1 : prec;
    } else if (!parseNumber(p, s.precision)) {
      return false;
    }
  }
  // Each look-ahead only happens after a non-zero character, so the terminator is never passed.
  switch (*p) {
    case 'h':
      if (p[1] == 'h') {
        s.len = Len::kHH;
        ++p;
      } else {
        s.len = Len::kH;
      }
      ++p;
      break;
    case 'l':
      if (p[1] == 'l') {
        s.len = Len::kLL;
        ++p;
      } else {
        s.len = Len::kL;
      }
      ++p;
      break;
    case 'L':
      s.len = Len::kBigL;
      ++p;
      break;
    case 'w':
      s.len = Len::kW;
      ++p;
      break;
    case 'I':
      if (p[1] == '6' && p[2] == '4') {
        s.len = Len::kI64;
        p += 3;
      } else if (p[1] == '3' && p[2] == '2') {
        s.len = Len::kI32;
        p += 3;
      } else {
        s.len = Len::kPtr;
        ++p;
      }
      break;
    case 'j':
      s.len = Len::kI64;
      ++p;
      break;
    case 'z':
    case 't':
      s.len = Len::kPtr;
      ++p;
      break;
    default:
      break;
  }
  s.decorated = p != start;
  return true;
}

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
  char* d = end;
  const uint32_t base = conv == 'o' ? 8 : (conv == 'x' || conv == 'X') ? 16 : 10;
  const char* const set = conv == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  for (uint64_t v = magnitude; v != 0; v /= base) *--d = set[v % base];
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

// ---- Characters and text ----

template <class C>
using Other = std::conditional_t<std::is_same_v<C, char>, char16_t, char>;

// One character of the other width in the output's units; answers the source units it took.
inline uint32_t convertChar(const char16_t* s, uint32_t avail, char* buf, uint32_t& n) {
  return ztAnsiEncodeChar(s, avail, buf, &n);
}
inline uint32_t convertChar(const char* s, uint32_t avail, char16_t* buf, uint32_t& n) {
  return ztAnsiDecodeChar(s, avail, buf, &n);
}

// Converts zero-terminated text of the other width up to `limit` output units without splitting
// a character; hands each character to `emit` and answers the units produced.
template <class C, class Emit>
uint64_t convertText(const Other<C>* s, uint64_t limit, Emit&& emit) {
  uint64_t used = 0;
  C buf[4];
  uint32_t n;
  while (used < limit && *s != 0) {
    uint32_t taken = 1;
    if (static_cast<uint32_t>(*s) < 0x80) {  // ASCII is the same in both widths
      buf[0] = static_cast<C>(*s);
      n = 1;
    } else {
      taken = convertChar(s, kUnbounded, buf, n);
    }
    if (n > limit - used) break;
    emit(buf, n);
    used += n;
    s += taken;
  }
  return used;
}

template <class C>
void padTo(Sink<C>& out, const Directive& s, uint64_t len) {
  if (s.width > len) out.fill(' ', s.width - len);
}

template <class C>
void emitUnits(Sink<C>& out, const Directive& s, const C* units, uint64_t n) {
  if (!s.left) padTo(out, s, n);
  out.put(units, n);
  if (s.left) padTo(out, s, n);
}

// Whether %c / %s (and their upper-case forms) take text of 16-bit units: h always means 8-bit,
// l and w 16-bit, otherwise the lower-case letter is the output's own width.
template <class C>
bool wideArgument(const Directive& s, char conv) {
  if (s.len == Len::kH) return false;
  if (s.len == Len::kL || s.len == Len::kW) return true;
  const bool lowerCase = conv == 'c' || conv == 's';
  return lowerCase == std::is_same_v<C, char16_t>;
}

template <class C>
void emitChar(Sink<C>& out, const Directive& s, char conv, Args& a) {
  const bool wide = wideArgument<C>(s, conv);
  const int value = va_arg(a.ap, int);
  C buf[4];
  uint32_t n = 1;
  if (wide == std::is_same_v<C, char16_t>) {
    buf[0] = static_cast<C>(value);
  } else {
    const Other<C> unit = static_cast<Other<C>>(value);
    convertChar(&unit, 1, buf, n);
  }
  emitUnits(out, s, buf, n);
}

template <class C>
void emitText(Sink<C>& out, const Directive& s, char conv, Args& a) {
  const bool wide = wideArgument<C>(s, conv);
  const uint64_t limit = s.precision < 0 ? UINT64_MAX : static_cast<uint64_t>(s.precision);
  const void* arg = wide ? static_cast<const void*>(va_arg(a.ap, const char16_t*))
                         : static_cast<const void*>(va_arg(a.ap, const char*));
  if (arg == nullptr || wide == std::is_same_v<C, char16_t>) {
    static constexpr C kNull[] = {'(', 'n', 'u', 'l', 'l', ')', 0};
    const C* text = arg == nullptr ? kNull : static_cast<const C*>(arg);
    uint64_t n = 0;
    while (n < limit && text[n] != 0) ++n;  // never reads past the precision
    emitUnits(out, s, text, n);
    return;
  }
  const auto* text = static_cast<const Other<C>*>(arg);
  auto put = [&out](const C* units, uint32_t n) { out.put(units, n); };
  if (!s.left && s.width != 0) padTo(out, s, convertText<C>(text, limit, [](const C*, uint32_t) {}));
  const uint64_t n = convertText<C>(text, limit, put);
  if (s.left) padTo(out, s, n);
}

// ---- The driver ----

enum class Kind { kInvalid, kSigned, kUnsigned, kChar, kText, kPointer, kDouble, kPercent };

Kind kindOf(int conv, Len len) {
  switch (conv) {
    case 'd':
    case 'i':
      return len == Len::kW ? Kind::kInvalid : Kind::kSigned;
    case 'u':
    case 'x':
    case 'X':
    case 'o':
      return len == Len::kW ? Kind::kInvalid : Kind::kUnsigned;
    case 'c':
    case 'C':
    case 's':
    case 'S': {
      const bool ok = len == Len::kNone || len == Len::kH || len == Len::kL || len == Len::kW;
      if (!ok) return Kind::kInvalid;
      return conv == 'c' || conv == 'C' ? Kind::kChar : Kind::kText;
    }
    case 'p':
      return len == Len::kNone ? Kind::kPointer : Kind::kInvalid;
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
      return len == Len::kNone || len == Len::kL || len == Len::kBigL ? Kind::kDouble : Kind::kInvalid;
    case '%':
      return Kind::kPercent;
    default:  // also %n, which would write through an argument
      return Kind::kInvalid;
  }
}

// One conversion; p is just past the '%'. False for an invalid directive.
template <class C>
bool formatOne(Sink<C>& out, const C*& p, Args& a) {
  Directive s;
  if (!parseDirective(p, a, s)) return false;
  const C c = *p;
  if (c == 0 || static_cast<uint32_t>(c) > 0x7F) return false;
  const char conv = static_cast<char>(c);
  const Kind kind = kindOf(conv, s.len);
  if (kind == Kind::kInvalid) return false;
  ++p;
  switch (kind) {
    case Kind::kSigned: {
      const int64_t v = readSigned(a, s.len);
      const uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
      emitInteger(out, s, conv, magnitude, v < 0);
      break;
    }
    case Kind::kUnsigned:
      emitInteger(out, s, conv, readUnsigned(a, s.len), false);
      break;
    case Kind::kChar:
      emitChar(out, s, conv, a);
      break;
    case Kind::kText:
      emitText(out, s, conv, a);
      break;
    case Kind::kPointer:
      emitPointer(out, s, va_arg(a.ap, const void*));
      break;
    case Kind::kDouble:
      emitDouble(out, s, conv, va_arg(a.ap, double));
      break;
    case Kind::kPercent:
      if (s.decorated) return false;
      out.put(static_cast<C>('%'));
      break;
    case Kind::kInvalid:
      return false;
  }
  return true;
}

// A cut can fall inside a multi-byte character; drop its incomplete head so the text stays
// valid UTF-8.
uint32_t dropIncompleteTail(const char* out, uint32_t n) {
  uint32_t i = n;
  uint32_t follow = 0;
  while (i > 0 && follow < 3 && (static_cast<uint8_t>(out[i - 1]) & 0xC0) == 0x80) {
    --i;
    ++follow;
  }
  if (i == 0) return n;
  const auto lead = static_cast<uint8_t>(out[i - 1]);
  const uint32_t need = (lead >= 0xC2 && lead <= 0xDF) ? 2 : (lead >= 0xE0 && lead <= 0xEF) ? 3
                        : (lead >= 0xF0 && lead <= 0xF4)                   ? 4
                                                                           : 0;
  return need > follow + 1 ? i - 1 : n;
}

struct Run {
  uint32_t written;
  uint64_t total;
  bool invalid;
};

template <class C>
Run run(C* out, uint32_t size, const C* format, va_list args) {
  const bool hasRoom = out != nullptr && size != 0;
  if (format == nullptr) {
    if (hasRoom) out[0] = 0;
    return {0, 0, true};
  }
  Sink<C> sink(out, hasRoom ? size - 1 : 0);
  Args a;
  va_copy(a.ap, args);
  bool ok = true;
  const C* p = format;
  for (;;) {
    const C* literal = p;
    while (*p != 0 && *p != '%') ++p;
    if (p != literal) sink.put(literal, static_cast<uint64_t>(p - literal));
    if (*p == 0) break;
    ++p;
    if (!formatOne(sink, p, a)) {
      ok = false;
      break;
    }
  }
  va_end(a.ap);
  if (!ok) {
    if (hasRoom) out[0] = 0;
    return {0, 0, true};
  }
  uint32_t written = sink.written();
  if constexpr (std::is_same_v<C, char>) {
    if (sink.total() > written) written = dropIncompleteTail(out, written);
  }
  if (hasRoom) out[written] = 0;
  return {written, sink.total(), false};
}

template <class C>
ZTFormatOutcome outcome(C* out, uint32_t size, const C* format, va_list args) {
  const Run r = run(out, size, format, args);
  if (r.invalid) return {0, ZTFormatStatus::eInvalid};
  return {r.written, r.total > r.written ? ZTFormatStatus::eTruncated : ZTFormatStatus::eOk};
}

template <class C>
int64_t lengthOf(const C* format, va_list args) {
  const Run r = run<C>(nullptr, 0, format, args);
  return r.invalid ? -1 : static_cast<int64_t>(r.total);
}

}  // namespace

ZTFormatOutcome ztVFormat(char16_t* out, uint32_t size, const char16_t* format, va_list args) {
  return outcome(out, size, format, args);
}

ZTFormatOutcome ztVFormat(char* out, uint32_t size, const char* format, va_list args) {
  return outcome(out, size, format, args);
}

ZTFormatOutcome ztFormat(char16_t* out, uint32_t size, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  const ZTFormatOutcome r = outcome(out, size, format, args);
  va_end(args);
  return r;
}

ZTFormatOutcome ztFormat(char* out, uint32_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const ZTFormatOutcome r = outcome(out, size, format, args);
  va_end(args);
  return r;
}

int64_t ztVFormatLength(const char16_t* format, va_list args) { return lengthOf(format, args); }

int64_t ztVFormatLength(const char* format, va_list args) { return lengthOf(format, args); }

int64_t ztFormatLength(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  const int64_t n = lengthOf(format, args);
  va_end(args);
  return n;
}

int64_t ztFormatLength(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int64_t n = lengthOf(format, args);
  va_end(args);
  return n;
}
