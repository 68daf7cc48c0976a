// The formatter's reading of one directive: flags, width, precision and length modifier.
#include "runtime/core/ZTFormatInternal.h"

namespace ztformat {

namespace {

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

// Flags: any of - + blank # 0, in any order.
template <class C>
void parseFlags(const C*& p, Directive& s) {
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
}

// Width and precision, each a number or * (an int argument; a negative width means '-').
template <class C>
bool parseWidthAndPrecision(const C*& p, Args& args, Directive& s) {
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
  return true;
}

// The length modifier: hh h l ll L w I32 I64 I j z t.
template <class C>
void parseLength(const C*& p, Directive& s) {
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
}

}  // namespace

template <class C>
bool parseDirective(const C*& p, Args& args, Directive& s) {
  const C* const start = p;
  parseFlags(p, s);
  if (!parseWidthAndPrecision(p, args, s)) return false;
  parseLength(p, s);
  s.decorated = p != start;
  return true;
}

template bool parseDirective<char16_t>(const char16_t*& p, Args& args, Directive& s);
template bool parseDirective<char>(const char*& p, Args& args, Directive& s);

}  // namespace ztformat
