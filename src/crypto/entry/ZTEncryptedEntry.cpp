/*
 * Encrypts values on their way into the registry and decrypts them on the way back, while
 * ZTClearEntry does the registry access. The constructor makes the cipher, and each typed read or
 * write calls checkCrypto before it uses it. Numbers travel as text: they are written through
 * writeString, and read through readDecrypted and then parsed. Calls qualified with ZTClearEntry
 * handle the stored, encrypted form; unqualified ones handle plain values.
 */
#include "crypto/entry/ZTEncryptedEntry.h"

#include <type_traits>

#include "crypto/legacy/ZTLegacyCrypto.h"
#include "runtime/crash/ZTDebug.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/registry/ZTRegMultiString.h"

#define ZT_ENCRYPTED_FILE u"Registry\\Common\\ZTEncryptedEntry"
#define ZT_ENCRYPTED_HERE ZT_ENCRYPTED_FILE, __LINE__, __func__

ZTEncryptedEntry::ZTEncryptedEntry(const ZTString& path, const ZTString& passPhrase, int32_t rootSelector,
                                   int32_t view)
    : ZTClearEntry(path, rootSelector, view) {
  // isEmpty answers with a ZTStatus, so it is compared with eNo and not used as a bool.
  const ZTString& keyText = passPhrase.isEmpty() == ZTStatus::eNo ? passPhrase : ZTLegacyCrypto::machineKeyText();
  // A constructor has no result to return, so the failure is only logged here and checkCrypto
  // reports it again on each later operation.
  ztLogIfError(ZTLogLevel::eError, ZTLegacyCrypto::create(keyText, _crypto), ZT_ENCRYPTED_HERE);
}

ZTEncryptedEntry::~ZTEncryptedEntry() = default;

ZTResult ZTEncryptedEntry::checkCrypto() const {
  if (_crypto) return ZTError::eNoError;
  return ZTResult(ZTError::eBadState, u"Parameter check \"%s\" failed at %s.", u"_crypto != 0",
                  ztMakeLocation(__func__, ZT_ENCRYPTED_FILE, __LINE__).c_str());
}

ZTResult ZTEncryptedEntry::getValueType(const ZTString&, int32_t&) { return ZTError::eNotImplemented; }

// Callers must have passed checkCrypto, because _crypto is used here without a test. A failed
// registry read skips the decryption.
ZTResult ZTEncryptedEntry::readDecrypted(const ZTString& name, ZTString& plain) {
  ZTString stored;
  ZTResult r = ZTClearEntry::readString(name, stored, u"");
  if (!r.isError()) r = _crypto->decryptString(plain, stored);
  // Done on success and failure alike, so the caller holds a secure string either way.
  plain.setSecure(true);
  return r;
}

ZTResult ZTEncryptedEntry::readString(const ZTString& name, ZTString& out, const char16_t* def) {
  ZTResult r = checkCrypto();
  if (r.isError()) return r;
  ZTString plain;
  r = readDecrypted(name, plain);
  if (r.isError()) {
    // A failed read or decryption gives the default, or an empty text for a null one. A missing
    // cipher returns earlier and leaves `out` as it was.
    out = def ? def : u"";
    return r;
  }
  out = plain;
  out.setSecure(true);
  return ZTError::eNoError;
}

template <class T>
ZTResult ZTEncryptedEntry::readNumber(const ZTString& name, T& out, T def) {
  // The default goes in first, so each error return below leaves it in place, including text that
  // does not parse as a number.
  out = def;
  ZTResult r = checkCrypto();
  if (r.isError()) return r;
  ZTString plain;
  r = readDecrypted(name, plain);
  if (r.isError()) return ztResultAt(r, ZT_ENCRYPTED_HERE);
  // Written as signed text: 4294967295 is stored as -1.
  std::make_signed_t<T> value = 0;
  if constexpr (sizeof(T) == 4)
    r = plain.toInt32(value, 10);
  else
    r = plain.toInt64(value, 10);
  // The cast undoes the one in the write methods: 3000000000 is stored as -1294967296 and becomes
  // 3000000000 again here.
  if (!r.isError()) out = static_cast<T>(value);
  return r;
}

ZTResult ZTEncryptedEntry::readDWORD(const ZTString& name, uint32_t& out, uint32_t def) {
  return readNumber(name, out, def);
}

ZTResult ZTEncryptedEntry::readQWORD(const ZTString& name, uint64_t& out, uint64_t def) {
  return readNumber(name, out, def);
}

ZTResult ZTEncryptedEntry::readBinary(const ZTString& name, ZTMemBlock& out, const ZTMemBlock& def) {
  ZTResult r = checkCrypto();
  if (r.isError()) return r;
  ZTMemBlock stored, plain;
  r = ZTClearEntry::readBinary(name, stored, ZTMemBlock());
  if (!r.isError()) r = _crypto->decryptBytes(plain, stored.data(), stored.size());
  if (r.isError()) {
    out = def;
    return r;
  }
  out = plain;
  out.setSecure(true);
  return ZTError::eNoError;
}

ZTResult ZTEncryptedEntry::readMultiString(const ZTString& name, ZTRegMultiString& out, const ZTRegMultiString& def) {
  ZTResult r = checkCrypto();
  if (r.isError()) return r;
  ZTRegMultiString stored, plain;
  r = ZTClearEntry::readMultiString(name, stored, def);
  if (r.isError()) {
    out = def;
    return r;
  }
  // The list is all or nothing: texts gather in `plain`, and one that cannot be decrypted makes
  // the whole result the default.
  for (const ZTString& text : stored) {
    ZTString one;
    one.setSecure(true);
    r = _crypto->decryptString(one, text);
    if (r.isError()) {
      out = def;
      return r;
    }
    plain.append(one);
  }
  out = plain;
  return ZTError::eNoError;
}

ZTResult ZTEncryptedEntry::writeString(const ZTString& name, const char16_t* value) {
  ZTResult r = checkCrypto();
  if (r.isError()) return r;
  // A null value is stored as an encrypted empty text.
  ZTString plain(value ? value : u"");
  plain.setSecure(true);
  ZTString text;
  r = _crypto->encryptString(text, plain);
  if (r.isError()) return ztResultAt(r, ZT_ENCRYPTED_HERE);
  // The qualified name matters: a plain writeString call would come back to this method and
  // encrypt the text again without end.
  return ZTClearEntry::writeString(name, text.c_str());
}

ZTResult ZTEncryptedEntry::writeDWORD(const ZTString& name, uint32_t value) {
  ZTResult r = checkCrypto();
  if (r.isError()) return r;
  // Unqualified on purpose, so that the text passes through the encryption above. The temporary
  // string lives until the call returns, which keeps its c_str() valid.
  return writeString(name, ZTString(static_cast<int32_t>(value), 10).c_str());
}

ZTResult ZTEncryptedEntry::writeQWORD(const ZTString& name, uint64_t value) {
  ZTResult r = checkCrypto();
  if (r.isError()) return r;
  // The largest value, 18446744073709551615, is written as -1.
  return writeString(name, ZTString(static_cast<int64_t>(value), 10).c_str());
}

ZTResult ZTEncryptedEntry::writeBinary(const ZTString& name, const ZTMemBlock& value) {
  ZTResult r = checkCrypto();
  if (r.isError()) return r;
  ZTMemBlock message;
  r = _crypto->encryptBytes(message, value.data(), value.size());
  if (r.isError()) return ztResultAt(r, ZT_ENCRYPTED_HERE);
  return ZTClearEntry::writeBinary(name, message);
}

ZTResult ZTEncryptedEntry::writeMultiString(const ZTString& name, const ZTRegMultiString& value) {
  ZTResult r = checkCrypto();
  if (r.isError()) return r;
  // All texts are encrypted before the one registry write, so a failure on the way leaves the
  // stored list untouched.
  ZTRegMultiString encrypted;
  for (const ZTString& plain : value) {
    ZTString text;
    r = _crypto->encryptString(text, plain);
    if (r.isError()) return ztResultAt(r, ZT_ENCRYPTED_HERE);
    encrypted.append(text);
  }
  return ZTClearEntry::writeMultiString(name, encrypted);
}
