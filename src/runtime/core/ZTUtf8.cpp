#include "runtime/core/ZTUtf8.h"

namespace {

constexpr uint32_t kUnbounded = 0xFFFFFFFFu;
constexpr char16_t kReplacement = 0xFFFD;

// A null buffer, no room or the "unbounded" size all mean: only tell the size.
template <class T>
bool sizeQuery(const T* out, uint32_t size) {
  return out == nullptr || size == 0 || size == kUnbounded;
}

// ---- The runtime's UTF-8 form: one 16-bit unit at a time ----

inline uint32_t unitLength(char16_t u) { return u < 0x80 ? 1 : (u < 0x800 ? 2 : 3); }

inline void putUnit(char* out, char16_t u) {
  if (u < 0x80) {
    out[0] = static_cast<char>(u);
  } else if (u < 0x800) {
    out[0] = static_cast<char>(0xC0 | (u >> 6));
    out[1] = static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out[0] = static_cast<char>(0xE0 | (u >> 12));
    out[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (u & 0x3F));
  }
}

// Sequence length by first byte alone (b >= 0xC0).
inline uint32_t leadClass(uint8_t b) {
  if (b < 0xE0) return 2;
  if (b < 0xF0) return 3;
  if (b < 0xF8) return 4;
  if (b < 0xFC) return 5;
  return 6;
}

// Walks the runtime's UTF-8 form, handing each unit to `sink`, which answers false to stop.
// The counter and the decoders share this walk so that they can never disagree.
template <class Sink>
void walkUtf8(const uint8_t* p, uint32_t count, Sink&& sink) {
  uint32_t i = 0;
  while (i < count) {
    const uint8_t b = p[i];
    if (b == 0) return;
    if (b < 0xC0) {
      // ASCII, or a stray continuation byte taken as the unit of the same value.
      if (!sink(static_cast<char16_t>(b))) return;
      ++i;
      continue;
    }
    const uint32_t len = leadClass(b);
    uint32_t value = b & (len == 2 ? 0x1Fu : 0x0Fu);
    for (uint32_t k = 1; k < len; ++k) {
      // Checked one byte at a time, so neither the zero byte nor `count` is ever passed.
      if (count - i <= k || p[i + k] == 0) {
        sink(u'?');
        return;
      }
      value = (value << 6) | (p[i + k] & 0x3Fu);
    }
    // An overlong zero (C0 80) is the zero unit, which ends the text.
    if (len <= 3 && value == 0) return;
    if (!sink(len <= 3 ? static_cast<char16_t>(value) : u'?')) return;
    i += len;
  }
}

uint32_t utf8Count(const char* data, uint32_t count, bool terminator) {
  if (data == nullptr) return 0;
  uint32_t n = 0;
  walkUtf8(reinterpret_cast<const uint8_t*>(data), count, [&n](char16_t) {
    ++n;
    return true;
  });
  return n + (terminator ? 1 : 0);
}

uint32_t utf8Decode(char16_t* out, const char* data, uint32_t count, uint32_t size, bool terminator) {
  const uint32_t t = terminator ? 1 : 0;
  const uint32_t room = size - t;
  uint32_t n = 0;
  if (data != nullptr && room > 0) {
    walkUtf8(reinterpret_cast<const uint8_t*>(data), count, [&](char16_t u) {
      out[n++] = u;
      return n < room;
    });
  }
  if (terminator) out[n] = 0;
  return n + t;
}

// ---- The ANSI code page: standard UTF-8 ----

inline bool isHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool isLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
inline bool isSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDFFF; }

// One character of text[0 .. units) (units >= 1); answers units taken, sets the byte count.
inline uint32_t encodeAnsi(const char16_t* text, uint32_t units, char* out, uint32_t& bytes) {
  const char16_t u = text[0];
  if (!isSurrogate(u)) {
    bytes = unitLength(u);
    putUnit(out, u);
    return 1;
  }
  if (isHigh(u) && units >= 2 && isLow(text[1])) {
    const uint32_t cp = 0x10000 + ((static_cast<uint32_t>(u) - 0xD800) << 10) + (text[1] - 0xDC00u);
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    bytes = 4;
    return 2;
  }
  out[0] = '?';
  bytes = 1;
  return 1;
}

// One character of p[0 .. avail) (avail >= 1) as a code point; answers bytes taken. A bad
// sequence gives U+FFFD and takes only its maximal valid prefix (at least one byte), the way
// common decoders resynchronise.
inline uint32_t decodeAnsi(const uint8_t* p, uint32_t avail, uint32_t& cp) {
  const uint8_t b = p[0];
  if (b < 0x80) {
    cp = b;
    return 1;
  }
  uint32_t need;
  uint8_t lo = 0x80, hi = 0xBF;  // range of the second byte; later bytes are 80..BF
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
    cp = b & 0x1Fu;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2;
    cp = b & 0x0Fu;
    lo = b == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
    hi = b == 0xED ? 0x9F : 0xBF;  // no encoded surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3;
    cp = b & 0x07u;
    lo = b == 0xF0 ? 0x90 : 0x80;  // no overlong forms
    hi = b == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
  } else {
    cp = kReplacement;
    return 1;
  }
  for (uint32_t i = 1; i <= need; ++i) {
    if (i >= avail || p[i] < lo || p[i] > hi) {
      cp = kReplacement;
      return i;
    }
    cp = (cp << 6) | (p[i] & 0x3Fu);
    lo = 0x80;
    hi = 0xBF;
  }
  return need + 1;
}

inline uint32_t putCodePoint(char16_t* out, uint32_t cp) {
  if (cp < 0x10000) {
    out[0] = static_cast<char16_t>(cp);
    return 1;
  }
  cp -= 0x10000;
  out[0] = static_cast<char16_t>(0xD800 + (cp >> 10));
  out[1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  return 2;
}

// Encodes text[0 .. units) (or up to the zero unit when `terminated`) into at most `room` bytes;
// answers the bytes the whole text needs when out is null, else the bytes written.
uint32_t wideToAnsi(char* out, const char16_t* text, uint32_t units, bool terminated, uint32_t room) {
  uint32_t n = 0;
  char bytes[4];
  uint32_t len;
  for (uint32_t i = 0; i < units;) {
    if (terminated && text[i] == 0) break;
    const uint32_t taken = encodeAnsi(text + i, units - i, bytes, len);
    if (out != nullptr) {
      if (len > room - n) break;
      for (uint32_t k = 0; k < len; ++k) out[n + k] = bytes[k];
    }
    n += len;
    i += taken;
  }
  return n;
}

uint32_t ansiToWide(char16_t* out, const char* data, uint32_t bytes, bool terminated, uint32_t room) {
  const auto* p = reinterpret_cast<const uint8_t*>(data);
  uint32_t n = 0;
  uint32_t cp;
  for (uint32_t i = 0; i < bytes;) {
    if (terminated && p[i] == 0) break;
    i += decodeAnsi(p + i, bytes - i, cp);
    const uint32_t len = cp < 0x10000 ? 1 : 2;
    if (out != nullptr) {
      if (len > room - n) break;
      putCodePoint(out + n, cp);
    }
    n += len;
  }
  return n;
}

uint32_t wideToAnsiCall(char* out, const char16_t* text, uint32_t units, uint32_t size, bool terminator) {
  const bool terminated = units == kUnbounded;
  const uint32_t t = terminator ? 1 : 0;
  if (sizeQuery(out, size)) {
    return text == nullptr ? 0 : wideToAnsi(nullptr, text, units, terminated, 0) + t;
  }
  const uint32_t n = text == nullptr ? 0 : wideToAnsi(out, text, units, terminated, size - t);
  if (terminator) out[n] = 0;
  return n + t;
}

uint32_t ansiToWideCall(char16_t* out, const char* data, uint32_t bytes, uint32_t size, bool terminator) {
  const bool terminated = bytes == kUnbounded;
  const uint32_t t = terminator ? 1 : 0;
  if (sizeQuery(out, size)) {
    return data == nullptr ? 0 : ansiToWide(nullptr, data, bytes, terminated, 0) + t;
  }
  const uint32_t n = data == nullptr ? 0 : ansiToWide(out, data, bytes, terminated, size - t);
  if (terminator) out[n] = 0;
  return n + t;
}

}  // namespace

uint32_t ztWideLength(const char16_t* text) {
  if (text == nullptr) return 0;
  const char16_t* p = text;
  while (*p != 0) ++p;
  return static_cast<uint32_t>(p - text);
}

uint32_t ztUtf8Length(const char16_t* text, bool terminator) {
  if (text == nullptr) return 0;
  uint32_t n = 0;
  for (const char16_t* p = text; *p != 0; ++p) n += unitLength(*p);
  return n + (terminator ? 1 : 0);
}

uint32_t ztWideToUtf8(char* out, const char16_t* text, uint32_t size, bool terminator) {
  if (sizeQuery(out, size)) return ztUtf8Length(text, terminator);
  const uint32_t t = terminator ? 1 : 0;
  const uint32_t room = size - t;
  uint32_t n = 0;
  if (text != nullptr) {
    for (const char16_t* p = text; *p != 0; ++p) {
      const uint32_t len = unitLength(*p);
      if (len > room - n) break;
      putUnit(out + n, *p);
      n += len;
    }
  }
  if (terminator) out[n] = 0;
  return n + t;
}

uint32_t ztUtf8CharCount(const char* data, uint32_t count, bool terminator) {
  return utf8Count(data, count, terminator);
}

uint32_t ztUtf8ToWide(char16_t* out, const char* data, uint32_t size, bool terminator) {
  return ztUtf8ToWideN(out, data, kUnbounded, size, terminator);
}

uint32_t ztUtf8ToWideN(char16_t* out, const char* data, uint32_t count, uint32_t size, bool terminator) {
  if (sizeQuery(out, size)) return utf8Count(data, count, terminator);
  return utf8Decode(out, data, count, size, terminator);
}

uint32_t ztUtf8SequenceLength(const uint8_t* p) {
  if (p == nullptr) return 0;
  const uint8_t b = p[0];
  if (b < 0x80) return 1;
  if (b < 0xC0) return 0;
  const uint32_t len = leadClass(b);
  for (uint32_t k = 1; k < len; ++k) {
    // A zero byte fails this test too, so the check never runs past the text's end.
    if (p[k] < 0x80 || p[k] > 0xBF) return 0;
  }
  return len;
}

uint32_t ztUtf8Next(const char* data, uint32_t index, uint32_t bound) {
  if (data == nullptr || bound == 0) return 0;
  const uint32_t last = bound - 1;
  if (index >= last) return last;
  const auto* p = reinterpret_cast<const uint8_t*>(data);
  const uint8_t b = p[index];
  if (b == 0) return index;
  if (b < 0x80) return index + 1;
  if (b < 0xC0) {
    uint32_t j = index + 1;
    while (j < last && p[j] >= 0x80 && p[j] < 0xC0) ++j;
    return j;
  }
  const uint32_t len = leadClass(b);
  if (len > last - index) return index;
  // A sequence cut short by the terminator is no step: never walk past the text's end.
  for (uint32_t k = 1; k < len; ++k)
    if (p[index + k] == 0) return index;
  return index + len;
}

uint32_t ztUtf8Advance(const char* data, uint32_t count, uint32_t bound, bool* complete) {
  uint32_t index = 0;
  bool all = true;
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t next = ztUtf8Next(data, index, bound);
    if (next == index) {
      all = false;
      break;
    }
    index = next;
  }
  if (complete != nullptr) *complete = all;
  return index;
}

uint32_t ztAnsiLength(const char16_t* text, bool terminator) {
  return wideToAnsiCall(nullptr, text, kUnbounded, 0, terminator);
}

uint32_t ztWideToAnsi(char* out, const char16_t* text, uint32_t size, bool terminator) {
  return wideToAnsiCall(out, text, kUnbounded, size, terminator);
}

uint32_t ztWideToAnsiN(char* out, const char16_t* text, uint32_t units, uint32_t size, bool terminator) {
  return wideToAnsiCall(out, text, units, size, terminator);
}

uint32_t ztAnsiToWideLength(const char* data, bool terminator) {
  return ansiToWideCall(nullptr, data, kUnbounded, 0, terminator);
}

uint32_t ztAnsiToWide(char16_t* out, const char* data, uint32_t size, bool terminator) {
  return ansiToWideCall(out, data, kUnbounded, size, terminator);
}

uint32_t ztAnsiToWideN(char16_t* out, const char* data, uint32_t bytes, uint32_t size, bool terminator) {
  return ansiToWideCall(out, data, bytes, size, terminator);
}

uint32_t ztAnsiEncodeChar(const char16_t* text, uint32_t units, char bytes[4], uint32_t* byteCount) {
  uint32_t len = 0;
  const uint32_t taken = units == 0 ? 0 : encodeAnsi(text, units, bytes, len);
  if (byteCount != nullptr) *byteCount = len;
  return taken;
}

uint32_t ztAnsiDecodeChar(const char* data, uint32_t bytes, char16_t units[2], uint32_t* unitCount) {
  uint32_t taken = 0;
  uint32_t len = 0;
  if (bytes != 0) {
    uint32_t cp;
    taken = decodeAnsi(reinterpret_cast<const uint8_t*>(data), bytes, cp);
    len = putCodePoint(units, cp);
  }
  if (unitCount != nullptr) *unitCount = len;
  return taken;
}
