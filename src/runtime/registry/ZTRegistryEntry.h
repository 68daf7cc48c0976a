// ZTRegistryEntry: one registry key (root, path and view) with typed access to its values. The
// clear, secure and encrypted entries share this interface so that a caller picks the protection
// once, when it makes the entry.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

class ZTMemBlock;
class ZTRegMultiString;

// Kinds that getValueType reports; protected entries tag their values with the same numbers.
namespace ZTRegValueKind {
inline constexpr int32_t eUnknown = 0;
inline constexpr int32_t eString = 1;
inline constexpr int32_t eMultiString = 2;
inline constexpr int32_t eNumber = 3;
inline constexpr int32_t eBinary = 4;
}  // namespace ZTRegValueKind

class ZTRegistryEntry {
 public:
  ZTRegistryEntry() = default;
  ZTRegistryEntry(const ZTRegistryEntry&) = delete;
  ZTRegistryEntry& operator=(const ZTRegistryEntry&) = delete;
  virtual ~ZTRegistryEntry() = default;

  // ZTStatus::eYes or ZTStatus::eNo.
  virtual ZTResult valueExists(const ZTString& name) = 0;
  virtual ZTResult subKeyExists(const ZTString& name) = 0;
  // The entry's own key with everything below it.
  virtual ZTResult deleteKey() = 0;
  // A new entry (owned by the caller) for the sub-key `name`.
  virtual ZTRegistryEntry* createSubEntry(const ZTString& name) = 0;
  virtual ZTResult getValueType(const ZTString& name, int32_t& kind) = 0;
  virtual ZTResult readBinary(const ZTString& name, ZTMemBlock& out, const ZTMemBlock& def) = 0;
  virtual ZTResult readQWORD(const ZTString& name, uint64_t& out, uint64_t def) = 0;
  virtual ZTResult readDWORD(const ZTString& name, uint32_t& out, uint32_t def) = 0;
  virtual ZTResult readMultiString(const ZTString& name, ZTRegMultiString& out, const ZTRegMultiString& def) = 0;
  virtual ZTResult readString(const ZTString& name, ZTString& out, const char16_t* def) = 0;
  virtual ZTResult writeBinary(const ZTString& name, const ZTMemBlock& value) = 0;
  virtual ZTResult writeQWORD(const ZTString& name, uint64_t value) = 0;
  virtual ZTResult writeDWORD(const ZTString& name, uint32_t value) = 0;
  virtual ZTResult writeMultiString(const ZTString& name, const ZTRegMultiString& value) = 0;
  virtual ZTResult writeString(const ZTString& name, const char16_t* value) = 0;
  virtual ZTResult deleteValue(const ZTString& name) = 0;
  virtual ZTResult enumSubKeys(std::vector<ZTString>& names) = 0;
  virtual ZTResult enumValueNames(std::vector<ZTString>& names) = 0;
};
