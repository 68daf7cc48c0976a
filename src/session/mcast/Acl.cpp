/*
 * Computes a list's member set on demand and caches it until the list is marked dirty again.
 */
#include "session/mcast/Acl.h"

#include <utility>

namespace comm::routing::mcast {

Acl::Acl(int32_t id, IdSet first, IdSet second, IEvaluationContext* context)
    : id_(id), first_(std::move(first)), second_(std::move(second)), context_(context) {}

void Acl::evaluate() const {
  members_.clear();
  // Cleared also without a context, so an empty result stays cached until the next markDirty.
  dirty_ = false;
  if (context_) context_->evaluate(first_, second_, members_);
}

const IdSet& Acl::members() const {
  if (dirty_) evaluate();
  return members_;
}

bool Acl::isAllowed(int32_t participantId) const { return members().contains(participantId); }

void Acl::notify() { changeNet_.notify(static_cast<uint64_t>(static_cast<uint32_t>(id_)), 0); }

}  // namespace comm::routing::mcast
