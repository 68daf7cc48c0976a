// Arbitrary bytes as a proxy's challenge header value: its scheme token, its realm and, as a
// token, its Base64. Nothing read may be longer than the text it came from.
#include <cstdint>
#include <string>

#include "net/auth/JAuthChallenge.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTString.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace comm::dodiv;
  ZTString text;
  text.fromUTF8(reinterpret_cast<const char*>(data), static_cast<int32_t>(size));
  const int32_t length = text.length();
  check(challengeScheme(text).length() <= length);
  check(challengeScheme(text, 64).length() <= 64);
  check(extractRealm(text).length() <= length);
  ZTMemBlock bytes;
  if (decodeAuthToken(text, bytes)) check(bytes.size() <= static_cast<uint32_t>(length) / 4 * 3 + 3);
  return 0;
}
