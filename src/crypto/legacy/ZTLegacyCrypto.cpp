/*
 * Encrypts byte strings and text under an AES-128 key made from the MD5 of a key string. A message
 * is a random IV followed by the CFB8 encryption of the data and its digest; decryptBytes
 * recomputes that digest and releases data only on a match. The string methods wrap the byte
 * methods in UTF-8 and Base64. machineKeyText builds a key string for the machine once per
 * process. The order of fields, the digest and the terminating zero are all part of the stored
 * format.
 */
#include "crypto/legacy/ZTLegacyCrypto.h"

#include <openssl/crypto.h>

#include <cstddef>
#include <mutex>
#include <new>
#include <vector>

#include "crypto/core/CryptoSupport.h"
#include "crypto/core/ICipher.h"
#include "crypto/core/IHash.h"
#include "crypto/primitives/ZTAes128Cfb8.h"
#include "crypto/primitives/ZTHash.h"
#include "crypto/primitives/ZTOpensslHash.h"
#include "crypto/primitives/ZTRng.h"
#include "crypto/primitives/ZTSymmetricKey.h"
#include "runtime/core/ZTBase64.h"
#include "runtime/registry/ZTClearEntry.h"
#include "runtime/crash/ZTDebug.h"
#include "runtime/platform/ZTHardwareInfo.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"
#include "runtime/core/ZTString.h"

// A fixed name for error locations, used here in place of ZT_HERE; only the line and function
// vary.
#define ZT_LEGACY_FILE u"Crypto\\Common\\ZTLegacyCrypto"
#define ZT_LEGACY_HERE ZT_LEGACY_FILE, __LINE__, __func__

namespace {

constexpr uint32_t kDigestBytes = 16;
constexpr const char16_t* kSettingsKey = u"Software\\Orvane\\ZtRT\\Crypto";
constexpr const char16_t* kSuffixSetting = u"LegacyKeySuffix";

// The hash call reports a bare code, which is turned into a result with a location only when it is
// an error.
ZTResult md5Of(const ZTMemBlock& bytes, ZTMemBlock& digest) {
  std::shared_ptr<IHash> md5;
  ZTResult r = ZTMd5::create(md5);
  if (r.isError()) return ztResultAt(r, ZT_LEGACY_HERE);
  ZTMemReader reader(&bytes);
  ZTMemWriter writer(&digest);
  const ZTResultCode code = md5->hash(reader, writer);
  return code == ZTError::eNoError ? ZTResult(code) : ztErrorAt(code, ZT_LEGACY_HERE);
}

// MD5(IV || data). The IV travels in the clear, so the digest would test guesses of the data: it
// is kept as secret as the data.
ZTResult digestOf(const uint8_t* iv, uint32_t ivLength, const uint8_t* data, uint32_t length, ZTMemBlock& digest) {
  digest.setSecure(true);
  ZTMemBlock covered;
  // The block holds a copy of the plain data next to the IV, so it is marked secure before
  // anything is put in.
  covered.setSecure(true);
  ZTResult r = covered.assign(iv, ivLength);
  if (!r.isError() && length) r = covered.writeAt(data, length, ivLength);
  if (r.isError()) return ztResultAt(r, ZT_LEGACY_HERE);
  return md5Of(covered, digest);
}

}  // namespace

// Both must stay as they are for values written by earlier builds to stay readable.
const char16_t* const ZTLegacyCrypto::kDefaultMachineKeySuffix = u"ZtRTLegacyKeyTxt";
const char16_t* const ZTLegacyCrypto::kNoMacFallback = u"ZtRTNoMacAdr";

// Joins the first MAC address, or a fixed fallback, with a suffix from the machine's registry
// settings. The text is built under the lock on the first call and never freed, so the returned
// reference stays valid. Later changes to the network adapters or the setting have no effect until
// the process restarts.
const ZTString& ZTLegacyCrypto::machineKeyText() {
  static std::mutex lock;
  static ZTString* text = nullptr;  // kept for the life of the process
  std::lock_guard<std::mutex> guard(lock);
  if (text) return *text;
  ZTString* made = new ZTString();
  made->setSecure(true);
  std::vector<ZTString> macs;
  ZTResult r = ZTHardwareInfo::getMacAddresses(macs);
  if (r.isError() || macs.empty()) {
    // An empty list is not an error from the query, so one is made up for the log. Neither case
    // stops the call: the fallback takes the address's place.
    if (!r.isError()) r = ZTResult(ZTError::eNotFound, u"No MAC address found.");
    ztLogResultAt(ZTLogLevel::eError, r, ZT_LEGACY_HERE);
    *made = kNoMacFallback;
  } else {
    *made = macs.front();
  }
  ZTString suffix;
  ZTClearEntry settings(kSettingsKey, pal::RegRoot::LocalMachine, 0);
  // The default passed to readString does not cover a failed read or a stored empty string, so
  // both are caught here.
  if (settings.readString(kSuffixSetting, suffix, kDefaultMachineKeySuffix).isError() ||
      suffix.isEmpty() == ZTStatus::eYes)
    suffix = kDefaultMachineKeySuffix;
  // The address comes first and the suffix second; the reverse order would give another key and
  // make stored values unreadable.
  r = made->append(suffix);
  if (r.isError()) ztLogResultAt(ZTLogLevel::eError, r, ZT_LEGACY_HERE);
  text = made;
  return *text;
}

// The MD5 digest of the key string is 16 bytes, just the size of an AES-128 key, so a string of
// any length but zero works. out is set only once both the key and the random generator exist.
ZTResult ZTLegacyCrypto::create(const ZTString& keyStr, std::shared_ptr<ZTLegacyCrypto>& out) {
  if (keyStr.isEmpty() != ZTStatus::eNo)
    return ZTResult(ZTError::eBadParameter, u"Parameter check \"%s\" failed at %s.", u"keyStr.isEmpty() == ZTStatus::eNo",
                    ztMakeLocation(__func__, ZT_LEGACY_FILE, __LINE__).c_str());
  std::shared_ptr<ZTLegacyCrypto> made(new (std::nothrow) ZTLegacyCrypto());
  if (!made) return ztErrorAt(ZTError::eNoMemory, ZT_LEGACY_HERE);
  ZTMemBlock digest;
  digest.setSecure(true);
  ZTResult r = ZTHash::md5(keyStr, digest);
  if (!r.isError()) r = ZTSymmetricKey::create(digest, made->key_);
  if (!r.isError()) r = ZTRng::create(made->rng_);
  if (r.isError()) return ztResultAt(r, ZT_LEGACY_HERE);
  out = std::move(made);
  return ZTError::eNoError;
}

// Builds IV || encrypt(data || digest). CFB8 keeps the length, so with a 16-byte IV 10 bytes of
// data become 16 + 10 + 16 = 42. A new IV for each call makes equal data encrypt differently.
ZTResult ZTLegacyCrypto::encryptBytes(ZTMemBlock& out, const void* data, uint32_t length) const {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  const uint32_t ivLength = ZTAes128Cfb8Encryptor::ivLength();
  ZTMemBlock iv, work, digest, message;
  work.setSecure(true);
  ZTMemWriter ivWriter(&iv);
  ZTResult r = rng_->getBytes(ivLength, ivWriter);
  if (!r.isError()) r = digestOf(iv.data(), ivLength, bytes, length, digest);
  if (!r.isError() && length) r = work.assign(bytes, length);
  // Placed directly behind the data, so for empty data it starts at offset 0 and is all that gets
  // encrypted.
  if (!r.isError()) r = work.writeAt(digest.data(), digest.size(), length);
  if (!r.isError()) r = message.assign(iv.data(), ivLength);
  if (r.isError()) return ztResultAt(r, ZT_LEGACY_HERE);
  std::shared_ptr<IEncryptor> encryptor;
  ZTMemReader ivReader(&iv);
  r = ZTAes128Cfb8Encryptor::create(key_, ivReader, encryptor, true);
  if (r.isError()) return ztResultAt(r, ZT_LEGACY_HERE);
  ZTMemReader workReader(&work);
  // Starts writing behind the IV already in message; starting at 0 would overwrite it.
  ZTMemWriter messageWriter(&message, ivLength);
  const ZTResultCode code = encryptor->encrypt(workReader, messageWriter);
  if (code != ZTError::eNoError) return ztErrorAt(code, ZT_LEGACY_HERE);
  // Assigned only when the message is complete, so a failure leaves the caller's block unchanged.
  out = message;
  return ZTError::eNoError;
}

ZTResult ZTLegacyCrypto::decryptBytes(ZTMemBlock& out, const void* data, uint32_t length) const {
  const uint32_t ivLength = ZTAes128Cfb8Decryptor::ivLength();
  // The size of a message for empty data: an IV and an encrypted digest. It also ensures that the
  // split into iv and rest below stays within the input.
  const uint32_t minimum = ivLength + kDigestBytes;
  if (length < minimum)
    return ztResultAt(ZTResult(ZTError::eVerifyFailed,
                               u"ZTLegacyCrypto::decryptBytes() Not enough data: got %Iud, expected at least %Iu",
                               static_cast<size_t>(length), static_cast<size_t>(minimum)),
                      ZT_LEGACY_HERE);
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  ZTMemBlock iv(bytes, ivLength), rest(bytes + ivLength, length - ivLength), plain, digest;
  plain.setSecure(true);
  std::shared_ptr<IDecryptor> decryptor;
  ZTMemReader ivReader(&iv);
  ZTResult r = ZTAes128Cfb8Decryptor::create(key_, ivReader, decryptor, true);
  if (r.isError()) return ztResultAt(r, ZT_LEGACY_HERE);
  ZTMemReader restReader(&rest);
  ZTMemWriter plainWriter(&plain);
  const ZTResultCode code = decryptor->decrypt(restReader, plainWriter);
  if (code != ZTError::eNoError) return ztErrorAt(code, ZT_LEGACY_HERE);
  // Must come before the subtraction, which is unsigned and would wrap to a huge length for a
  // short block.
  if (plain.size() < kDigestBytes) return ztErrorAt(ZTError::eVerifyFailed, ZT_LEGACY_HERE);
  const uint32_t dataLength = plain.size() - kDigestBytes;
  // The last 16 bytes of plain are the stored digest and the rest is data. With 26 bytes, the
  // digest is computed over the IV and bytes 0 to 9 and compared with bytes 10 to 25.
  r = digestOf(iv.data(), ivLength, plain.data(), dataLength, digest);
  if (r.isError()) return ztResultAt(r, ZT_LEGACY_HERE);
  const uint8_t* stored = plain.data() + dataLength;
  // CRYPTO_memcmp takes the same time wherever the first difference lies, unlike memcmp.
  if (CRYPTO_memcmp(digest.data(), stored, kDigestBytes) != 0) {
    ZTString computedHex, storedHex;
    const ZTMemBlock storedBlock(stored, kDigestBytes);
    digest.toHex(computedHex);
    storedBlock.toHex(storedHex);
    ZTResult mismatch(ZTError::eVerifyFailed, u"ZTLegacyCrypto::decryptBytes() digest mismatch: got %s expected %s",
                      computedHex.c_str(), storedHex.c_str());
    ztLog(ZTLogLevel::eDebug, nullptr, u"QELCrypto", u"%s", mismatch.getMessage());
    return mismatch;
  }
  // Cuts off the digest, so that the caller gets the data alone.
  r = plain.resize(dataLength);
  if (r.isError()) return ztResultAt(r, ZT_LEGACY_HERE);
  out = plain;
  return ZTError::eNoError;
}

ZTResult ZTLegacyCrypto::encryptString(ZTString& out, const ZTString& plain) const {
  ZTMemBlock bytes, message;
  // The terminating zero travels with the text.
  ZTResult r = qelcrypto::secureUtf8Bytes(plain, true, bytes);
  if (!r.isError()) r = encryptBytes(message, bytes.data(), bytes.size());
  // The message is arbitrary bytes, so it is encoded to be carried as text. "hi" with its zero is
  // 3 bytes, giving a 35-byte message with a 16-byte IV.
  if (!r.isError())
    r = ZTBase64::encode(out, reinterpret_cast<const char*>(message.data()), static_cast<int32_t>(message.size()), 0);
  return r.isError() ? ztResultAt(r, ZT_LEGACY_HERE) : r;
}

ZTResult ZTLegacyCrypto::decryptString(ZTString& plain, const ZTString& text) const {
  ZTMemBlock message, bytes;
  bytes.setSecure(true);
  ZTResult r = ZTBase64::decode(message, text);
  if (!r.isError()) r = decryptBytes(bytes, message.data(), message.size());
  if (r.isError()) return ztResultAt(r, ZT_LEGACY_HERE);
  // Even a message with a matching digest is refused unless its last byte is the zero that
  // encryptString adds; one made by encryptBytes from other bytes may lack it.
  if (bytes.size() == 0 || bytes.data()[bytes.size() - 1] != 0) return ztErrorAt(ZTError::eVerifyFailed, ZT_LEGACY_HERE);
  ZTString decoded;
  decoded.setSecure(true);
  // The zero is left out of the count: 'h', 'i', 0 decodes 2 bytes, and a lone zero gives an empty
  // string.
  r = decoded.fromUTF8(reinterpret_cast<const char*>(bytes.data()), static_cast<int32_t>(bytes.size() - 1));
  if (r.isError()) return ztResultAt(r, ZT_LEGACY_HERE);
  plain = decoded;
  return ZTError::eNoError;
}
