// Arbitrary bytes pushed from the device side into a crypto handler that has not finished its
// handshake (server or client role, chosen by the first byte, which also gives the chunk size).
// Nothing can complete the handshake without the keys, so the handler either waits for more,
// bounded by its time-out, or closes and reports the failure to its owner. What it hands down
// stays small, nothing reaches the layers above, and a closed handler takes no more.
#include <cstdint>
#include <memory>
#include <vector>

#include "comm/io/crypto/SSLBuilder.h"
#include "comm/stack/AbstractAtomicStack.h"
#include "comm/stack/LayerChain.h"
#include "comm/tests/mcapi/TestSessionAgent.h"
#include "FuzzTls.h"
#include "pal/clock/PalClock.h"

namespace {

using namespace comm::stack;
using comm::io::crypto::CryptoHandler;
using fuzztls::check;
namespace HS = comm::io::crypto::HandshakeState;

class Top : public AbstractAtomicStack {
 public:
  void push(PacketList& packets) override { delivered += countPackets(packets); }
  void pull(PacketList&) override {}
  size_t delivered = 0;
};

class Owner : public IStack {
 public:
  const StackContext* context() const override { return &context_; }
  void setContext(const StackContext& c) override { context_ = c; }
  StackLinkPtr getUpperLink(int64_t) override { return nullptr; }
  StackLinkPtr getUpperLink() override { return nullptr; }
  void setUpperLink(int64_t, StackLinkPtr) override {}
  void setUpperLink(StackLinkPtr) override {}
  StackLinkPtr getLowerLink() override { return nullptr; }
  void attachLower(StackLinkPtr) override {}
  void handleInbound(const IStackEvent&) override {}
  void handleOutbound(const IStackEvent& e) override {
    if (e.type() == EventType::eError) codes.push_back(static_cast<const ErrorEvent&>(e).code());
  }
  std::vector<int32_t> codes;

 private:
  StackContext context_;
};

// Bytes handed down by one pull.
size_t pulled(LayerChain& chain) {
  PacketList out;
  chain.pull(out);
  size_t bytes = 0;
  for (const auto& p : out) bytes += p ? p->payloadSize() : 0;
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzztls::quietLog();
  if (size == 0) return 0;
  const int32_t role = (data[0] & 1) ? comm::io::crypto::kClientRole : 2;
  const size_t chunk = 1 + (data[0] >> 1) % 128;
  auto manual = std::make_shared<pal::ManualClock>();
  comm::AdjustedTime time{manual};
  commtest::TestSessionAgent agent{manual};
  check(agent.ready);
  comm::io::crypto::SSLBuilder builder(role, fuzztls::builderInput(role), nullptr, nullptr, &time);
  check(!builder.init().isError());
  std::shared_ptr<CryptoHandler> handler;
  check(!builder.createHandler(ZTString(), handler).isError());
  Owner owner;
  auto top = std::make_shared<Top>();
  {
    LayerChain chain(&owner);
    check(!chain.add(handler).isError());
    check(!chain.add(top).isError());
    pulled(chain);  // a client's hello
    for (size_t at = 1; at < size; at += chunk) {
      const size_t n = size - at < chunk ? size - at : chunk;
      const int32_t before = handler->handshakeState();
      const size_t errors = owner.codes.size();
      PacketList in;
      check(!appendPacket(std::make_shared<ZTMemBlock>(data + at, static_cast<uint32_t>(n)), in).isError());
      chain.push(in);
      // An alert or a handshake flight, never more than the handler's own records.
      check(pulled(chain) <= 16384 + 4096);
      check(handler->handshakeState() != HS::eEstablished);
      if (before == HS::eClosed) check(owner.codes.size() == errors);  // closed takes nothing
      if (owner.codes.size() != errors) check(handler->handshakeState() == HS::eClosed);
    }
    check(top->delivered == 0);
    if (handler->handshakeState() == HS::eHandshaking) {
      // Waiting for more: the time-out ends it.
      const size_t errors = owner.codes.size();
      manual->advanceMillis(41000);
      agent.service->run();
      check(owner.codes.size() == errors + 1 && owner.codes.back() == ZTError::eTimeout);
    } else {
      check(!owner.codes.empty());
    }
    handler->close();
  }
  return 0;
}
