#include "processes/payload/ZttlHelpers.h"

#include "runtime/core/ZTLog.h"

namespace {
// The read's value, or the empty value once its failure is logged.
template <class T, class Read>
T readValue(const ZTContainer& container, Read read) {
  T value{};
  const ZTResult r = (container.*read)(kZttlValueMember, value);
  if (r.isError()) {
    ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
    return T{};
  }
  return value;
}
}  // namespace

namespace ZttlHelpers {

int32_t getValueInt32(const ZTContainer& container) { return readValue<int32_t>(container, &ZTContainer::getInt32); }

void setValueInt32(ZTContainer& container, int32_t value) { container.setInt32(kZttlValueMember, value); }

bool getValueBool(const ZTContainer& container) { return readValue<bool>(container, &ZTContainer::getBool); }

ZTString getValueString(const ZTContainer& container) {
  return readValue<ZTString>(container, static_cast<ZTResult (ZTContainer::*)(const char16_t*, ZTString&) const>(
                                            &ZTContainer::getString));
}

void setValueString(ZTContainer& container, const ZTString& value) { container.setString(kZttlValueMember, value); }

ZTMemBlock getValueMemBlock(const ZTContainer& container) {
  return readValue<ZTMemBlock>(container, &ZTContainer::getMemBlock);
}

std::set<int32_t> getValueInt32Set(const ZTContainer& container) {
  return readValue<std::set<int32_t>>(container, &ZTContainer::getInt32Set);
}

void setValueInt32Set(ZTContainer& container, const std::set<int32_t>& values) {
  container.setInt32Set(kZttlValueMember, values);
}

bool hasValue(const ZTContainer& container) { return container.isMember(kZttlValueMember) == ZTStatus::eYes; }

}  // namespace ZttlHelpers
