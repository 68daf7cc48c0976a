// Arbitrary bytes as what a peer sends: a full receive stack (framing, keep-alive, protocol and
// channel multiplexers, retransmission, fragmentation, a channel user) takes them in chunks whose
// sizes come from the first byte, so frames are split at every kind of boundary. Whatever it
// delivers must fit the layers' limits, and the stack must still pull and tear down cleanly.
#include <cstdint>
#include <memory>

#include "comm/transport/TransportChain.h"
#include "runtime/core/ZTLog.h"

namespace {

using namespace comm::stack;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

class Sink : public AbstractAtomicStack {
 public:
  void push(PacketList& packets) override {
    for (auto& p : packets) {
      check(p != nullptr);
      check(p->payloadSize() <= 102400);  // the fragmentation layer's largest packet
      delivered += p->payloadSize();
    }
  }
  void pull(PacketList&) override {}
  uint64_t delivered = 0;
};

// Failures are logged by the layers; the log itself is not what is tested here.
class Quiet : public ZTLogForwarder {
 public:
  int32_t forward(int32_t, const char16_t*, const char16_t*, const char16_t*, const char16_t*, const char16_t*,
                  const char16_t*) override {
    return 0;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    ztInstallLogForwarder(std::make_shared<Quiet>(), 0);
    return true;
  }();
  (void)quiet;
  if (size == 0) return 0;
  const size_t chunk = 1 + data[0] % 64;
  auto sink = std::make_shared<Sink>();
  {
    comm::transport::TransportChain chain(sink, 7, 3);
    check(!chain.init().isError());
    for (size_t at = 1; at < size; at += chunk) {
      const size_t n = size - at < chunk ? size - at : chunk;
      PacketList in;
      check(!appendPacket(std::make_shared<ZTMemBlock>(data + at, static_cast<uint32_t>(n)), in).isError());
      chain.push(in);
    }
    PacketList out;
    chain.pull(out);
  }
  check(sink.use_count() == 1);
  return 0;
}
