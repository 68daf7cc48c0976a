#include "runtime/registry/ZTRegMultiString.h"

#include <cstring>
#include <utility>

#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTMemBlock.h"

namespace {

void putUnit(uint8_t* at, char16_t unit) {
  at[0] = static_cast<uint8_t>(unit & 0xFF);
  at[1] = static_cast<uint8_t>(unit >> 8);
}

char16_t unitAt(const uint8_t* data, uint32_t index) {
  return static_cast<char16_t>(data[2 * index] | (data[2 * index + 1] << 8));
}

}  // namespace

size_t ZTRegMultiString::byteSize() const {
  size_t n = 2;
  for (const ZTString& s : strings_) n += 2 * static_cast<size_t>(s.length()) + 2;
  return n;
}

ZTResult ZTRegMultiString::get(void* buffer, size_t size) const {
  if (!buffer) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  if (size < byteSize()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  auto* out = static_cast<uint8_t*>(buffer);
  size_t written = 0;
  for (const ZTString& s : strings_) {
    const char16_t* units = s.c_str();
    const int32_t len = s.length();
    for (int32_t i = 0; i <= len; ++i, written += 2) putUnit(out + written, units[i]);
  }
  putUnit(out + written, 0);
  written += 2;
  if (written != size)
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr,
          u"%s - Byte count copied does not match bytes allocated (%d of %Iu bytes).", u"ZTRegMultiString::get()",
          static_cast<int32_t>(written), size);
  return ZTError::eNoError;
}

ZTResult ZTRegMultiString::get(ZTMemBlock& block) const {
  const size_t n = byteSize();
  if (n > UINT32_MAX) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  // Secure before the bytes go in, so that no unwiped copy of a secret is left behind.
  for (const ZTString& s : strings_)
    if (s.isSecure()) block.setSecure(true);
  const ZTResultCode code = block.resize(static_cast<uint32_t>(n));
  if (code != ZTError::eNoError) return ztErrorAt(code, ZT_HERE);
  ZTResult r = get(block.data(), n);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult ZTRegMultiString::set(const void* data, uint32_t count) {
  return parse(static_cast<const uint8_t*>(data), count, false);
}

ZTResult ZTRegMultiString::set(const ZTMemBlock& block) {
  const uint32_t n = block.size();
  // An empty block has no bytes to point at; it is the byte count of 0 that is refused.
  static const uint8_t kNothing = 0;
  ZTResult r = parse(n ? block.data() : &kNothing, n, block.isSecure());
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult ZTRegMultiString::parse(const uint8_t* data, uint32_t count, bool secure) {
  if (!data) return ZTError::eNullPointer;
  if (count == 0) return ztErrorAt(ZTError::eBadFormat, ZT_HERE);
  if (count == 2 && data[0] == 0 && data[1] == 0) {
    strings_.clear();
    return ZTError::eNoError;
  }
  if (count < 4 || data[count - 4] || data[count - 3] || data[count - 2] || data[count - 1])
    return ztErrorAt(ZTError::eBadFormat, ZT_HERE);
  // Built aside and swapped in, so that a failure leaves the list as it was.
  std::vector<ZTString> parsed;
  const uint32_t units = count / 2;
  const uint32_t lastStart = (count - 4) / 2;
  for (uint32_t index = 0; index <= lastStart;) {
    uint32_t end = index;
    // The last four bytes are zero, so a zero unit always ends the scan inside the data.
    while (end < units && unitAt(data, end) != 0) ++end;
    const uint32_t len = end - index;
    ZTString text(secure);
    if (len) {
      if (len > INT32_MAX - 1) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
      char16_t* out = text.getWritableBuffer(static_cast<int32_t>(len) + 1);
      if (text.capacity() < static_cast<int32_t>(len) + 1) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
      for (uint32_t i = 0; i < len; ++i) out[i] = unitAt(data, index + i);
      out[len] = 0;
      text.releaseBuffer(static_cast<int32_t>(len));
    }
    parsed.push_back(std::move(text));
    index = end + 1;
  }
  strings_.swap(parsed);
  return ZTError::eNoError;
}

ZTResult ZTString::split(ZTRegMultiString& list, const char16_t* delimiters) const {
  if (!delimiters) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  if (!*delimiters) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  int32_t position = 0;
  ZTString token;
  for (;;) {
    ZTResult r = tokenize(token, position, delimiters);
    if (r.getCode() == ZTError::eNotFound) return ZTError::eNoError;
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    // tokenize gives the token this string's secure flag.
    list.append(token);
  }
}
