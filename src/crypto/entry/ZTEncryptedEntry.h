// ZTEncryptedEntry: a registry entry whose values are stored in the legacy cipher's format:
// strings and numbers (as signed decimal text) as encrypted base64 text in REG_SZ, binaries as
// the encrypted message in REG_BINARY, multi-strings as lists of encrypted texts. Made by
// ZTSecureEntry::create when data protection is missing. Sub-entries are plain entries.
#pragma once

#include <memory>

#include "runtime/registry/ZTClearEntry.h"

class ZTLegacyCrypto;

class ZTEncryptedEntry : public ZTClearEntry {
 public:
  // The key text is the pass phrase, or the machine key text when the pass phrase is empty. A
  // cipher that cannot be made is logged; every typed operation then answers eBadState.
  ZTEncryptedEntry(const ZTString& path, const ZTString& passPhrase, int32_t rootSelector, int32_t view);
  ~ZTEncryptedEntry() override;

  // eNotImplemented: the stored type says nothing about the value.
  ZTResult getValueType(const ZTString& name, int32_t& kind) override;
  ZTResult readBinary(const ZTString& name, ZTMemBlock& out, const ZTMemBlock& def) override;
  ZTResult readQWORD(const ZTString& name, uint64_t& out, uint64_t def) override;
  ZTResult readDWORD(const ZTString& name, uint32_t& out, uint32_t def) override;
  ZTResult readMultiString(const ZTString& name, ZTRegMultiString& out, const ZTRegMultiString& def) override;
  ZTResult readString(const ZTString& name, ZTString& out, const char16_t* def) override;
  ZTResult writeBinary(const ZTString& name, const ZTMemBlock& value) override;
  ZTResult writeQWORD(const ZTString& name, uint64_t value) override;
  ZTResult writeDWORD(const ZTString& name, uint32_t value) override;
  ZTResult writeMultiString(const ZTString& name, const ZTRegMultiString& value) override;
  ZTResult writeString(const ZTString& name, const char16_t* value) override;
  using ZTClearEntry::writeString;

 private:
  ZTResult checkCrypto() const;
  // The stored text decrypted into `plain` (secure).
  ZTResult readDecrypted(const ZTString& name, ZTString& plain);
  // The stored signed decimal text of a number, decrypted and parsed.
  template <class T>
  ZTResult readNumber(const ZTString& name, T& out, T def);

  std::shared_ptr<ZTLegacyCrypto> _crypto;
};
