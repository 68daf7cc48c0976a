/*
 * Converts text to percent-coded form and back by way of UTF-8 bytes, and judges e-mail addresses
 * in one scan from left to right. Encoding reserves room for the worst case and writes straight
 * into the output's buffer; decoding collects bytes in a separate block and lets the output string
 * convert them. Both carry a secure flag from source to output before the result is stored. The
 * two address checks first bring their input into a zero-terminated stack buffer of the same size,
 * so that one checker serves both and can stop at the terminator.
 */
#include "runtime/core/ZTURLCoder.h"

#include <cstring>

#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTNarrowString.h"
#include "runtime/core/ZTString.h"
#include "runtime/core/ZTUtf8.h"

namespace {

constexpr char16_t kLowerHex[] = u"0123456789abcdef";
constexpr uint32_t kAddressBuffer = 1278;

bool keptAsIs(uint8_t b) {
  if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')) return true;
  // strchr also finds the terminator of its own list, so a zero byte has to be excluded first;
  // isSpecial needs the same guard.
  return b != 0 && std::strchr("-_.!'()*", b) != nullptr;
}

// The digit rule peers use: no digit is refused, odd ones simply give odd values.
uint32_t digitValue(char16_t unit) {
  const uint32_t u = unit;
  if (u > 96) return u - 87;
  if (u <= 64) return u - 48;
  return u - 55;
}

bool isSpecial(uint8_t c) { return c != 0 && std::strchr("()<>@,;:\\\"[]", c) != nullptr; }

// The limit 0x21 takes in the blank, so blanks are refused everywhere except after a backslash in
// a quoted segment.
bool isControl(uint8_t c) { return c < 0x21 || c == 0x7F; }

ZTResult refuse(int32_t* reason, int32_t why) {
  if (reason) *reason = why;
  return ZTStatus::eNo;
}

// The check proper, over zero-terminated UTF-8 bytes.
ZTResult checkAddress(const uint8_t* s, int32_t* reason) {
  if (s[0] == '.') return refuse(reason, 5);
  if (s[0] == 0) return refuse(reason, 2);

  size_t i = 0;
  // Counts characters, not bytes: a multi-byte sequence adds one. Quotes add to it, so "ab" in
  // quotes before the at sign counts 5: two letters, two quotes and the at sign.
  uint32_t count = 0;
  bool at = false;
  while (s[i] && !at) {
    uint8_t c = s[i];
    // A quote opens a segment only at the start or after a "."; anywhere else it falls through to
    // isSpecial and gives reason 6.
    if (c == '"' && (i == 0 || s[i - 1] == '.')) {
      // A quoted segment, opening and closing quotes included in the count.
      ++count;
      ++i;
      for (;;) {
        c = s[i];
        if (c == 0) return refuse(reason, 11);
        if (c == '"') break;
        if (c >= 0x80) {
          const uint32_t len = ztUtf8SequenceLength(s + i);
          if (len == 0) return refuse(reason, 1);
          ++count;
          i += len;
          continue;
        }
        const bool escapedBlank = c == ' ' && s[i - 1] == '\\';
        if (isControl(c) && !escapedBlank) return refuse(reason, 6);
        ++count;
        ++i;
      }
      ++count;
      ++i;
      // The character after the closing quote counts too.
      c = s[i];
      ++count;
      if (c == '@') {
        at = true;
      } else if (c == '.') {
        ++i;
      } else {
        return refuse(reason, 11);
      }
      continue;
    }
    if (c == '@') {
      // i stays on the at sign, as it does after a quoted segment; the checks below and the start
      // of the domain depend on that.
      at = true;
      continue;
    }
    if (c >= 0x80) {
      const uint32_t len = ztUtf8SequenceLength(s + i);
      if (len == 0) return refuse(reason, 1);
      ++count;
      i += len;
      continue;
    }
    if (isControl(c) || isSpecial(c)) return refuse(reason, 6);
    ++count;
    ++i;
  }

  // The order decides which reason is given: 65 characters with no at sign give 4, not 2.
  if (count >= 65) return refuse(reason, 4);
  if (!at) return refuse(reason, 2);
  if (i == 0) return refuse(reason, 3);
  if (s[i - 1] == '.') return refuse(reason, 11);

  const size_t domain = i + 1;
  if (s[domain] == 0) return refuse(reason, 7);
  uint32_t chars = 0;
  uint32_t dots = 0;
  for (size_t k = domain; s[k];) {
    const uint8_t c = s[k];
    if (c == '.') {
      // Testing k == domain first keeps the look back inside the domain, and the look ahead reads
      // at most the terminator.
      if (k == domain || s[k - 1] == '.' || s[k + 1] == 0) return refuse(reason, 9);
      ++dots;
      ++chars;
      ++k;
      continue;
    }
    if (c >= 0x80) {
      const uint32_t len = ztUtf8SequenceLength(s + k);
      if (len == 0) return refuse(reason, 1);
      ++chars;
      k += len;
      continue;
    }
    if (isControl(c) || isSpecial(c)) return refuse(reason, 10);
    ++chars;
    ++k;
  }
  // Tested after the scan, so a bad character or a misplaced "." is reported ahead of the length.
  if (chars >= 256) return refuse(reason, 8);
  if (dots == 0) return refuse(reason, 9);
  return ZTStatus::eYes;
}

}  // namespace

ZTResult ZTURLCoder::encode(ZTString& out, const ZTString& text, bool plusForBlank) {
  ZTUTF8String utf8;
  ZTResult r = utf8.assign(text);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  const int32_t n = utf8.byteLength();
  // Each byte may become three units, plus a terminator. The largest n let through, 715,827,882,
  // makes 3 * n + 1 exactly INT32_MAX.
  if (n > (INT32_MAX - 1) / 3) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  // Coded text is still the text: a secret stays secure.
  if (text.isSecure()) out.setSecure(true);
  // The text already lives on in utf8, so clearing out does no harm even if it is the same object
  // as text.
  out.clear();
  const int32_t room = 3 * n + 1;
  char16_t* p = out.getWritableBuffer(room);
  if (out.capacity() < room) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
  int32_t w = 0;
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t b = bytes[i];
    if (b == ' ' && plusForBlank) {
      p[w++] = u'+';
    } else if (keptAsIs(b)) {
      p[w++] = b;
    } else {
      p[w++] = u'%';
      p[w++] = kLowerHex[b >> 4];
      p[w++] = kLowerHex[b & 0x0F];
    }
  }
  p[w] = 0;
  // room was only the worst case; w is the number of units written. "a b" reserves 10 and uses 5
  // as "a%20b".
  out.releaseBuffer(w);
  return ZTError::eNoError;
}

ZTResult ZTURLCoder::decode(ZTString& out, const ZTString& text) {
  const int32_t len = text.length();
  ZTMemBlock bytes;
  bytes.setSecure(text.isSecure());
  // Room for three bytes a unit: a character left unencoded keeps its UTF-8 bytes.
  const ZTResultCode code = bytes.resize(static_cast<uint32_t>(len) * 3 + 1);
  if (code != ZTError::eNoError) return ztErrorAt(code, ZT_HERE);
  const char16_t* in = text.c_str();
  auto* b = reinterpret_cast<char*>(bytes.data());
  int32_t w = 0;
  for (int32_t i = 0; i < len; ++i) {
    uint32_t value = in[i];
    if (value > 0x7F) {
      // Cutting it to its low byte would garble it; the runtime's form codes each unit alone.
      const char16_t unit[2] = {in[i], 0};
      w += static_cast<int32_t>(ztWideToUtf8(b + w, unit, 4, false));
      continue;
    }
    if (in[i] == u'%' && len - i > 2) {
      // Unchecked digits can exceed a byte: "%zz" gives 35 * 16 + 35 = 595, which the mask below
      // reduces to 83, an "S".
      value = digitValue(in[i + 1]) * 16 + digitValue(in[i + 2]);
      i += 2;
    } else if (in[i] == u'+') {
      value = ' ';
    }
    value &= 0xFF;
    if (value == 0) break;
    b[w++] = static_cast<char>(value);
  }
  b[w] = 0;
  if (text.isSecure()) out.setSecure(true);
  // out receives its text only here, after the last read of text, so decoding a string into itself
  // works.
  return out.fromUTF8(b, w);
}

ZTResult ZTURLCoder::isValidEmailAddress(const ZTString& address, int32_t* reason) {
  char buffer[kAddressBuffer];
  // Cannot fail, and never cuts a character: what does not fit is dropped whole.
  ztWideToUtf8(buffer, address.c_str(), kAddressBuffer, true);
  return checkAddress(reinterpret_cast<const uint8_t*>(buffer), reason);
}

ZTResult ZTURLCoder::isValidEmailAddressUtf8(const char* address, int32_t* reason) {
  uint8_t buffer[kAddressBuffer];
  // The bounded length never reads beyond the buffer's size, so a long input needs no terminator
  // within reach; null counts as empty.
  size_t n = address ? strnlen(address, kAddressBuffer) : 0;
  if (n) std::memcpy(buffer, address, n < kAddressBuffer ? n : kAddressBuffer);
  // Reaching the full size means no terminator was found in it. If the byte at 1,277 continues a
  // character that starts at 1,276, n steps back to 1,276 and the terminator replaces that first
  // byte.
  if (n >= kAddressBuffer) {
    // Cut before the character that the end of the buffer would split.
    n = kAddressBuffer - 1;
    while (n > 0 && (buffer[n] & 0xC0) == 0x80) --n;
  }
  buffer[n] = 0;
  return checkAddress(buffer, reason);
}
