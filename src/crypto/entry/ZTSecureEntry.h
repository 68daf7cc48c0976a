// ZTSecureEntry: a registry entry whose values only the same user (entries under
// HKEY_CURRENT_USER) or the same machine (every other root) can read. Each value is a typed
// record protected with the data protection functions and stored as REG_BINARY:
//   0  4  kind, big-endian (ZTRegValueKind: 1 string, 2 multi-string, 3 number, 4 binary)
//   4     payload: a counted string (ZTMemWriter form), the multi-string byte form, a 4- or
//         8-byte big-endian number, or the bytes themselves
#pragma once

#include "runtime/registry/ZTClearEntry.h"

class ZTMemWriter;

class ZTSecureEntry : public ZTClearEntry {
 public:
  // A protected entry while data protection is available, else an encrypted entry under the
  // pass phrase (which matters only then). Owned by the caller.
  static ZTRegistryEntry* create(const ZTString& path, const ZTString& passPhrase, int32_t rootSelector,
                                 int32_t view);

  ZTSecureEntry(const ZTString& path, int32_t rootSelector, int32_t view);

  // Same root, view 0 and the same scope.
  ZTRegistryEntry* createSubEntry(const ZTString& name) override;
  // The kind as stored, unchecked.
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

  // The protection flags of this entry's scope.
  uint32_t protectionFlags() const;

 private:
  ZTSecureEntry(const ZTString& path, pal::RegRoot root, int32_t scope);
  ZTResult protectedRead(const ZTString& name, ZTMemBlock& record);
  ZTResult protectedWrite(const ZTString& name, const ZTMemBlock& record);
  // The record of `name` with its kind checked; `payload` is left at the payload.
  ZTResult readRecord(const ZTString& name, int32_t kind, ZTMemBlock& record, uint32_t& payload);
  // A number record of exactly sizeof(T) bytes.
  template <class T>
  ZTResult readNumber(const ZTString& name, T& out, T def);

  int32_t scope_;
};
