// The saved form of the credentials store: the string value "Data" of the protected AuthInfo key
// holds the Base64 text of the records of every credential the user chose to keep.
#include "net/auth/JCredentialsStorePool.h"

#include <cstring>

#include "net/config/DOdivConfig.h"
#include "runtime/core/ZTBase64.h"
#include "runtime/core/ZTNarrowString.h"
#include "runtime/registry/ZTRegistryEntry.h"

namespace comm::dodiv {

namespace {

constexpr const char16_t* kDataValue = u"Data";
constexpr const char* kPersistMarker = "quiet";

ZTResult appendBytes(ZTMemBlock& bytes, const char* data, uint32_t count) {
  // The terminator goes with the text.
  return bytes.writeAt(data, count + 1, bytes.size());
}

ZTResult appendText(ZTMemBlock& bytes, const ZTString& text) {
  ZTUTF8String utf8;
  utf8.setSecure(true);
  ZTResult converted = utf8.assign(text);
  utf8.setSecure(true);
  if (converted.isError()) return ztResultAt(converted, ZT_HERE);
  return appendBytes(bytes, utf8.data(), static_cast<uint32_t>(utf8.byteLength()));
}

// The zero-ended string at `offset`, which moves past it; false when no zero byte ends it.
bool readText(const ZTMemBlock& bytes, uint32_t& offset, ZTString& text) {
  if (offset >= bytes.size()) return false;
  const auto* start = reinterpret_cast<const char*>(bytes.data() + offset);
  const void* end = std::memchr(start, 0, bytes.size() - offset);
  if (!end) return false;
  if (text.fromUTF8(start).isError()) return false;
  offset += static_cast<uint32_t>(static_cast<const char*>(end) - start) + 1;
  return true;
}

bool readRecord(const ZTMemBlock& bytes, uint32_t& offset, JCredentialsKey& key, JStoredCredentials& stored) {
  ZTString marker;
  JCredentials& c = stored.credentials;
  if (!readText(bytes, offset, key.scheme) || !readText(bytes, offset, key.qualifier) ||
      !readText(bytes, offset, c.userName) || !readText(bytes, offset, c.password) ||
      !readText(bytes, offset, c.domain))
    return false;
  stored.persist = true;
  return readText(bytes, offset, marker);
}

}  // namespace

ZTResult JCredentialsStorePool::encodeRecords(const std::map<JCredentialsKey, JStoredCredentials>& entries,
                                              ZTMemBlock& bytes) {
  bytes.setSecure(true);
  for (const auto& [key, stored] : entries) {
    if (!stored.persist) continue;
    const JCredentials& c = stored.credentials;
    for (const ZTString* text : {&key.scheme, &key.qualifier, &c.userName, &c.password, &c.domain}) {
      const ZTResult appended = appendText(bytes, *text);
      if (appended.isError()) return ztResultAt(appended, ZT_HERE);
    }
    const ZTResult marked = appendBytes(bytes, kPersistMarker, static_cast<uint32_t>(std::strlen(kPersistMarker)));
    if (marked.isError()) return ztResultAt(marked, ZT_HERE);
  }
  return ZTError::eNoError;
}

void JCredentialsStorePool::decodeRecords(const ZTMemBlock& bytes,
                                          std::map<JCredentialsKey, JStoredCredentials>& entries) {
  // One zero byte more ends a last string that was cut short.
  ZTMemBlock text(bytes);
  text.setSecure(true);
  const uint8_t zero = 0;
  if (text.writeAt(&zero, 1, text.size()).isError()) return;
  uint32_t offset = 0;
  for (;;) {
    JCredentialsKey key;
    JStoredCredentials stored;
    if (!readRecord(text, offset, key, stored) || key.scheme.empty()) return;
    entries[key] = stored;
  }
}

std::shared_ptr<ZTRegistryEntry> JCredentialsStorePool::authInfo() const {
  return config_ ? config_->registry().authInfo() : nullptr;
}

// A save that fails leaves the saved value as it was.
void JCredentialsStorePool::save() {
  const std::shared_ptr<ZTRegistryEntry> entry = authInfo();
  if (!entry) return;
  ZTMemBlock bytes;
  if (encodeRecords(credentials_, bytes).isError()) return;
  ZTString text(true);
  if (bytes.size() > 0 && ZTBase64::encode(text, bytes.data(), bytes.data() + bytes.size()).isError()) return;
  text.setSecure(true);
  entry->writeString(kDataValue, text.c_str());
}

void JCredentialsStorePool::load() {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  credentials_.clear();
  const std::shared_ptr<ZTRegistryEntry> entry = authInfo();
  if (!entry) return;
  ZTString text(true);
  if (entry->readString(kDataValue, text, u"").isError()) return;
  text.setSecure(true);
  ZTMemBlock bytes;
  bytes.setSecure(true);
  if (text.empty() || ZTBase64::decode(bytes, text).isError()) return;
  decodeRecords(bytes, credentials_);
}

}  // namespace comm::dodiv
