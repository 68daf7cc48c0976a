// Checks and failure forms that every object of the crypto layer shares: the fatal assertion,
// the parameter-check and input-size results, and the logging of a data operation's failure.
#pragma once

#include <cstdint>
#include <memory>
#include <new>

#include "runtime/core/ZTResult.h"

class ZTMemBlock;
class ZTMemWriter;
class ZTString;

namespace qelcrypto {

// The largest input any crypto operation takes (0x0FFFFFFF bytes).
inline constexpr uint32_t kMaxInputBytes = 268435455;

// Logs "Assertion failure at <location>" at the critical level and raises the runtime's
// programming-error exception; it does not return.
[[noreturn]] void fatalAssertion(const char16_t* file, int32_t line, const char* function);

// eBadParameter with "Parameter check "<condition>" failed at <location>.", and the detail (a
// format with its arguments, may be null) after the message separator.
ZTResult parameterCheckFailed(const char16_t* condition, const char16_t* file, int32_t line, const char* function,
                              const char16_t* detail = nullptr, ...);

// eBadState with "Parameter check "<condition>" failed at <location>.": a value that an earlier
// step should have made is missing.
ZTResult presenceCheckFailed(const char16_t* condition, const char16_t* file, int32_t line, const char* function);

// eNoError, or eBadParameter with "Input is too large: ..." and the location when `available`
// exceeds kMaxInputBytes.
ZTResult checkInputSize(uint32_t available, const char16_t* file, int32_t line, const char* function);

// How a data operation answers a failure: the result is logged at the error level with the
// location added, and only its code is returned.
ZTResultCode logFailure(const ZTResult& result, const char16_t* file, int32_t line, const char* function);

// Gives back room a failed operation reserved at the writer: the bytes past `sizeBefore` are
// wiped and the writer's block ends where it ended before.
void dropRoom(ZTMemWriter& writer, uint32_t sizeBefore);

// Marks the writer's block secure before a secret goes in, so that the block wipes it when it
// grows or goes.
void markSecure(ZTMemWriter& writer);

// The UTF-8 bytes of a text, with its terminating zero when `withZero`, in `out`, which is marked
// secure first: the texts that reach the crypto layer are pass phrases and secrets.
ZTResult secureUtf8Bytes(const ZTString& text, bool withZero, ZTMemBlock& out);

// The factories' common form: allocates a T (eNoMemory when that fails), runs `init` on it (its
// failure returned with the location) and only then hands it out through `out`.
template <class T, class Out, class Init>
ZTResult makeInitialized(std::shared_ptr<Out>& out, Init&& init, const char16_t* file, int32_t line,
                         const char* function) {
  std::shared_ptr<T> made(new (std::nothrow) T());
  if (!made) return ztErrorAt(ZTError::eNoMemory, file, line, function);
  const ZTResult r = init(*made);
  if (r.isError()) return ztResultAt(r, file, line, function);
  out = std::move(made);
  return ZTError::eNoError;
}

}  // namespace qelcrypto

#define QELCRYPTO_ASSERT(condition) \
  do {                              \
    if (!(condition)) ::qelcrypto::fatalAssertion(ZT_HERE); \
  } while (0)

// Returns the failure of a called operation with this location added.
#define QELCRYPTO_RETURN_IF_ERROR(expression)                                 \
  do {                                                                        \
    const ZTResult qelcryptoResult_ = (expression);                           \
    if (qelcryptoResult_.isError()) return ztResultAt(qelcryptoResult_, ZT_HERE); \
  } while (0)
