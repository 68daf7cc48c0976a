// The formatter's characters and texts, in the output's width or converted from the other one.
#include "runtime/core/ZTFormatInternal.h"
#include "runtime/core/ZTUtf8.h"

namespace ztformat {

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
  if (!s.left) padTo(out, s, n);
  out.putFew(buf, n);
  if (s.left) padTo(out, s, n);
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
  auto put = [&out](const C* units, uint32_t n) { out.putFew(units, n); };
  if (!s.left && s.width != 0) padTo(out, s, convertText<C>(text, limit, [](const C*, uint32_t) {}));
  const uint64_t n = convertText<C>(text, limit, put);
  if (s.left) padTo(out, s, n);
}

template void emitChar<char16_t>(Sink<char16_t>&, const Directive&, char, Args&);
template void emitChar<char>(Sink<char>&, const Directive&, char, Args&);
template void emitText<char16_t>(Sink<char16_t>&, const Directive&, char, Args&);
template void emitText<char>(Sink<char>&, const Directive&, char, Args&);

}  // namespace ztformat
