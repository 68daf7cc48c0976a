#include "net/spec/JSpecProvider.h"

#include <algorithm>

namespace comm::dodiv {

void JSpecProviderBase::addServerAddresses(const JServerAddressesPtr& addresses) {
  if (addresses) ++groups_[addresses];
}

void JSpecProviderBase::removeServerAddresses(const JServerAddressesPtr& addresses) {
  const auto at = groups_.find(addresses);
  if (at != groups_.end() && --at->second <= 0) groups_.erase(at);
}

bool JSpecProviderBase::findAddressGroup(uint32_t address, JServerAddresses& out) const {
  for (const auto& [group, count] : groups_) {
    if (std::find(group->begin(), group->end(), address) != group->end()) {
      out = *group;
      return true;
    }
  }
  return false;
}

bool samePortSet(const JPortList& a, const JPortList& b) {
  const auto within = [](const JPortList& x, const JPortList& y) {
    return std::all_of(x.begin(), x.end(), [&y](int32_t p) { return std::find(y.begin(), y.end(), p) != y.end(); });
  };
  return within(a, b) && within(b, a);
}

}  // namespace comm::dodiv
