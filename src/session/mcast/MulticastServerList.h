// The multicast servers a session is offered, in the order they are tried, with the providers'
// preferred order ("ispOrder"). The join code checks the list, puts every definition into the
// preferred provider order and walks the servers round-robin with a cursor. The position of an
// address in a definition is its fast-failover channel; channel 0 is the primary.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "comm/mcapi/MCSDefinition.h"
#include "runtime/core/ZTResult.h"

namespace comm::session::mcast {

struct MulticastServerList {
  std::map<int32_t, MCSDefinition> servers;
  std::vector<int32_t> order;
  std::vector<ZTString> ispOrder;
};

// At least one address and one port, and as many ISP names as addresses.
bool isValidDefinition(const MCSDefinition& definition);
// As many servers as ids in the order (not none), each id with a valid server.
bool isUsable(const MulticastServerList& list);
// The providers of `ispOrder` first, in that order, then the definition's others in their own
// order; a provider named twice keeps its first address. 2005 for an invalid definition.
ZTResultCode applyIspOrder(MCSDefinition& definition, const std::vector<ZTString>& ispOrder);
// The first error met, else 2000.
ZTResultCode applyIspOrderToAll(MulticastServerList& list);

// Walks the order round-robin. Copy it and advance the original to take the current server and
// move on.
class ServerListCursor {
 public:
  explicit ServerListCursor(const MulticastServerList* list = nullptr);
  void advance();
  // Null at the end or without list, or when the id has no server.
  const MCSDefinition* definition() const;
  // -1 without a current id.
  int32_t serverId() const;

 private:
  const MulticastServerList* list_;
  size_t position_ = 0;
  std::map<int32_t, MCSDefinition>::const_iterator server_;
};

}  // namespace comm::session::mcast
