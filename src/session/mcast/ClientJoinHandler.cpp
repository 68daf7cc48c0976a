#include "session/mcast/ClientJoinHandler.h"

namespace comm::session::handler {

namespace ev = stack::EventType;

void AbstractClientJoinHandler::handleInbound(const stack::IStackEvent& event) {
  switch (event.type()) {
    case ev::eClose: onClosed(static_cast<const stack::CloseEvent&>(event).code()); return;
    case ev::eAttach:
    case ev::eDetach:
    case ev::eLayerAdded:
    case ev::eShutdown: return;
    default:
      logging::logLevel(ZTLogLevel::eWarning, logPrefix(), u"handleInbound: spurious event: %d", event.type());
  }
}

ZTResult AbstractClientJoinHandler::accumulate(const stack::PacketList& packets, ZTMemBlock& into) {
  ZTMemWriter writer(&into, 0, 0);
  ZTResult result = writer.setPosition(into.size());
  for (const auto& packet : packets) {
    if (!packet || result.isError()) continue;
    if (packet->hasContent()) result = packet->serialize(writer);
    if (!result.isError() && packet->payloadSize())
      result = writer.writeBytes(packet->payloadData(), packet->payloadSize());
  }
  return result;
}

service::ISessionTable* AbstractClientJoinHandler::sessionTable() const {
  service::IServiceFactory* factory = service::currentServiceFactory();
  return factory ? factory->sessionTable() : nullptr;
}

ZTResult AbstractClientJoinHandler::finish(std::shared_ptr<ZTMemBlock> remaining) {
  // Kept alive while the io stack lets go of it.
  std::shared_ptr<AbstractHandler> self = weak_from_this().lock();
  if (remaining && remaining->size()) {
    stack::PacketList up;
    auto packet = std::make_shared<stack::StackPacket>();
    packet->setPayload(std::move(remaining));
    up.push_back(std::move(packet));
    ZTResult result = links().push(up);
    if (result.isError()) {
      logging::logResult(result, ZTLogLevel::eError, logPrefix(),
                         u"_handleConnect: error pushing remaining data up the stack");
      return result;
    }
  }
  std::shared_ptr<io::stack::IoStack> io = device();
  if (io && !io->layers().empty() && io->layers().back().get() == this) io->removeTop();
  return ZTError::eNoError;
}

}  // namespace comm::session::handler
