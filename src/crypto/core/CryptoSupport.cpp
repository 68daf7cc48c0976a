/*
 * Builds the failure results that crypto operations hand back, and wipes or protects the memory
 * their secrets pass through. The check functions take the call site as file, line and function
 * and put it into the message as a location text, so a result names its caller and not this code.
 * dropRoom and markSecure act on the block behind a writer: a caller marks the block before a
 * secret goes in and, after a failure, cuts it back to the size it noted beforehand.
 */
#include "crypto/core/CryptoSupport.h"

#include <cstdarg>
#include <cstddef>
#include <cstdlib>

#include <openssl/crypto.h>

#include "pal/exception/PalException.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTMemWriter.h"
#include "runtime/core/ZTNarrowString.h"
#include "runtime/crash/ZTDebug.h"
#include "runtime/core/ZTString.h"

namespace qelcrypto {

void fatalAssertion(const char16_t* file, int32_t line, const char* function) {
  ztAssertFailed(ztMakeLocation(function, file, line).c_str());
  pal::raiseException(ztex::kProgrammingError, pal::kExceptionNoncontinuable, 0, nullptr);
  // A handler that continues a non-continuable exception gets no second chance.
  std::abort();
}

ZTResult parameterCheckFailed(const char16_t* condition, const char16_t* file, int32_t line, const char* function,
                              const char16_t* detail, ...) {
  ZTResult result(ZTError::eBadParameter, u"Parameter check \"%s\" failed at %s.", condition,
                  ztMakeLocation(function, file, line).c_str());
  if (detail) {
    va_list args;
    va_start(args, detail);
    result.appendMessageV(detail, args);
    va_end(args);
  }
  return result;
}

ZTResult presenceCheckFailed(const char16_t* condition, const char16_t* file, int32_t line, const char* function) {
  return ZTResult(ZTError::eBadState, u"Parameter check \"%s\" failed at %s.", condition,
                  ztMakeLocation(function, file, line).c_str());
}

ZTResult checkInputSize(uint32_t available, const char16_t* file, int32_t line, const char* function) {
  // The limit itself passes: 268435455 bytes are accepted, 268435456 give eBadParameter.
  if (available <= kMaxInputBytes) return ZTError::eNoError;
  ZTResult result(ZTError::eBadParameter, u"Input is too large: Max allowed <%Iu>. Actual <%Iu>.",
                  static_cast<size_t>(kMaxInputBytes), static_cast<size_t>(available));
  return ztResultAt(result, file, line, function);
}

ZTResultCode logFailure(const ZTResult& result, const char16_t* file, int32_t line, const char* function) {
  ztLogResultAt(ZTLogLevel::eError, result, file, line, function);
  return result.getCode();
}

void dropRoom(ZTMemWriter& writer, uint32_t sizeBefore) {
  ZTMemBlock* block = writer.block().get();
  // A writer without a block, or one that has not grown, has nothing to give back; the test also
  // keeps the subtraction below from wrapping around.
  if (!block || block->size() <= sizeBefore) return;
  // The wipe comes before the resize, while these bytes still belong to the block. With sizeBefore
  // 16 and a size of 48, the 32 bytes from offset 16 are cleared.
  OPENSSL_cleanse(block->data() + sizeBefore, block->size() - sizeBefore);
  block->resize(sizeBefore);
}

void markSecure(ZTMemWriter& writer) {
  if (writer.block()) writer.block()->setSecure(true);
}

ZTResult secureUtf8Bytes(const ZTString& text, bool withZero, ZTMemBlock& out) {
  out.setSecure(true);
  // The conversion measures first and allocates once, so no unwiped copy is left behind.
  ZTUTF8String utf8(text);
  utf8.setSecure(true);
  // The extra byte takes in the terminating zero: "abc" gives 3 bytes, or 4 with withZero.
  ZTResult r = out.assign(utf8.data(), static_cast<uint32_t>(utf8.byteLength()) + (withZero ? 1 : 0));
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

}  // namespace qelcrypto
