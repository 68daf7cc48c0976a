/*
 * Appends formatted text in two steps: vprintf() measures the result first, then formats straight
 * into the target's buffer. If the measured text does not fit, the buffer is grown, and what the
 * byte limit or a failed growth leaves no room for is cut by appendCut().
 */
#include "session/mcapi/AppendWriter.h"

#include <algorithm>

#include "comm/logging/CommLog.h"
#include "runtime/core/ZTFormat.h"

namespace comm::mcapi {

namespace {
constexpr uint64_t kMaxStringUnits = 0x3FFFFFFF;
}

ZTResult AppendWriter::printf(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  ZTResult result = vprintf(format, args);
  va_end(args);
  return result;
}

// Counts in bytes because the limit may be odd. With capacity 10, length 3 and a limit of 15, 8
// bytes are used and the remaining 7 hold 3 whole units.
uint32_t AppendWriter::freeUnits() const {
  uint64_t roomBytes = static_cast<uint64_t>(target_.capacity()) * 2;
  if (byteLimit_ != 0) roomBytes = std::min<uint64_t>(roomBytes, byteLimit_);
  const uint64_t usedBytes = static_cast<uint64_t>(target_.length()) * 2 + 2;
  return roomBytes <= usedBytes ? 0 : static_cast<uint32_t>((roomBytes - usedBytes) / 2);
}

bool AppendWriter::grow(uint64_t units) {
  if (units <= static_cast<uint64_t>(target_.capacity())) return true;
  // Growing with a zero fill keeps the text and its length.
  if (units <= kMaxStringUnits && !target_.resize(static_cast<int32_t>(units), 0).isError()) return true;
  logging::logLevel(ZTLogLevel::eError, u"AppendWriter::_grow: failed to allocate %d bytes",
                    static_cast<int32_t>(std::min<uint64_t>(units * 2, INT32_MAX)));
  return false;
}

uint32_t AppendWriter::appendCut(const char16_t* format, va_list args) {
  const uint32_t room = freeUnits();
  if (room == 0) return 0;
  const int32_t length = target_.length();
  char16_t* buffer = target_.getWritableBuffer(0);
  // The extra unit is for the terminating zero, which freeUnits() has already set aside.
  const ZTFormatOutcome outcome = ztVFormat(buffer + length, room + 1, format, args);
  target_.releaseBuffer(length + static_cast<int32_t>(outcome.length));
  return outcome.length;
}

ZTResult AppendWriter::vprintf(const char16_t* format, va_list args) {
  va_list measure;
  // Measuring uses up a va_list, so it works on a copy and leaves args for the one formatting call
  // that follows.
  va_copy(measure, args);
  const int64_t units = ztVFormatLength(format, measure);
  va_end(measure);
  if (units < 0) return ZTError::eBadParameter;
  if (units == 0) return ZTError::eNoError;

  const uint64_t length = static_cast<uint64_t>(target_.length());
  if (static_cast<uint64_t>(units) > freeUnits()) {
    const uint64_t neededBytes = (length + static_cast<uint64_t>(units) + 1) * 2;
    // An exact fit also comes this way and still succeeds: with limit 20 and length 4, 5 units
    // need 20 bytes and all go in, while 7 units are cut to 5 and answer eEnd.
    if (byteLimit_ != 0 && neededBytes >= byteLimit_) {
      // Whatever the string holds now, the limit may be used up to its last whole unit.
      grow(byteLimit_ / 2);
      return appendCut(format, args) == static_cast<uint64_t>(units) ? ZTError::eNoError : ZTError::eEnd;
    }
    if (!grow(neededBytes)) {
      appendCut(format, args);
      return ZTError::eNoMemory;
    }
  }
  // Fetched only after any growth, which may have moved the buffer.
  char16_t* buffer = target_.getWritableBuffer(0);
  const ZTFormatOutcome outcome = ztVFormat(buffer + length, static_cast<uint32_t>(units) + 1, format, args);
  target_.releaseBuffer(static_cast<int32_t>(length + outcome.length));
  return ZTError::eNoError;
}

}  // namespace comm::mcapi
