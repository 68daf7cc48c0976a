// MChannelTable: a session's channels by id. A channel is made on the first create of its id and
// kept until the session ends; destroying it only closes it, and a later create of a matching
// kind and setup opens the same object again. Used only under the session's guard.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "session/mcapi/MChannel.h"

namespace comm::mcapi {

class MChannelTable {
 public:
  explicit MChannelTable(IChannelHost& host) : host_(host) {}
  ~MChannelTable();
  MChannelTable(const MChannelTable&) = delete;
  MChannelTable& operator=(const MChannelTable&) = delete;

  // 2005 while a channel of the id is open or when a closed one does not match.
  ZTResult createMCastRoot(int32_t own, int32_t number, int32_t mode, int32_t weight, bool preserve,
                           const IdSet& groups, std::shared_ptr<MCastChannelRoot>& out);
  ZTResult createMCastLeaf(const types::ChannelUUId& id, int32_t mode, std::shared_ptr<MCastChannelLeaf>& out);
  ZTResult createFanInRoot(int32_t own, int32_t number, int32_t weight, const IdSet& groups,
                           std::shared_ptr<MFanInChannelRoot>& out);
  ZTResult createFanInLeaf(const types::ChannelUUId& id, std::shared_ptr<MFanInChannelLeaf>& out);
  ZTResult createSharedLeaf(int32_t number, std::shared_ptr<MSharedChannelLeaf>& out);

  // 2005 for an id that is unknown, closed or of another kind.
  template <class Kind>
  ZTResult get(const types::ChannelUUId& id, std::shared_ptr<Kind>& out) const;
  // 2021 unless it is one of the table's open channels.
  ZTResult close(const IMChannel* channel);
  bool isOpen(const types::ChannelUUId& id) const;
  // The channels a receive waits on: subscribed leaves and activated fan-in roots; 2005 for an
  // unknown id or a kind that does not receive.
  ZTResult candidates(const std::vector<types::ChannelUUId>& ids, std::vector<types::ChannelUUId>& out) const;
  std::shared_ptr<MChannel> find(const types::ChannelUUId& id) const;

 private:
  // The existing entry of the id: 2005 when open (`known` set); null without one.
  template <class Kind, class Matches>
  ZTResult reopen(const types::ChannelUUId& id, Matches matches, std::shared_ptr<Kind>& out, bool& known);
  template <class Kind>
  ZTResult enter(const types::ChannelUUId& id, std::shared_ptr<Kind> made, std::shared_ptr<Kind>& out);

  IChannelHost& host_;
  std::map<types::ChannelUUId, std::shared_ptr<MChannel>> channels_;
};

template <class Kind>
ZTResult MChannelTable::get(const types::ChannelUUId& id, std::shared_ptr<Kind>& out) const {
  auto kind = std::dynamic_pointer_cast<Kind>(find(id));
  if (!kind || !kind->isOpen()) return MC_FLAG_ERROR(ZTError::eBadParameter);
  out = std::move(kind);
  return ZTError::eNoError;
}

}  // namespace comm::mcapi
