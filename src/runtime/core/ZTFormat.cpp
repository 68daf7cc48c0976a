#include "runtime/core/ZTFormat.h"

#include <type_traits>

#include "runtime/core/ZTFormatInternal.h"

namespace {

using namespace ztformat;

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
  if (r.invalid) return {0, ZTFormatStatus::eInvalid, 0};
  return {r.written, r.total > r.written ? ZTFormatStatus::eTruncated : ZTFormatStatus::eOk, r.total};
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
