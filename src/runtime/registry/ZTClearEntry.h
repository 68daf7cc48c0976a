// ZTClearEntry: a registry entry that stores values as they are. Every operation opens the key,
// works and closes it again, so no handle or cache outlives a call and one entry may be shared
// between threads.
#pragma once

#include <cstdint>
#include <vector>

#include "pal/registry/PalRegistry.h"
#include "runtime/registry/ZTRegistryEntry.h"

class ZTClearEntry : public ZTRegistryEntry {
 public:
  // Root selector: 0 local machine, 1 current user, 2 classes root, 3 users; anything else
  // asserts and uses the current user. View: 0 own, 1 native, 2 64-bit, 3 32-bit, else as 0.
  ZTClearEntry(const ZTString& path, int32_t rootSelector, int32_t view);
  ZTClearEntry(const ZTString& path, pal::RegRoot root, int32_t view);
  ~ZTClearEntry() override = default;

  ZTResult valueExists(const ZTString& name) override;
  ZTResult subKeyExists(const ZTString& name) override;
  ZTResult deleteKey() override;
  ZTRegistryEntry* createSubEntry(const ZTString& name) override;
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
  // Goes through the virtual writer so protected entries protect this form too.
  ZTResult writeString(const ZTString& name, const ZTString& value) { return writeString(name, value.c_str()); }
  ZTResult deleteValue(const ZTString& name) override;
  ZTResult enumSubKeys(std::vector<ZTString>& names) override;
  ZTResult enumValueNames(std::vector<ZTString>& names) override;

  bool hasRoot() const { return hasRoot_; }
  pal::RegRoot root() const { return root_; }
  const ZTString& path() const { return path_; }
  int32_t view() const { return view_; }
  // The view's flag for an access mask.
  uint32_t viewFlag() const;

 protected:
  uint32_t openKey(uint32_t access, pal::RegKey& key) const;
  uint32_t createKey(uint32_t access, pal::RegKey& key) const;
  // The path in backslash form.
  ZTString nativePath() const;
  // Reads the raw bytes, growing the block while the value is larger.
  ZTResult readBytes(const ZTString& name, ZTMemBlock& out, uint32_t& type);
  ZTResult writeValue(const ZTString& name, uint32_t type, const void* data, uint32_t size);

 private:
  template <typename T>
  ZTResult readNumber(const ZTString& name, T& out, T def, uint32_t type1, uint32_t type2);
  void checkView();

  pal::RegRoot root_ = pal::RegRoot::CurrentUser;
  bool hasRoot_ = true;  // false when the view cannot be reached on this system
  ZTString path_;
  int32_t view_ = 0;
};

// Plain entries in view 0, owned by the caller.
ZTRegistryEntry* ztNewMachineClearEntry(const ZTString& path);
ZTRegistryEntry* ztNewClearEntry(const ZTString& path);
