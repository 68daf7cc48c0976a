#include "comm/stack/StackPacket.h"

#include <new>

namespace comm::stack {

namespace {
constexpr size_t kHeadersReserved = 6;
}  // namespace

StackPacket::StackPacket(const StackPacket& other)
    : window_(other.window_), headers_(other.headers_), payload_(other.payload_) {}

bool StackPacket::hasContent() const { return !headers_.empty() || window_.remaining() > 0; }

ZTResult StackPacket::pushHeader(const PacketHeader& header) {
  std::shared_ptr<PacketHeader> copy;
  ZTResult result = header.clone(copy);
  if (result.isError()) return result;
  if (!copy) return ZTError::eNoMemory;
  // A packet on its way down gathers one header per layer: room for them all at once.
  if (headers_.capacity() == 0) headers_.reserve(kHeadersReserved);
  headers_.push_back(std::move(copy));
  return ZTError::eNoError;
}

ZTResult StackPacket::readStacked(PacketHeader& parser, const PacketHeader& stacked) const {
  auto block = std::make_shared<ZTMemBlock>();
  ZTMemWriter writer(block);
  ZTResult result = stacked.write(writer);
  if (result.isError()) return result;
  ZTMemReader reader{std::shared_ptr<const ZTMemBlock>(block)};
  result = parser.read(reader);
  if (result.isError()) return result;
  if (reader.remaining() != 0) return ZTError::eBadFormat;
  return ZTError::eNoError;
}

ZTResult StackPacket::popHeader(PacketHeader& parser) {
  if (headers_.empty()) return parser.read(window_);
  ZTResult result = readStacked(parser, *headers_.back());
  if (!result.isError()) headers_.pop_back();
  return result;
}

ZTResult StackPacket::peekHeader(PacketHeader& parser) const {
  if (!headers_.empty()) return readStacked(parser, *headers_.back());
  ZTMemReader copy(window_);
  return parser.read(copy);
}

ZTResult StackPacket::serialize(ZTMemWriter& writer) const {
  for (auto it = headers_.rbegin(); it != headers_.rend(); ++it) {
    ZTResult result = (*it)->write(writer);
    if (result.isError()) return result;
  }
  const uint32_t unread = window_.remaining();
  if (unread == 0) return ZTError::eNoError;
  return writer.writeBytes(window_.getReadPointer(), unread);
}

ZTResult StackPacket::clone(std::shared_ptr<StackPacket>& out) const {
  out.reset(new (std::nothrow) StackPacket(*this));
  return out ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNoMemory);
}

ZTResult makePacket(std::shared_ptr<ZTMemBlock> payload, StackPacketPtr& out) {
  out.reset(new (std::nothrow) StackPacket());
  if (!out) return ZTError::eNoMemory;
  out->setPayload(std::move(payload));
  return ZTError::eNoError;
}

ZTResult makePacket(std::shared_ptr<ZTMemBlock> window, std::shared_ptr<ZTMemBlock> payload, StackPacketPtr& out) {
  ZTResult result = makePacket(std::move(payload), out);
  if (result.isError()) return result;
  out->window().reset(std::shared_ptr<const ZTMemBlock>(std::move(window)));
  return ZTError::eNoError;
}

ZTResult appendPacket(std::shared_ptr<ZTMemBlock> payload, PacketList& list) {
  StackPacketPtr packet;
  ZTResult result = makePacket(std::move(payload), packet);
  if (result.isError()) return result;
  list.push_back(std::move(packet));
  return ZTError::eNoError;
}

ZTResult writePacketBytes(const StackPacket& packet, ZTMemWriter& writer) {
  ZTResult result = packet.hasContent() ? packet.serialize(writer) : ZTResult(ZTError::eNoError);
  if (!result.isError() && packet.payloadSize() > 0)
    result = writer.writeBytes(packet.payload()->data(), packet.payloadSize());
  return result;
}

ZTResult packetBlock(const StackPacket& packet, std::shared_ptr<ZTMemBlock>& out) {
  if (!packet.hasContent()) {
    out = packet.payloadSize() > 0 ? packet.payload() : nullptr;
    return ZTError::eNoError;
  }
  auto block = std::make_shared<ZTMemBlock>();
  ZTMemWriter writer(block);
  ZTResult result = writePacketBytes(packet, writer);
  if (result.isError()) return result;
  out = std::move(block);
  return ZTError::eNoError;
}

ZTResult appendPayloads(ZTMemBlock* target, const PacketList& list) {
  if (list.empty()) return ZTError::eNoError;
  if (!target) return ZTError::ePreconditionFailed;
  uint64_t sum = 0;
  for (const auto& p : list)
    if (p) sum += p->payloadSize();
  const uint64_t start = target->size();
  if (start + sum > UINT32_MAX) return ZTError::eNoMemory;
  ZTResultCode code = target->resize(static_cast<uint32_t>(start + sum));
  if (code > ZTError::eNoError) return code;
  ZTResult first(ZTError::eNoError);
  uint32_t at = static_cast<uint32_t>(start);
  for (const auto& p : list) {
    if (!p || p->payloadSize() == 0) continue;
    ZTResult result = target->writeAt(p->payload()->data(), p->payloadSize(), at);
    if (result.isError() && !first.isError()) first = result;
    at += p->payloadSize();
  }
  return first;
}

size_t countPackets(const PacketList& list) {
  size_t n = 0;
  for (const auto& p : list)
    if (p) ++n;
  return n;
}

}  // namespace comm::stack
