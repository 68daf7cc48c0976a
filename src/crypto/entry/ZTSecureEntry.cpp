/*
 * Stores each typed value as a protected record inside one binary registry value: a 32-bit kind,
 * then the payload. Writes build the record with buildRecord and hand it to protectedWrite; reads
 * go through readRecord, which unprotects the record, checks its kind and tells where the payload
 * starts. The value's type is therefore known only after unprotecting, and a read through the
 * wrong typed method answers eInvalidType. When the Crypt32 functions are not available, create
 * makes a ZTEncryptedEntry instead, whose stored format is different.
 */
#include "crypto/entry/ZTSecureEntry.h"

#include <new>

#include "crypto/entry/ZTEncryptedEntry.h"
#include "pal/base/PalLastError.h"
#include "runtime/platform/ZTCrypt32Api.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"
#include "runtime/registry/ZTRegMultiString.h"

#define ZT_SECURE_FILE u"Registry\\Win32\\ZTSecureEntry"
#define ZT_SECURE_HERE ZT_SECURE_FILE, __LINE__, __func__

namespace {

constexpr int32_t kCurrentUserScope = 1;

// Null when the functions are not available, so callers must test the pointer before use.
ZTCrypt32Api* usableApi() { return ZTCrypt32Api::isAvailable() ? ZTCrypt32Api::getInstance() : nullptr; }

// A fresh record of `kind`, written by `body` after the kind.
template <typename Body>
ZTResult buildRecord(int32_t kind, ZTMemBlock& record, Body body) {
  // Marked before the first byte goes in, so the block is already secure while it grows with the
  // payload.
  record.setSecure(true);
  ZTMemWriter writer(&record);
  ZTResult r = writer.writeUInt32(static_cast<uint32_t>(kind));
  // The body appends right behind the kind and does not run when writing the kind failed.
  if (!r.isError()) r = body(writer);
  return r.isError() ? ztResultAt(r, ZT_SECURE_HERE) : r;
}

}  // namespace

// The caller owns the returned entry, which is null when memory runs out. The pass phrase matters
// only to the fallback; a ZTSecureEntry does not use it.
ZTRegistryEntry* ZTSecureEntry::create(const ZTString& path, const ZTString& passPhrase, int32_t rootSelector,
                                       int32_t view) {
  if (usableApi()) return new (std::nothrow) ZTSecureEntry(path, rootSelector, view);
  return new (std::nothrow) ZTEncryptedEntry(path, passPhrase, rootSelector, view);
}

// The root selector doubles as the protection scope, where 1 stands for the current user.
ZTSecureEntry::ZTSecureEntry(const ZTString& path, int32_t rootSelector, int32_t view)
    : ZTClearEntry(path, rootSelector, view), scope_(rootSelector) {}

// Used for sub-entries, which have a root but no selector, so the parent's scope comes in
// separately.
ZTSecureEntry::ZTSecureEntry(const ZTString& path, pal::RegRoot root, int32_t scope)
    : ZTClearEntry(path, root, 0), scope_(scope) {}

// Scope 1 binds the data to the user's own credentials; any other scope adds the local-machine
// flag, which lets every user of the computer unprotect it. The UI flag makes a call fail where it
// would otherwise show a prompt. Reading and writing share these flags.
uint32_t ZTSecureEntry::protectionFlags() const {
  return scope_ == kCurrentUserScope ? pal::kProtectUiForbidden : pal::kProtectUiForbidden | pal::kProtectLocalMachine;
}

// Path "App" and name "User" give "App/User". The child keeps this entry's scope, so its values
// are protected in the same way. The caller owns the result, which may be null.
ZTRegistryEntry* ZTSecureEntry::createSubEntry(const ZTString& name) {
  ZTString subPath(path());
  subPath += u"/";
  subPath += name;
  return new (std::nothrow) ZTSecureEntry(subPath, root(), scope_);
}

ZTResult ZTSecureEntry::protectedRead(const ZTString& name, ZTMemBlock& record) {
  ZTMemBlock stored;
  // Qualified, because this class's own readBinary would come back here and recurse.
  ZTResult r = ZTClearEntry::readBinary(name, stored, ZTMemBlock());
  if (r.isError()) return ztResultAt(r, ZT_SECURE_HERE);
  ZTCrypt32Api* api = usableApi();
  if (!api) return ZTError::eNotInitialized;
  pal::SecretBytes plain;
  // The last error is fetched right after the failed call, before another system call can replace
  // it.
  if (!api->CryptUnprotectData(stored.data(), stored.size(), protectionFlags(), plain))
    return ztResultFromWin32(u"CryptUnprotectData", static_cast<int32_t>(pal::lastError()));
  record.setSecure(true);
  r = record.assign(plain.data(), static_cast<uint32_t>(plain.size()));
  return r.isError() ? ztResultAt(r, ZT_SECURE_HERE) : r;
}

// The blob is complete before the registry is touched, so a failed protection leaves the stored
// value as it was.
ZTResult ZTSecureEntry::protectedWrite(const ZTString& name, const ZTMemBlock& record) {
  ZTCrypt32Api* api = usableApi();
  if (!api) return ZTError::eNotInitialized;
  std::vector<uint8_t> blob;
  if (!api->CryptProtectData(record.data(), record.size(), u"Compatible with Win2k", protectionFlags(), blob))
    return ztResultFromWin32(u"CryptProtectData", static_cast<int32_t>(pal::lastError()));
  ZTMemBlock stored;
  ZTResult r = stored.assign(blob.data(), static_cast<uint32_t>(blob.size()));
  if (r.isError()) return ztResultAt(r, ZT_SECURE_HERE);
  // The unqualified writeBinary would wrap the blob in a new record and call this method again
  // without end.
  return ZTClearEntry::writeBinary(name, stored);
}

// On success `payload` is the offset just behind the kind, so it cannot exceed the record's size
// and callers may subtract it. A 12-byte record gives offset 4 and leaves 8 bytes of payload.
ZTResult ZTSecureEntry::readRecord(const ZTString& name, int32_t kind, ZTMemBlock& record, uint32_t& payload) {
  ZTResult r = protectedRead(name, record);
  if (r.isError()) return ztResultAt(r, ZT_SECURE_HERE);
  ZTMemReader reader(&record);
  uint32_t stored = 0;
  r = reader.readUInt32(stored);
  if (r.isError()) return ztResultAt(r, ZT_SECURE_HERE);
  if (static_cast<int32_t>(stored) != kind) return ZTError::eInvalidType;
  payload = reader.position();
  return ZTError::eNoError;
}

// Needs the whole value unprotected, so it fails wherever a read would, and `kind` then stays
// unchanged. 32-bit and 64-bit numbers both report eNumber.
ZTResult ZTSecureEntry::getValueType(const ZTString& name, int32_t& kind) {
  ZTMemBlock record;
  ZTResult r = protectedRead(name, record);
  if (r.isError()) return ztResultAt(r, ZT_SECURE_HERE);
  ZTMemReader reader(&record);
  uint32_t stored = 0;
  r = reader.readUInt32(stored);
  if (r.isError()) return ztResultAt(r, ZT_SECURE_HERE);
  kind = static_cast<int32_t>(stored);
  return ZTError::eNoError;
}

ZTResult ZTSecureEntry::readString(const ZTString& name, ZTString& out, const char16_t* def) {
  // Set before anything can fail, so each error return leaves the default, or an empty text for a
  // null one.
  out = def ? def : u"";
  ZTMemBlock record;
  uint32_t payload = 0;
  ZTResult r = readRecord(name, ZTRegValueKind::eString, record, payload);
  if (r.isError()) return r;
  ZTMemReader reader(&record, payload);
  // Reading into a separate string keeps the default in `out` if the record's text turns out to be
  // damaged.
  ZTString text;
  text.setSecure(true);
  r = reader.readString(text);
  if (r.isError()) return ztResultAt(r, ZT_SECURE_HERE);
  out = text;
  out.setSecure(true);
  return ZTError::eNoError;
}

ZTResult ZTSecureEntry::readMultiString(const ZTString& name, ZTRegMultiString& out, const ZTRegMultiString& def) {
  out = def;
  ZTMemBlock record;
  uint32_t payload = 0;
  ZTResult r = readRecord(name, ZTRegValueKind::eMultiString, record, payload);
  if (r.isError()) return r;
  ZTRegMultiString list;
  // The payload is the flat form that writeMultiString got from the list's get, without a length
  // in front: it runs to the end of the record.
  r = list.set(record.data() + payload, record.size() - payload);
  if (r.isError()) return ztResultAt(r, ZT_SECURE_HERE);
  out = list;
  return ZTError::eNoError;
}

template <class T>
ZTResult ZTSecureEntry::readNumber(const ZTString& name, T& out, T def) {
  out = def;
  ZTMemBlock record;
  uint32_t payload = 0;
  ZTResult r = readRecord(name, ZTRegValueKind::eNumber, record, payload);
  if (r.isError()) return r;
  ZTMemReader reader(&record, payload);
  T value = 0;
  // Both widths share the kind eNumber, so only the payload size tells them apart: readQWORD on a
  // value from writeDWORD finds 4 bytes where it needs 8 and answers eEnd, and the reverse fails
  // too.
  if (reader.remaining() != sizeof(T)) return ztErrorAt(ZTError::eEnd, ZT_SECURE_HERE);
  if constexpr (sizeof(T) == 4)
    r = reader.readUInt32(value);
  else
    r = reader.readUInt64(value);
  if (r.isError()) return ztResultAt(r, ZT_SECURE_HERE);
  out = value;
  return ZTError::eNoError;
}

ZTResult ZTSecureEntry::readDWORD(const ZTString& name, uint32_t& out, uint32_t def) {
  return readNumber(name, out, def);
}

ZTResult ZTSecureEntry::readQWORD(const ZTString& name, uint64_t& out, uint64_t def) {
  return readNumber(name, out, def);
}

ZTResult ZTSecureEntry::readBinary(const ZTString& name, ZTMemBlock& out, const ZTMemBlock& def) {
  out = def;
  ZTMemBlock record;
  uint32_t payload = 0;
  ZTResult r = readRecord(name, ZTRegValueKind::eBinary, record, payload);
  if (r.isError()) return r;
  ZTMemBlock bytes;
  bytes.setSecure(true);
  // A record that holds only its kind gives a length of 0 here, which is how an empty binary comes
  // back.
  r = bytes.assign(record.data() + payload, record.size() - payload);
  if (r.isError()) return ztResultAt(r, ZT_SECURE_HERE);
  out = bytes;
  return ZTError::eNoError;
}

ZTResult ZTSecureEntry::writeString(const ZTString& name, const char16_t* value) {
  ZTMemBlock record;
  // A null value is stored as an empty string, with its kind.
  ZTResult r = buildRecord(ZTRegValueKind::eString, record,
                           [&](ZTMemWriter& w) { return w.writeString(ZTString(value ? value : u"")); });
  return r.isError() ? r : protectedWrite(name, record);
}

ZTResult ZTSecureEntry::writeMultiString(const ZTString& name, const ZTRegMultiString& value) {
  ZTMemBlock record;
  // A failure to flatten the list comes out through buildRecord, so nothing is written.
  ZTResult r = buildRecord(ZTRegValueKind::eMultiString, record, [&](ZTMemWriter& w) {
    ZTMemBlock bytes;
    ZTResult made = value.get(bytes);
    return made.isError() ? made : w.writeBytes(bytes.data(), bytes.size());
  });
  return r.isError() ? r : protectedWrite(name, record);
}

ZTResult ZTSecureEntry::writeDWORD(const ZTString& name, uint32_t value) {
  ZTMemBlock record;
  // Gives an 8-byte record, the kind and the value; writeQWORD below makes 12 bytes under the same
  // kind.
  ZTResult r = buildRecord(ZTRegValueKind::eNumber, record, [&](ZTMemWriter& w) { return w.writeUInt32(value); });
  return r.isError() ? r : protectedWrite(name, record);
}

ZTResult ZTSecureEntry::writeQWORD(const ZTString& name, uint64_t value) {
  ZTMemBlock record;
  ZTResult r = buildRecord(ZTRegValueKind::eNumber, record, [&](ZTMemWriter& w) { return w.writeUInt64(value); });
  return r.isError() ? r : protectedWrite(name, record);
}

ZTResult ZTSecureEntry::writeBinary(const ZTString& name, const ZTMemBlock& value) {
  ZTMemBlock record;
  ZTResult r = buildRecord(ZTRegValueKind::eBinary, record, [&](ZTMemWriter& w) {
    // An empty block adds no payload, but the record with its kind is still written, so the value
    // exists and reads back as empty, not as missing.
    return value.size() ? w.writeBytes(value.data(), value.size()) : ZTResult(ZTError::eNoError);
  });
  return r.isError() ? r : protectedWrite(name, record);
}
