// PeerChannelAdaptor: the top layer of a neighbour's transport stack for one carried channel. It
// turns received buffers into engine items (one multicast message per buffer: the record's own
// type byte, 1 epoch, 2 delta, 3 packet, then the record) and pulled items into buffers, and it
// listens to its carry state so that new items ask the stack below for a pull.
//
// A buffer that cannot be read counts in "drops" and is skipped; the rest of the push still
// reaches the carry state. Made with std::make_shared; runs on the session agent thread.
#pragma once

#include <cstdint>
#include <memory>

#include "comm/stack/AbstractAtomicStack.h"
#include "comm/transport/AdaptorStats.h"
#include "session/mcast/CarryState.h"

namespace comm::routing::mcast {

class PeerChannelAdaptor : public stack::AbstractAtomicStack, public notify::INotifyListener<uint64_t> {
 public:
  // Null stats: a record of its own. The carry state and the peer's statistics must be given.
  PeerChannelAdaptor(std::shared_ptr<CarryState> carry, std::shared_ptr<PeerStats> peerStats,
                     std::shared_ptr<transport::AdaptorStats> stats = nullptr, pal::Clock* clock = nullptr);
  ~PeerChannelAdaptor() override;

  void push(stack::PacketList& packets) override;
  void pull(stack::PacketList& packets) override;
  void notify(uint64_t target, int32_t value) override;
  const char16_t* name() const override { return u"mcast::PeerChannelAdapter"; }
  const transport::AdaptorStats& stats() const { return *stats_; }

  // One multicast message from the reader (the whole rest is the record); 2025 for an unknown
  // first byte.
  static ZTResult readMessage(ZTMemReader& reader, Item& out);

 private:
  std::shared_ptr<CarryState> carry_;
  std::shared_ptr<PeerStats> peerStats_;
  std::shared_ptr<transport::AdaptorStats> stats_;
  pal::Clock* clock_;
  logging::SimpleTag tag_;
};

}  // namespace comm::routing::mcast
