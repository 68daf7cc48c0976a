#include "LinkTransport.h"

#include <new>

#include "comm/stack/StackEvent.h"
#include "comm/stack/StackPacket.h"

namespace standin {

namespace transport = comm::transport;
namespace stack = comm::stack;

LinkTransport::LinkTransport(uint32_t serverId, comm::AdjustedTime* clock)
    : clock_(clock), chain_(this, 0, static_cast<int32_t>(serverId)) {}

LinkTransport::~LinkTransport() { chain_.clear(); }

ZTResult LinkTransport::init() {
  protocol_.reset(new (std::nothrow) transport::ProtocolBlock(transport::ProtocolBlockRecords()));
  if (!protocol_) return ZTError::eNoMemory;
  const ZTResult result = protocol_->init();
  return result.isError() ? result : attach();
}

ZTResult LinkTransport::attach() {
  if (!protocol_) return ZTError::eNotInitialized;
  chain_.clear();
  errors_ = 0;
  framing_ = std::make_shared<transport::FramingStack>(nullptr, nullptr);
  keepAlive_ = std::make_shared<transport::KeepAliveStack>(nullptr, nullptr, clock_);
  protoMux_ = std::make_shared<transport::ProtocolMux>(nullptr, nullptr);
  ZTResult result = chain_.add(framing_);
  if (!result.isError()) result = chain_.add(keepAlive_);
  if (!result.isError()) result = chain_.add(protoMux_);
  if (!result.isError()) result = chain_.add(protocol_, 0);
  if (result.isError()) return result;
  keepAlive_->handleInbound(stack::StartEvent());
  // The protocol block sends again what the peer has not acknowledged.
  protocol_->handleInbound(stack::StartEvent());
  return ZTError::eNoError;
}

ZTResult LinkTransport::addChannel(uint32_t author, uint32_t number, std::shared_ptr<stack::IStack> user) {
  return protocol_ ? protocol_->addChannel(author, number, std::move(user)) : ZTResult(ZTError::eNotInitialized);
}

bool LinkTransport::hasChannel(uint32_t author, uint32_t number) const {
  return protocol_ && protocol_->hasChannel(author, number);
}

void LinkTransport::pushBytes(const uint8_t* data, uint32_t size) {
  if (size == 0) return;
  stack::PacketList up;
  auto packet = std::make_shared<stack::StackPacket>();
  packet->setPayload(std::make_shared<ZTMemBlock>(data, size));
  up.push_back(std::move(packet));
  push(up);
}

void LinkTransport::pullBytes(std::vector<uint8_t>& out) {
  stack::PacketList frames;
  pull(frames);
  for (const auto& packet : frames) {
    if (!packet) continue;
    if (packet->hasContent()) {
      const size_t at = out.size();
      out.resize(at + packet->serializedSize());
      packet->serializeTo(out.data() + at);
    }
    if (packet->payloadSize())
      out.insert(out.end(), packet->payloadData(), packet->payloadData() + packet->payloadSize());
  }
}

void LinkTransport::handleOutbound(const stack::IStackEvent& event) {
  if (event.type() == stack::EventType::eError) {
    ++errors_;
    return;
  }
  // The protocol block marked its channel ready; the multiplexer below must pull protocol 0.
  if (event.type() == stack::EventType::eNotify && protoMux_) protoMux_->handleInbound(event);
}

}  // namespace standin
