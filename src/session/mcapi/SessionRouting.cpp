/*
 * Ties one participant's user peer to its session core and answers the routing calls that need the
 * core. The constructor is private, so create is the way in, and it finds the peer first. Both are
 * kept as references and must outlive the object.
 */
#include "session/mcapi/SessionRouting.h"

#include <new>

namespace comm::mcapi {

ZTResult SessionRouting::create(session::mcast::EPSessionCore& core, int32_t participantId,
                                std::unique_ptr<SessionRouting>& out) {
  routing::mcast::UserPeer* peer = nullptr;
  if (!core.userPool()) return ZTError::eNotFound;
  ZTResult r = core.userPool()->getUserPeer(participantId, peer);
  if (r.isError()) return r;
  if (!peer) return ZTError::eNotFound;
  out.reset(new (std::nothrow) SessionRouting(core, *peer, participantId));
  return out ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNoMemory);
}

ZTResult SessionRouting::deliveryFlags(const types::ChannelUUId& channel, DeliveryFlags& flags) {
  routing::mcast::MCastChannel* routed = nullptr;
  // On failure the caller's flags stay untouched; they are written only once the channel is found.
  ZTResult r = core_.engine().getChannel(channel, routed);
  if (r.isError()) return r;
  if (!routed) return ZTError::eNotFound;
  const auto& params = routed->params();
  flags = DeliveryFlags{params.d0, params.d1, params.d2, params.d3};
  return ZTError::eNoError;
}

ZTResult SessionRouting::notify() {
  auto* scheduler = core_.scheduler();
  // A core without a scheduler gives ePreconditionFailed, the answer NoRouting also gives.
  return scheduler ? scheduler->wake() : ZTResult(ZTError::ePreconditionFailed);
}

int64_t SessionRouting::nowMs() { return core_.clock().now(TimeUnit::eMilliseconds); }

}  // namespace comm::mcapi
