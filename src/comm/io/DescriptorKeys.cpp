#include "comm/io/DescriptorKeys.h"

#include <functional>
#include <string_view>

namespace comm::io {

ZTString IdKey::toString() const {
  ZTString text;
  text.format(u"id(%I64u)", static_cast<uint64_t>(id));
  return text;
}

uint32_t SocketAddress::hash() const {
  const auto h = static_cast<uint32_t>(std::hash<std::u16string_view>()(std::u16string_view(text.c_str())));
  return (h + 629u) * 37u + port;
}

uint32_t SocketKey::hash() const {
  return ((local.hash() + 629u) * 37u + remote.hash()) * 37u + static_cast<uint32_t>(protocol);
}

ZTString SocketKey::toString() const {
  ZTString text;
  text.format(u"so(%s:%d,%s:%d)%c", local.text.c_str(), static_cast<int32_t>(local.port), remote.text.c_str(),
              static_cast<int32_t>(remote.port), protocol == kStream ? u't' : u'u');
  return text;
}

bool SocketKey::sameFields(const IDescriptorKey& other) const {
  const auto& key = static_cast<const SocketKey&>(other);
  return key.protocol == protocol && key.local == local && key.remote == remote;
}

}  // namespace comm::io
