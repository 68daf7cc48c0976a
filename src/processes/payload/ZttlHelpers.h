// Accessors of the one value that many commands, queries and events carry: the container member
// "Value". Readers log a missing or mistyped member as a warning and answer the empty value;
// writers drop the container's result.
#pragma once

#include <cstdint>
#include <set>

#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTString.h"

inline constexpr const char16_t* kZttlValueMember = u"Value";

namespace ZttlHelpers {
int32_t getValueInt32(const ZTContainer& container);
void setValueInt32(ZTContainer& container, int32_t value);
bool getValueBool(const ZTContainer& container);
ZTString getValueString(const ZTContainer& container);
void setValueString(ZTContainer& container, const ZTString& value);
ZTMemBlock getValueMemBlock(const ZTContainer& container);
std::set<int32_t> getValueInt32Set(const ZTContainer& container);
void setValueInt32Set(ZTContainer& container, const std::set<int32_t>& values);
// Whether "Value" is there, whatever its type.
bool hasValue(const ZTContainer& container);
}  // namespace ZttlHelpers

// A payload of one byte block under "Value".
class CMemBlockContainer : public ZTContainer {
 public:
  void setValue(const ZTMemBlock& block) { setMemBlock(kZttlValueMember, block); }
};
