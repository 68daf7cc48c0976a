/*
 * Maps channel ids to shared channel objects and decides whether a create constructs a new object
 * or revives a closed one. The create methods go through reopen first and construct and store a
 * channel with enter only when the id has no entry. Closing clears a flag and erases nothing, so
 * the entry is still there for the next create. A receive passes its ids through candidates, which
 * reads the subscribed or activated state kept in the channels themselves.
 */
#include "session/mcapi/MChannelTable.h"

#include <new>

#include "runtime/core/ZTLog.h"
#include "session/mcapi/FlagResult.h"

namespace comm::mcapi {

// Detaches closed entries as well as open ones, since a shared pointer to either can outlive the
// table; only those still open are logged.
MChannelTable::~MChannelTable() {
  for (auto& [id, channel] : channels_) {
    if (channel->isOpen())
      ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"MSession::~MSession(): --> Channel %d:%d was not destroyed",
            id.author, id.channel);
    // A plug-in may still hold the object: it must not reach the session any more.
    channel->detach();
  }
}

// Returns closed channels too, so callers that need an open one must test isOpen themselves.
std::shared_ptr<MChannel> MChannelTable::find(const types::ChannelUUId& id) const {
  auto at = channels_.find(id);
  return at == channels_.end() ? nullptr : at->second;
}

// Three outcomes: no entry gives eNoError with known false and out untouched, so the caller must
// construct; a closed match is opened and put in out; anything else is an error. The caller has to
// look at known before using out.
template <class Kind, class Matches>
ZTResult MChannelTable::reopen(const types::ChannelUUId& id, Matches matches, std::shared_ptr<Kind>& out,
                               bool& known) {
  auto existing = find(id);
  known = existing != nullptr;
  if (!known) return ZTError::eNoError;
  if (existing->isOpen()) return ZTError::eBadParameter;
  // The cast yields null when the id was first created as another kind, so matches runs only on an
  // object of the requested class.
  auto kind = std::dynamic_pointer_cast<Kind>(existing);
  if (!kind || !matches(*kind)) return MC_FLAG_ERROR(ZTError::eBadParameter);
  kind->setOpen(true);
  out = std::move(kind);
  return ZTError::eNoError;
}

// The id must have no entry yet: emplace keeps an existing one, and out would then point to a
// channel the table does not hold. A failed allocation arrives as null and stores nothing.
template <class Kind>
ZTResult MChannelTable::enter(const types::ChannelUUId& id, std::shared_ptr<Kind> made, std::shared_ptr<Kind>& out) {
  if (!made) return ZTError::eNoMemory;
  channels_.emplace(id, made);
  out = std::move(made);
  return ZTError::eNoError;
}

ZTResult MChannelTable::createMCastRoot(int32_t own, int32_t number, int32_t mode, int32_t weight, bool preserve,
                                        const IdSet& groups, std::shared_ptr<MCastChannelRoot>& out) {
  const types::ChannelUUId id{own, number};
  bool known = false;
  // Mode and access groups are fixed for the life of the object, while weight and preserve may
  // differ. With 5:2 closed at mode 1 and weight 3, a create with mode 1, the same groups and
  // weight 7 returns the same object with weight 7; mode 2 gives eBadParameter.
  auto matches = [&](MCastChannelRoot& root) { return root.mode() == mode && root.accessGroups() == groups; };
  ZTResult r = reopen<MCastChannelRoot>(id, matches, out, known);
  if (r.isError()) return r;
  if (!known) {
    std::shared_ptr<MCastChannelRoot> made(new (std::nothrow) MCastChannelRoot(id, mode, weight, preserve, groups, host_));
    return enter(id, std::move(made), out);
  }
  // A reopened root still carries its earlier weight and preserve setting, so both are overwritten
  // with those of this create.
  out->setWeight(weight);
  out->setPreserve(preserve);
  return r;
}

ZTResult MChannelTable::createMCastLeaf(const types::ChannelUUId& id, int32_t mode,
                                        std::shared_ptr<MCastChannelLeaf>& out) {
  bool known = false;
  ZTResult r = reopen<MCastChannelLeaf>(id, [&](MCastChannelLeaf& leaf) { return leaf.mode() == mode; }, out, known);
  // When known is set without an error, reopen has already filled out.
  if (r.isError() || known) return r;
  return enter(id, std::shared_ptr<MCastChannelLeaf>(new (std::nothrow) MCastChannelLeaf(id, mode, host_)), out);
}

ZTResult MChannelTable::createFanInRoot(int32_t own, int32_t number, int32_t weight, const IdSet& groups,
                                        std::shared_ptr<MFanInChannelRoot>& out) {
  const types::ChannelUUId id{own, number};
  bool known = false;
  auto matches = [&](MFanInChannelRoot& root) { return root.accessGroups() == groups; };
  ZTResult r = reopen<MFanInChannelRoot>(id, matches, out, known);
  if (r.isError()) return r;
  if (!known)
    return enter(id, std::shared_ptr<MFanInChannelRoot>(new (std::nothrow) MFanInChannelRoot(id, weight, groups, host_)),
                 out);
  out->setWeight(weight);
  return r;
}

ZTResult MChannelTable::createFanInLeaf(const types::ChannelUUId& id, std::shared_ptr<MFanInChannelLeaf>& out) {
  bool known = false;
  ZTResult r = reopen<MFanInChannelLeaf>(id, [](MFanInChannelLeaf&) { return true; }, out, known);
  if (r.isError() || known) return r;
  return enter(id, std::shared_ptr<MFanInChannelLeaf>(new (std::nothrow) MFanInChannelLeaf(id, host_)), out);
}

ZTResult MChannelTable::createSharedLeaf(int32_t number, std::shared_ptr<MSharedChannelLeaf>& out) {
  // Shared channels have no author of their own, so the constant takes its place in the key:
  // number 5 is stored under 2000000000:5.
  const types::ChannelUUId id{MSharedChannelLeaf::kAuthor, number};
  bool known = false;
  ZTResult r = reopen<MSharedChannelLeaf>(id, [](MSharedChannelLeaf&) { return true; }, out, known);
  if (r.isError() || known) return r;
  return enter(id, std::shared_ptr<MSharedChannelLeaf>(new (std::nothrow) MSharedChannelLeaf(number, host_)), out);
}

ZTResult MChannelTable::close(const IMChannel* channel) {
  if (!channel) return MC_FLAG_ERROR(ZTError::ePreconditionFailed);
  for (auto& [id, entry] : channels_) {
    // MChannel does not derive from IMChannel; both are bases of the same concrete object, so the
    // comparison needs a dynamic cast across it.
    if (dynamic_cast<const IMChannel*>(entry.get()) != channel) continue;
    // A channel that is already closed leaves the loop for the error below, so closing twice fails
    // the second time.
    if (!entry->isOpen()) break;
    entry->setOpen(false);
    return ZTError::eNoError;
  }
  return MC_FLAG_ERROR(ZTError::ePreconditionFailed);
}

bool MChannelTable::isOpen(const types::ChannelUUId& id) const {
  auto channel = find(id);
  return channel && channel->isOpen();
}

// An idle receiving channel is left out without an error, so out can be empty on success. An error
// ends the loop at once and leaves in out the ids accepted before it. Order and duplicates of ids
// carry over.
ZTResult MChannelTable::candidates(const std::vector<types::ChannelUUId>& ids,
                                   std::vector<types::ChannelUUId>& out) const {
  out.clear();
  for (const auto& id : ids) {
    auto channel = find(id);
    if (!channel) return ZTError::eBadParameter;
    bool receiving = false;
    // The kind number alone selects the static casts, so each class must be constructed with its
    // own kind; a new receiving kind needs a case here or it is refused.
    switch (channel->kind()) {
      case ChannelKind::eMCastLeaf:
        receiving = static_cast<MCastChannelLeaf&>(*channel).subscribedNow();
        break;
      case ChannelKind::eSharedLeaf:
        receiving = static_cast<MSharedChannelLeaf&>(*channel).subscribedNow();
        break;
      case ChannelKind::eFanInRoot:
        receiving = static_cast<MFanInChannelRoot&>(*channel).activatedNow();
        break;
      default:
        return ZTError::eBadParameter;
    }
    if (receiving) out.push_back(id);
  }
  return ZTError::eNoError;
}

}  // namespace comm::mcapi
