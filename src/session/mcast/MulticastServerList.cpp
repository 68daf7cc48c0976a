/*
 * Checks a list of multicast servers, sorts each server's addresses by preferred provider and
 * walks the servers in a ring. The cursor borrows the list and holds an iterator into its server
 * map, so the list must outlive it, and erasing the current server invalidates it.
 */
#include "session/mcast/MulticastServerList.h"

namespace comm::session::mcast {

bool isValidDefinition(const MCSDefinition& definition) {
  return !definition.ips.empty() && !definition.ports.empty() && definition.isps.size() == definition.ips.size();
}

bool isUsable(const MulticastServerList& list) {
  if (list.servers.empty() || list.servers.size() != list.order.size()) return false;
  for (const int32_t id : list.order) {
    const auto it = list.servers.find(id);
    if (it == list.servers.end() || !isValidDefinition(it->second)) return false;
  }
  return true;
}

ZTResultCode applyIspOrder(MCSDefinition& definition, const std::vector<ZTString>& ispOrder) {
  if (!isValidDefinition(definition)) return ZTError::eBadParameter;
  if (ispOrder.empty()) return ZTError::eNoError;
  // Names and addresses run in parallel; a preferred provider starts with an empty address. With
  // order {B, X, A} and providers {A, B, C}, names become B, X, A, C; X stays empty and is
  // dropped, leaving B, A, C.
  std::vector<ZTString> names = ispOrder;
  std::vector<ZTString> addresses(names.size());
  for (size_t i = 0; i < definition.isps.size(); ++i) {
    size_t k = 0;
    while (k < names.size() && !(names[k] == definition.isps[i])) ++k;
    if (k == names.size()) {
      names.push_back(definition.isps[i]);
      addresses.push_back(definition.ips[i]);
    } else if (addresses[k].empty()) {
      addresses[k] = definition.ips[i];
    }
  }
  MCSDefinition ordered;
  ordered.ports = definition.ports;
  for (size_t k = 0; k < names.size(); ++k) {
    if (addresses[k].empty()) continue;  // a provider of the order this server does not offer
    ordered.isps.push_back(names[k]);
    ordered.ips.push_back(addresses[k]);
  }
  definition = std::move(ordered);
  return ZTError::eNoError;
}

ZTResultCode applyIspOrderToAll(MulticastServerList& list) {
  ZTResultCode first = ZTError::eNoError;
  for (auto& [id, definition] : list.servers) {
    const ZTResultCode code = applyIspOrder(definition, list.ispOrder);
    // An invalid server does not stop the others from being ordered.
    if (code > ZTError::eNoError && first == ZTError::eNoError) first = code;
  }
  return first;
}

ServerListCursor::ServerListCursor(const MulticastServerList* list) : list_(list) {
  if (!list_) return;
  // Starting one past the last index makes the first advance wrap to index 0.
  position_ = list_->order.size();
  server_ = list_->servers.end();
  advance();
}

void ServerListCursor::advance() {
  if (!list_) return;
  const size_t count = list_->order.size();
  if (position_ < count) ++position_;
  if (position_ >= count) position_ = 0;
  if (count == 0) return;
  server_ = list_->servers.find(list_->order[position_]);
}

const MCSDefinition* ServerListCursor::definition() const {
  if (!list_ || list_->order.empty() || server_ == list_->servers.end()) return nullptr;
  return &server_->second;
}

// Answers the id at the position even when the map has no server for it, where definition()
// answers null.
int32_t ServerListCursor::serverId() const {
  if (!list_ || list_->order.empty() || position_ >= list_->order.size()) return -1;
  return list_->order[position_];
}

}  // namespace comm::session::mcast
