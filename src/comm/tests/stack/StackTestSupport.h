// Helpers of the stack tests: an owner that records the events its children raise, a top stack
// that records what reaches it and hands out what it is given to send, and byte helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "comm/stack/AbstractAtomicStack.h"
#include "comm/stack/StackLink.h"

namespace commtest {

using Bytes = std::vector<uint8_t>;

inline std::shared_ptr<ZTMemBlock> block(const Bytes& bytes) {
  return std::make_shared<ZTMemBlock>(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

inline Bytes pattern(size_t size, uint8_t seed = 1) {
  Bytes out(size);
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(seed + i * 7);
  return out;
}

inline comm::stack::StackPacketPtr packet(const Bytes& payload) {
  comm::stack::StackPacketPtr p;
  comm::stack::makePacket(block(payload), p);
  return p;
}

inline Bytes payloadOf(const comm::stack::StackPacket& p) {
  if (!p.payload()) return {};
  return Bytes(p.payload()->data(), p.payload()->data() + p.payload()->size());
}

// Headers and window bytes as the framing layer would write them.
inline Bytes headerBytesOf(const comm::stack::StackPacket& p) {
  auto b = std::make_shared<ZTMemBlock>();
  ZTMemWriter w(b);
  p.serialize(w);
  return Bytes(b->data(), b->data() + b->size());
}

// Records every event raised to it; links are not its business.
class RecordingOwner : public comm::stack::IStack {
 public:
  const comm::stack::StackContext* context() const override { return &context_; }
  void setContext(const comm::stack::StackContext& c) override { context_ = c; }
  comm::stack::StackLinkPtr getUpperLink(int64_t) override { return nullptr; }
  comm::stack::StackLinkPtr getUpperLink() override { return nullptr; }
  void setUpperLink(int64_t, comm::stack::StackLinkPtr) override {}
  void setUpperLink(comm::stack::StackLinkPtr) override {}
  comm::stack::StackLinkPtr getLowerLink() override { return nullptr; }
  void attachLower(comm::stack::StackLinkPtr) override {}
  void handleInbound(const comm::stack::IStackEvent& e) override { inbound.push_back(e.type()); }
  void handleOutbound(const comm::stack::IStackEvent& e) override {
    events.push_back(e.type());
    if (e.type() == comm::stack::EventType::eError)
      codes.push_back(static_cast<const comm::stack::ErrorEvent&>(e).code());
  }
  size_t count(int32_t type) const {
    size_t n = 0;
    for (int32_t t : events) n += t == type;
    return n;
  }
  std::vector<int32_t> events;
  std::vector<int32_t> inbound;
  std::vector<int32_t> codes;

 private:
  comm::stack::StackContext context_;
};

// The top of a test stack: keeps what is pushed to it, hands out `outgoing` when pulled (all of
// it, or `perPull` packets at a time).
class EndpointStack : public comm::stack::AbstractAtomicStack {
 public:
  void push(comm::stack::PacketList& packets) override {
    ++pushes;
    for (auto& p : packets)
      if (p) received.push_back(p);
  }
  void pull(comm::stack::PacketList& packets) override {
    ++pulls;
    size_t n = perPull == 0 ? outgoing.size() : std::min(perPull, outgoing.size());
    packets.insert(packets.end(), outgoing.begin(), outgoing.begin() + static_cast<std::ptrdiff_t>(n));
    outgoing.erase(outgoing.begin(), outgoing.begin() + static_cast<std::ptrdiff_t>(n));
  }
  const char16_t* name() const override { return u"EndpointStack"; }
  void send(const Bytes& payload) { outgoing.push_back(packet(payload)); }
  comm::stack::PacketList outgoing;
  comm::stack::PacketList received;
  size_t perPull = 0;
  int pushes = 0;
  int pulls = 0;
};

}  // namespace commtest
