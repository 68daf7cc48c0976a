#include "pal/PalText.h"

#include <locale.h>
#include <wctype.h>

namespace pal {
namespace {

// A UTF-8 character-type locale of our own, so case mapping does not depend on setlocale().
locale_t caseLocale() {
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return l ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
  }();
  return loc;
}

char16_t mapUnit(char16_t c, bool upper) {
  if (c < 0x80) {
    if (upper && c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
    if (!upper && c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 32);
    return c;
  }
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  const locale_t loc = caseLocale();
  if (!loc) return c;
  const wint_t m = upper ? towupper_l(static_cast<wint_t>(c), loc) : towlower_l(static_cast<wint_t>(c), loc);
  // A mapping that leaves the basic plane cannot be stored in one unit.
  return m <= 0xFFFF ? static_cast<char16_t>(m) : c;
}

}  // namespace

char16_t toUpperUnit(char16_t c) { return mapUnit(c, true); }
char16_t toLowerUnit(char16_t c) { return mapUnit(c, false); }

}  // namespace pal
