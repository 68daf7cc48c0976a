#include "comm/logging/LogTag.h"

#include "runtime/core/ZTFormat.h"

namespace comm::logging {

namespace {
constexpr uint32_t kLayerTagUnits = 256;
}

SessionTag::SessionTag(int64_t sessionId, const char16_t* text) {
  text_.format(u"Session %I64d ", sessionId);
  if (text) text_ += text;
}

std::shared_ptr<deprecated::MCLogTag> makeLayerTag(int64_t sessionId, const char16_t* layerName, int32_t index) {
  char16_t buffer[kLayerTagUnits];
  const char16_t* name = layerName ? layerName : u"";
  if (sessionId != 0)
    ztFormat(buffer, kLayerTagUnits, u"Session %I64d %s[%d]::", sessionId, name, index);
  else
    ztFormat(buffer, kLayerTagUnits, u"%s::", name);
  return std::make_shared<deprecated::MCLogTag>(buffer);
}

}  // namespace comm::logging
