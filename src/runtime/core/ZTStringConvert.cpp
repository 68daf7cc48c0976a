// ZTString's conversions: numbers, printf-style and message-style formatting, string resources,
// UTF-8 and the ANSI code page.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "pal/text/PalResources.h"
#include "runtime/core/ZTAllocator.h"
#include "runtime/crash/ZTDebug.h"
#include "runtime/core/ZTFormat.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTNumberParse.h"
#include "runtime/core/ZTString.h"
#include "runtime/core/ZTUtf8.h"


namespace {

constexpr int32_t kFormatMaximum = 0x7FFFFFFE;
constexpr uint32_t kFormatStackUnits = 512;
constexpr int32_t kCrtInvalidArgument = 22;

// Shared by every string in the process. The pointer is stored without ownership, so the module
// must outlive its use here.
std::atomic<const pal::ResourceModule*> gResourceModule{nullptr};

// loc comes from the caller, so that error messages name the public method. A bad radix leaves out
// untouched, but a text that is not a number still overwrites it.
template <typename T>
ZTResult toInteger(const ZTString& s, T& out, int32_t radix, int64_t minimum, int64_t maximum, const char16_t* loc) {
  if (radix < 2 || radix > 36) return ZTResult(ZTError::eBadParameter, u"Radix %d in %s", radix, loc);
  int64_t value = 0;
  const size_t used = zt::parseInteger(s.c_str(), radix, minimum, maximum, value);
  out = static_cast<T>(value);
  if (used == 0) return ZTResult(ZTError::eBadFormat, u"String \"%s\" not a number in %s", s.c_str(), loc);
  return ZTError::eNoError;
}

}  // namespace

ZTResult ZTString::toInt32(int32_t& value, int32_t radix) const {
  return toInteger(*this, value, radix, INT32_MIN, INT32_MAX, ZT_LOC);
}

ZTResult ZTString::toInt64(int64_t& value, int32_t radix) const {
  return toInteger(*this, value, radix, INT64_MIN, INT64_MAX, ZT_LOC);
}

// ---- printf-style formatting -------------------------------------------------------------------

ZTResult ZTString::format(const char16_t* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  ZTResult r = formatV(fmt, args);
  va_end(args);
  return r;
}

ZTResult ZTString::formatV(const char16_t* fmt, va_list args) {
  if (!fmt) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  // The text can't serve as its own format, because the second pass may free or overwrite the
  // buffer while the format is still being read.
  if (fmt == buffer_) return ZTError::eBadParameter;
  // Most texts are short: format once on the stack and copy in, which also leaves arguments that
  // point into this string intact.
  char16_t stack[kFormatStackUnits];
  va_list copy;
  // A formatting pass uses up its argument list, so each pass gets a copy and args stays unread
  // for the second one.
  va_copy(copy, args);
  const ZTFormatOutcome first = ztVFormat(stack, kFormatStackUnits, fmt, copy);
  va_end(copy);
  if (first.status == ZTFormatStatus::eInvalid) {
    clear();
    return ztCodeFromCRTError(kCrtInvalidArgument);
  }
  if (first.status == ZTFormatStatus::eOk) {
    const ZTResult r = edit(stack, static_cast<int32_t>(first.length), -1);
    // The stack copy holds the same secure text, so it is zeroed once edit has read it, and also
    // before the longer second pass below.
    if (secure_) ztSecureZero(stack, sizeof(stack));
    if (r.isError()) {
      clear();
      return ZTError::eNoMemory;
    }
    return ZTError::eNoError;
  }
  if (secure_) ztSecureZero(stack, sizeof(stack));
  // The first pass measured the whole text: one more pass into a buffer that holds it.
  const int64_t size = std::min<int64_t>(static_cast<int64_t>(first.needed) + 1, kFormatMaximum);
  // For 600 needed units size is 601 with the terminator, and grow allocates ((601 / 16) + 3) * 16
  // = 640. The old text is not carried over, since it is about to be replaced.
  if (capacity_ < size && grow(size, false).isError()) {
    clear();
    return ZTError::eNoMemory;
  }
  va_copy(copy, args);
  const ZTFormatOutcome out = ztVFormat(buffer_, static_cast<uint32_t>(size), fmt, copy);
  va_end(copy);
  // Set by hand because the formatter wrote into the buffer directly and the cached length no
  // longer matches.
  length_ = static_cast<int32_t>(out.length);
  return out.status == ZTFormatStatus::eOk ? ZTResult(ZTError::eNoError) : ZTResult(ZTStatus::eTruncated);
}

ZTResult ZTString::formatN(int32_t maximum, const char16_t* fmt, ...) {
  if (!fmt) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  if (maximum < 0) return ZTResult(ZTError::eBadParameter, u"Negative length in %s", ZT_LOC);
  // maximum counts text units without the terminator: 10 needs a buffer of 11. Formatting goes
  // straight into this string, so the format and the arguments must not point into it.
  ZTResult r = resize(maximum + 1, 0);
  if (r.isError()) return r;
  va_list args;
  va_start(args, fmt);
  const ZTFormatOutcome out = ztVFormat(buffer_, static_cast<uint32_t>(maximum) + 1, fmt, args);
  va_end(args);
  if (out.status == ZTFormatStatus::eInvalid) {
    // Whatever the failed pass left in the buffer is counted again on the next query.
    length_ = -1;
    return ztCodeFromCRTError(kCrtInvalidArgument);
  }
  length_ = static_cast<int32_t>(out.length);
  return out.status == ZTFormatStatus::eTruncated ? ZTStatus::eTruncated : ZTError::eNoError;
}

// ---- message-style formatting ------------------------------------------------------------------
//
// Numbered inserts: %1 .. %99, each optionally followed by !printf-spec! (default !s!), taken from
// the argument list in order of their numbers, one pointer-sized argument each. %0 ends the output,
// %n is a line break, %% %. %! %space %\t give the character itself.

namespace {

// Works in two passes, because arguments can only be fetched in order while the text may use them
// in any order. A false answer may leave part of the text in out.
bool messageFormat(const char16_t* fmt, va_list args, ZTString& out) {
  // Find the highest insert number, so the arguments can be fetched in order once.
  int maxInsert = 0;
  for (const char16_t* p = fmt; *p; ++p) {
    if (*p != u'%') continue;
    ++p;
    if (*p >= u'1' && *p <= u'9') {
      int n = *p - u'0';
      // At most two digits are read: %123 is insert 12 followed by the literal 3. The second pass
      // has to read numbers in the same way, or an index could run past the fetched inserts.
      if (p[1] >= u'0' && p[1] <= u'9') n = n * 10 + (*++p - u'0');
      maxInsert = std::max(maxInsert, n);
    } else if (!*p) {
      // Stops at a lone percent sign at the end, since the loop's own step would move past the
      // terminator.
      break;
    }
  }
  // One slot more than the highest number, so inserts are indexed directly and slot 0 stays
  // unused. A text with only %3 still fetches three arguments, so the caller must pass all three.
  std::vector<uint64_t> inserts(static_cast<size_t>(maxInsert) + 1);
  for (int i = 1; i <= maxInsert; ++i) inserts[static_cast<size_t>(i)] = va_arg(args, uint64_t);

  out.clear();
  ZTString piece;
  for (const char16_t* p = fmt; *p; ++p) {
    if (*p != u'%') {
      if (out.append(p, 1).isError()) return false;
      continue;
    }
    ++p;
    if (!*p) return false;
    // Ends the text successfully, although inserts after it were still counted and fetched above.
    if (*p == u'0') return true;
    if (*p == u'n') {
      if (out.append(u"\r\n", 2).isError()) return false;
      continue;
    }
    if (*p < u'1' || *p > u'9') {
      if (out.append(p, 1).isError()) return false;
      continue;
    }
    int n = *p - u'0';
    if (p[1] >= u'0' && p[1] <= u'9') n = n * 10 + (*++p - u'0');
    char16_t spec[32] = u"%s";
    if (p[1] == u'!') {
      const char16_t* end = p + 2;
      while (*end && *end != u'!') ++end;
      // Rejects a missing closing mark, an empty spec and one over 28 units; 28 with the percent
      // sign and terminator still fit the 32-unit array.
      if (!*end || end - (p + 2) > 28 || end == p + 2) return false;
      // For %1!05d! this builds %05d. p is left on the closing mark, and the loop steps past it.
      spec[0] = u'%';
      std::memcpy(spec + 1, p + 2, static_cast<size_t>(end - (p + 2)) * 2);
      spec[end - (p + 2) + 1] = 0;
      p = end;
    }
    // The insert travels as one pointer-sized value; hand it to the formatter as such.
    char16_t work[512];
    const uint64_t v = inserts[static_cast<size_t>(n)];
    // The conversion letter is the last unit of the spec and decides whether the value is passed
    // as a pointer or as an integer.
    const char16_t last = spec[ztWideLength(spec) - 1];
    ZTFormatOutcome o;
    if (last == u's' || last == u'S' || last == u'p')
      o = ztFormat(work, 512, spec, reinterpret_cast<const void*>(v));
    else
      o = ztFormat(work, 512, spec, v);
    if (o.status == ZTFormatStatus::eInvalid) return false;
    if (o.status == ZTFormatStatus::eTruncated) {
      // Long inserts: format again with a buffer that fits.
      if (last == u's' || last == u'S' || last == u'p')
        piece.format(spec, reinterpret_cast<const void*>(v));
      else
        piece.format(spec, v);
      if (out.append(piece).isError()) return false;
    } else if (out.append(work, static_cast<int32_t>(o.length)).isError()) {
      return false;
    }
  }
  return true;
}

// Whether the text holds a numbered insert (%1 .. %99); "%%" is a percent sign in both forms.
bool hasNumberedInsert(const char16_t* fmt) {
  for (const char16_t* p = fmt; *p; ++p) {
    if (*p != u'%') continue;
    // Steps over the unit after each percent sign, so %%1 is not taken for an insert.
    if (!*++p) break;
    if (*p >= u'1' && *p <= u'9') return true;
  }
  return false;
}

}  // namespace

// Message texts (numbered inserts) go to the message formatter; callers also pass printf-style
// texts, which that formatter would read as literal text ("line %d" gave "line d").
ZTString ZTString::formatFromString(const char16_t* fmt, ...) {
  ZTString out;
  bool ok = false;
  if (fmt) {
    va_list args;
    va_start(args, fmt);
    ok = hasNumberedInsert(fmt) ? messageFormat(fmt, args, out) : !out.formatV(fmt, args).isError();
    va_end(args);
    // Like the system formatter, a text that comes out empty has produced nothing.
    ok = ok && out.length() > 0;
    if (!ok) ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"Error attempting to format '%s': errNum = '%d'.", fmt, 87);
  }
  if (!ok) out = u"Failure in formatFromString()";
  return out;
}

ZTString ZTString::formatFromResource(uint32_t id, ...) {
  ZTString fallback;
  // Built first for the two paths that give up without a more specific message: no module set, and
  // a text that fails to format.
  fallback.format(u"Failed to load string resource %u.", id);
  const pal::ResourceModule* module = gResourceModule.load();
  if (!module) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s", u"ZTString::setInstance not called!");
    return fallback;
  }
  const std::u16string* text = module->find(id);
  ZTString out;
  // Texts of 4095 units or more are refused here, whereas fromRes cuts them to 4095.
  if (text && text->size() >= 4095) {
    out.format(u"String resource %u required more than %d bytes to load", id, 8192);
    ztLogText(ZTLogLevel::eWarning, out.c_str());
    return out;
  }
  if (!text || text->empty()) {
    out.format(u"String resource %u could not be found", id);
    ztLogText(ZTLogLevel::eWarning, out.c_str());
    return out;
  }
  va_list args;
  va_start(args, id);
  // Resource texts go to the message formatter whatever their form; there is no printf detection
  // as in formatFromString.
  const bool ok = messageFormat(text->c_str(), args, out);
  va_end(args);
  if (!ok) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"Error attempting to format '%s': errNum = '%d'.", text->c_str(), 87);
    return fallback;
  }
  return out;
}

void ZTString::setInstance(const pal::ResourceModule* module) { gResourceModule.store(module); }

const pal::ResourceModule* ZTString::getInstance() { return gResourceModule.load(); }

ZTResult ZTString::fromRes(uint32_t id, const char16_t* defaultText) {
  const pal::ResourceModule* module = gResourceModule.load();
  // Unlike in formatFromResource, a missing module is replaced by the process's own and stored, so
  // later calls of both methods use it.
  if (!module) {
    module = pal::ResourceModule::processModule();
    gResourceModule.store(module);
  }
  const std::u16string* text = module->find(id);
  if (!text || text->empty()) {
    // The default text is put in place, yet the answer stays eNotFound so the caller can tell.
    // With a null or empty default the old text remains.
    if (defaultText && *defaultText) ztLogIfError(ZTLogLevel::eError, assign(defaultText), ZT_HERE);
    return ZTError::eNotFound;
  }
  ZTResult r = assign(text->c_str(), static_cast<int32_t>(std::min<size_t>(text->size(), 4095)));
  if (r.isError()) r.logError(u"Failure in ZTString::fromRes()");
  return r.getCode();
}

// ---- UTF-8 and the ANSI code page --------------------------------------------------------------

ZTResult ZTString::fromUTF8(const char* text, int32_t count) {
  if (!text) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  const uint32_t bytes = count < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(count);
  const uint32_t units = ztUtf8CharCount(text, bytes, true);
  if (units > 0x7FFFFFFEu) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  const bool wasSecure = secure_;
  clear();
  getWritableBuffer(static_cast<int32_t>(units));
  // getWritableBuffer still returns a buffer when growth fails, so the capacity is the test of
  // success. By then the old text is already gone.
  if (capacity_ < static_cast<int32_t>(units)) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  const uint32_t written = ztUtf8ToWideN(buffer_, text, bytes, units, true);
  // written includes the terminator, so abc gives 4 and a length of 3.
  buffer_[written - 1] = 0;
  length_ = static_cast<int32_t>(written - 1);
  secure_ = wasSecure;
  return ZTError::eNoError;
}

ZTResult ZTString::fromAnsi(const char* text) {
  if (!text) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  const uint32_t units = ztAnsiToWideLength(text, true);
  if (units > 0x7FFFFFFEu) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  clear();
  getWritableBuffer(static_cast<int32_t>(units));
  if (capacity_ < static_cast<int32_t>(units)) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  const uint32_t written = ztAnsiToWide(buffer_, text, units, true);
  buffer_[written - 1] = 0;
  length_ = static_cast<int32_t>(written - 1);
  return ZTError::eNoError;
}

ZTResult ZTString::toUTF8(char* out, uint32_t size, int32_t* written, bool terminator) const {
  if (!out || size == 0) {
    // Without an output buffer this is a size query: the byte count goes to written and the normal
    // answer is eNoMemory, not success.
    if (!written) return ZTError::eBadParameter;
    *written = static_cast<int32_t>(ztUtf8Length(buffer_, terminator));
    return ZTError::eNoMemory;
  }
  const uint32_t n = ztWideToUtf8(out, buffer_, size, terminator);
  if (written) *written = static_cast<int32_t>(n);
  return ZTError::eNoError;
}

ZTResult ZTString::toMultiByte(char* out, int32_t size, int32_t* written, uint32_t /*flags*/) const {
  // Also a size query, here for a negative size too. The terminator is always asked for, and flags
  // has no effect.
  if (!out || size <= 0) {
    if (!written) return ZTError::eBadParameter;
    *written = static_cast<int32_t>(ztAnsiLength(buffer_, true));
    return ZTError::eNoMemory;
  }
  const uint32_t n = ztWideToAnsi(out, buffer_, static_cast<uint32_t>(size), true);
  if (written) *written = static_cast<int32_t>(n);
  return ZTError::eNoError;
}
