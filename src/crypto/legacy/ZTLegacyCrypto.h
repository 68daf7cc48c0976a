// ZTLegacyCrypto: the runtime's older format for small secrets. The key is MD5 of the key text's
// UTF-8 bytes; a message is
//   IV (16 random bytes) || AES-128-CFB8(key, IV, data || MD5(IV || data))
// so it is 32 bytes longer than its data. Texts are encrypted with their UTF-8 bytes and one zero
// byte, and stored as one line of base64. Immutable once made; shareable between threads.
#pragma once

#include <memory>

#include "runtime/core/ZTResult.h"

class ZTMemBlock;
class ZTRng;
class ZTString;
class ZTSymmetricKey;

class ZTLegacyCrypto {
 public:
  static ZTResult create(const ZTString& keyStr, std::shared_ptr<ZTLegacyCrypto>& out);

  // The key text of entries made without a pass phrase: the machine's first MAC address (12
  // hexadecimal digits, or a fixed fallback when there is none) and a suffix, built once per
  // process. The suffix is the machine setting "LegacyKeySuffix" of "Software\Orvane\ZtRT\Crypto"
  // (HKEY_LOCAL_MACHINE), the built-in default when it is not set.
  static const ZTString& machineKeyText();
  static const char16_t* const kDefaultMachineKeySuffix;
  static const char16_t* const kNoMacFallback;

  ZTResult encryptBytes(ZTMemBlock& out, const void* data, uint32_t length) const;
  // eVerifyFailed for a message shorter than 32 bytes or one whose digest does not match; `out`
  // is then unchanged.
  ZTResult decryptBytes(ZTMemBlock& out, const void* data, uint32_t length) const;
  ZTResult encryptString(ZTString& out, const ZTString& plain) const;
  ZTResult decryptString(ZTString& plain, const ZTString& text) const;

 private:
  std::shared_ptr<ZTSymmetricKey> key_;
  std::shared_ptr<ZTRng> rng_;
};
