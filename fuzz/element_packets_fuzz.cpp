// Arbitrary bytes as one element packet on a state channel, read by the packet mapper of every
// element type at every level from 0 to 4, the way a pull reads a packet another participant
// published. What reads back is published again and read once more: it must give the same keys.
#include <cstdint>
#include <memory>
#include <vector>

#include "session/dstate/ChannelElement.h"
#include "session/dstate/CommandElement.h"
#include "session/dstate/P2PChannelElement.h"
#include "session/dstate/PacketMappers.h"
#include "session/dstate/StateElements.h"
#include "session/dstate/VersionedGroupElement.h"

namespace {

using namespace comm::session::mcast;
using namespace comm::session::mcast::dstate;
using comm::session::IdSet;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

// Holds one epoch of the packets made or given; pull answers it once.
struct OneEpochService : IStateChannelService {
  std::shared_ptr<ChannelPacket> createPacket(const comm::types::ChannelUUId& channel,
                                              std::shared_ptr<ZTMemBlock> payload) override {
    auto packet = std::make_shared<ChannelPacket>(nextId++, channel.author, std::move(payload));
    packets.push_back(packet);
    return packet;
  }
  ZTResult publish(const comm::types::ChannelUUId&, const IdSet& added, const IdSet&) override {
    active = added;
    return ZTError::eNoError;
  }
  ZTResult pull(const comm::types::ChannelUUId& channel, std::vector<std::shared_ptr<SetSync>>& out) override {
    std::shared_ptr<SetSync> sync;
    auto epoch = std::make_shared<const comm::mcapi::Epoch>(++epochs, 7, 0, 0, active, IdSet{});
    if (SetSync::create(channel, epoch, sync).isError()) return ZTError::eUnexpected;
    for (const auto& packet : packets) sync->offer(packet);
    out.push_back(sync);
    return ZTError::eNoError;
  }
  int32_t nextId = 1;
  int32_t epochs = 0;
  IdSet active;
  std::vector<std::shared_ptr<ChannelPacket>> packets;
};

template <class E>
void readAt(const uint8_t* data, size_t size, int32_t level) {
  auto service = std::make_shared<OneEpochService>();
  const comm::types::ChannelUUId channel{7, 923};
  service->createPacket(channel, std::make_shared<ZTMemBlock>(data, static_cast<uint32_t>(size)));
  service->active = IdSet{1};
  PacketMapper<E> in(service, nullptr, channel, PacketConfig{level, 0, 1});
  ComposedView<E> view;
  KeySet<E> changed;
  if (in.pullKeys(view, changed).isError() || view.empty()) return;

  auto again = std::make_shared<OneEpochService>();
  PacketMapper<E> out(again, nullptr, channel, PacketConfig{level, 15, 4});
  if (out.publishKeys(view, view.keys()).isError()) return;  // a simple command without its value
  PacketMapper<E> back(again, nullptr, channel, PacketConfig{level, 0, 1});
  ComposedView<E> reread;
  KeySet<E> rechanged;
  check(!back.pullKeys(reread, rechanged).isError());
  check(reread.size() == view.size());
}

template <class E>
void readAllLevels(const uint8_t* data, size_t size) {
  for (int32_t level = 0; level <= 4; ++level) readAt<E>(data, size, level);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  readAllLevels<CommandElement>(data, size);
  readAllLevels<SessionElement>(data, size);
  readAllLevels<ParticipantElement>(data, size);
  readAllLevels<MCSElement>(data, size);
  readAllLevels<ChannelElement>(data, size);
  readAllLevels<P2PChannelElement>(data, size);
  readAllLevels<VersionedGroupElement>(data, size);
  return 0;
}
