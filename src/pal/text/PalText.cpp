/*
 * Maps the case of single UTF-16 units, converts between UTF-8 and UTF-16, and parses doubles.
 * Both case functions go through mapUnit, which answers ASCII itself and asks a cached locale
 * object for the rest. The converters put U+FFFD in place of what they cannot decode and go on, so
 * neither reports a failure.
 */
#include "pal/text/PalText.h"

#include <locale.h>
#include <stdlib.h>
#include <wctype.h>

#include <cstdint>

namespace pal {
namespace {

// A UTF-8 character-type locale of our own, so case mapping does not depend on setlocale().
locale_t caseLocale() {
  // Created on first use and then kept; if even the fallback fails, mapUnit leaves units from 0x80
  // up unchanged.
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

std::u16string utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    // These defaults stand for a byte that cannot start a character (0x80 to 0xC1, 0xF5 and up):
    // one U+FFFD, one byte consumed.
    uint32_t cp = 0xFFFD;
    size_t len = 1;
    if (b < 0x80) {
      cp = b;
    } else if (b >= 0xC2 && b <= 0xF4) {
      len = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      if (i + len <= s.size()) {
        // Keeps the lead byte's payload: mask 0x1F for two bytes, 0x0F for three, 0x07 for four.
        // E2 82 AC gives 2, then 0x82, then 0x20AC.
        cp = b & (0xFF >> (len + 1));
        bool ok = true;
        for (size_t k = 1; k < len && ok; ++k) {
          const unsigned char c = static_cast<unsigned char>(s[i + k]);
          ok = (c & 0xC0) == 0x80;
          cp = (cp << 6) | (c & 0x3F);
        }
        // The smallest value that needs this length; it refuses overlong forms such as E0 80 80.
        const uint32_t minimum = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
        if (!ok || cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
          cp = 0xFFFD;
          // Skipping the lead byte alone keeps a good character behind it: C3 41 gives U+FFFD,
          // then "A".
          len = 1;
        }
      } else {
        len = 1;
      }
    }
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600, which splits into 0x3D and 0x200 and is stored as D83D DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

std::string utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t cp = s[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      // The ++i consumes the low half, so the loop does not meet it again as a lone surrogate.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[++i] - 0xDC00);
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

size_t parseCDouble(const char* text, double& value) {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  char* end = nullptr;
  const double v = c ? strtod_l(text, &end, c) : strtod(text, &end);
  // An unmoved end tells "no number" from a parsed zero: "0" answers 1, "12.5x" answers 4.
  if (end == text) return 0;
  value = v;
  return static_cast<size_t>(end - text);
}

}  // namespace pal
