// Packets per second through the multicast session API's own send and receive halves, in
// memory: participant A makes a packet, its send adaptor publishes one epoch that adds it and
// retires the previous one, protecting packet and epoch (HMAC-SHA1 association); the carrier is
// handed as a routing event to participant B's receive adaptor, which checks the epoch, takes the
// packet out of its protection, stores it and answers the epoch event; B then releases the epoch.
// The routing engine and the wire are left out (the loopback stand-in does not carry user
// channels). Baseline, side by side in the same run: the same packets through two bare transport
// chains in memory (fragmentation, multiplexers, retransmission, keep-alive, framing and back),
// one packet per round as the session sends them. Sizes 64, 1,400 and 5,000 bytes. After the
// runs the program prints, from the fastest repetitions, packets per second and the ratio
// baseline / ours (above 1: the session API's halves cost less than the bare stacks).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "FastestRuns.h"
#include "comm/transport/TransportChain.h"
#include "session/mcapi/ChannelAdaptors.h"
#include "session/security/E2ESec.h"
#include "session/security/SecurityAssociation.h"

namespace {

namespace mcapi = comm::mcapi;
using comm::routing::mcast::RoutingEvent;

constexpr int kRepetitions = 5;
constexpr int32_t kAuthorA = 1001;
constexpr int32_t kAuthorB = 1002;
const comm::types::ChannelUUId kChannel{kAuthorA, 40};

// One side's routing: A's pushes land in B's inbox.
class MemoryRouting : public mcapi::adapt::IChannelRouting {
 public:
  explicit MemoryRouting(int32_t own) : own_(own) {}
  int32_t ownParticipantId() const override { return own_; }
  ZTResult sendEpoch(const mcapi::EpochCarrier& carrier) override {
    RoutingEvent event;
    event.kind = RoutingEvent::eEpoch;
    event.channel = carrier.channel();
    event.carrier = std::make_shared<mcapi::EpochCarrier>(carrier);
    peer->inbox.push_back(std::move(event));
    return ZTError::eNoError;
  }
  ZTResult receive(const comm::types::ChannelUUId&, std::vector<RoutingEvent>& out) override {
    out.insert(out.end(), inbox.begin(), inbox.end());
    inbox.clear();
    return ZTError::eNoError;
  }
  ZTResult deliveryFlags(const comm::types::ChannelUUId&, mcapi::DeliveryFlags& flags) override {
    return mcapi::DeliveryFlags::forMode(1, flags);
  }
  ZTResult notify() override { return ZTError::eNoError; }
  int64_t nowMs() override { return 5000; }

  MemoryRouting* peer = nullptr;
  std::vector<RoutingEvent> inbox;

 private:
  int32_t own_;
};

std::shared_ptr<mcapi::security::E2ESec> associations() {
  namespace Policy = mcapi::security::SecurityPolicy;
  std::shared_ptr<mcapi::security::E2ESec> e2e;
  if (mcapi::security::E2ESec::create(e2e).isError()) return nullptr;
  const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  if (e2e->createSA(1, Policy::eEncryptionNone, ZTMemBlock(), Policy::eIntegrityHmacSha1, ZTMemBlock(key, 16))
          .isError() ||
      e2e->setDefaultSAs(1, 1).isError())
    return nullptr;
  return e2e;
}

struct Participant {
  explicit Participant(int32_t own) : routing(own), security(7, nullptr) { security.setE2ESec(associations()); }
  MemoryRouting routing;
  mcapi::adapt::SecurityAdaptor security;
  mcapi::PacketStore store;
};

std::shared_ptr<ZTMemBlock> payload(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  return std::make_shared<ZTMemBlock>(bytes.data(), static_cast<uint32_t>(size));
}

void BM_SessionApi(benchmark::State& state) {
  const auto block = payload(static_cast<size_t>(state.range(0)));
  Participant a(kAuthorA), b(kAuthorB);
  a.routing.peer = &b.routing;
  mcapi::DeliveryFlags flags;
  mcapi::DeliveryFlags::forMode(1, flags);
  mcapi::adapt::SendAdaptor sender(kChannel, flags, a.routing, a.security, a.store);
  mcapi::adapt::ReceiveAdaptor receiver(b.routing, b.security, b.store);
  const std::vector<comm::types::ChannelUUId> channels{kChannel};
  int32_t previous = 0;
  for (auto _ : state) {
    const int32_t id = a.store.createOwn(kAuthorA, block)->id();
    int32_t epoch = 0;
    const mcapi::IdSet removed = previous ? mcapi::IdSet{previous} : mcapi::IdSet{};
    if (sender.sendMulticast(mcapi::IdSet{id}, removed, true, epoch).isError()) state.SkipWithError("send failed");
    if (previous) a.store.destroy(kAuthorA, previous, true);
    previous = id;
    std::shared_ptr<mcapi::MReceiveEvent> event;
    if (receiver.receiveEvent(channels, event, true).isError() || !event) state.SkipWithError("nothing received");
    if (b.store.find(kAuthorA, id) == nullptr) state.SkipWithError("packet not stored");
    b.store.release(kChannel, epoch);
  }
  state.SetItemsProcessed(state.iterations());
}

class User : public comm::stack::AbstractAtomicStack {
 public:
  void push(comm::stack::PacketList& packets) override {
    for (auto& p : packets)
      if (p) ++received;
  }
  void pull(comm::stack::PacketList& packets) override {
    packets.insert(packets.end(), outgoing.begin(), outgoing.end());
    outgoing.clear();
  }
  comm::stack::PacketList outgoing;
  int64_t received = 0;
};

struct Chain {
  Chain() : user(std::make_shared<User>()), chain(user, 7, 3, &time) { chain.init(); }
  comm::AdjustedTime time{std::make_shared<pal::ManualClock>()};
  std::shared_ptr<User> user;
  comm::transport::TransportChain chain;
};

void BM_BareTransport(benchmark::State& state) {
  const auto block = payload(static_cast<size_t>(state.range(0)));
  Chain a, b;
  for (auto _ : state) {
    comm::stack::appendPacket(block, a.user->outgoing);
    a.chain.notifyFromUser();
    const int64_t target = b.user->received + 1;
    for (int guard = 0; b.user->received < target && guard < 10000; ++guard) {
      comm::stack::PacketList frames;
      a.chain.pull(frames);
      b.chain.push(frames);
    }
    comm::stack::PacketList acks;
    b.chain.pull(acks);
    a.chain.push(acks);
    if (b.user->received != target) state.SkipWithError("packets were lost");
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_SessionApi)->Arg(64)->Arg(1400)->Arg(5000)->Repetitions(kRepetitions);
BENCHMARK(BM_BareTransport)->Arg(64)->Arg(1400)->Arg(5000)->Repetitions(kRepetitions);

class RatioReporter : public FastestRunsReporter {
 public:
  RatioReporter() : FastestRunsReporter(Time::Cpu) {}
  void printSummary() const {
    std::printf("\nper packet (fastest CPU time), session API halves / bare transport chains\n");
    for (const char* n : {"64", "1400", "5000"}) {
      const double ours = fastest(std::string("BM_SessionApi/") + n);
      const double base = fastest(std::string("BM_BareTransport/") + n);
      if (ours <= 0 || base <= 0) continue;
      std::printf("  %5s bytes: %8.1f ns / %8.1f ns  baseline/ours %5.2fx  %6.3f M packets/s (bare %6.3f M/s)\n", n,
                  ours, base, base / ours, 1e3 / ours, 1e3 / base);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter;
  return runWithSummary(argc, argv, reporter);
}
