// The chat bindings compiled once: their adapters, marshalling and proxy calls.
#include "ipc/screenshare/ChatIpc.h"

TVQ_IPC_BINDING_INSTANTIATE(ChatChannelListenerIpc);
TVQ_IPC_BINDING_INSTANTIATE(ChatChannelIpc);
TVQ_IPC_BINDING_INSTANTIATE(ChatIpc);
TVQ_IPC_FACTORIES_INSTANTIATE(ChatIpc, CChatIpcProxy);

ZTResult CChatChannelListenerIpcProxy::messageReceivedEvent(const ZTContainer& message) { return call<0>(message); }
ZTResult CChatChannelListenerIpcProxy::refreshEvent(const std::vector<ZTContainer>& messages) {
  return call<1>(messages);
}
ZTResult CChatChannelListenerIpcProxy::messageSentEvent() { return call<2>(); }

ZTResult CChatChannelIpcProxy::sendMessage(const ZTString& text) { return call<0>(text); }
ZTResult CChatChannelIpcProxy::registerListener(const std::shared_ptr<IChatChannelListener>& listener) {
  return call<1>(listener);
}
ZTResult CChatChannelIpcProxy::unregisterListener(const std::shared_ptr<IChatChannelListener>& listener) {
  return call<2>(listener);
}

ZTResult CChatIpcProxy::initialize(const std::shared_ptr<comm::mcapi::IMSession>& session) { return call<0>(session); }
ZTResult CChatIpcProxy::openChannel(int32_t channelNumber, const std::set<int32_t>& readerActive,
                                    const std::set<int32_t>& writerActive, int32_t writerPreserveBudget) {
  return call<1>(channelNumber, readerActive, writerActive, writerPreserveBudget);
}
ZTResult CChatIpcProxy::getChannel(int32_t channelNumber, std::shared_ptr<IChatChannel>& channel) {
  return call<2>(channelNumber, channel);
}
ZTResult CChatIpcProxy::closeChannel(int32_t channelNumber) { return call<3>(channelNumber); }
ZTResult CChatIpcProxy::isOpen(int32_t channelNumber, bool& open) { return call<4>(channelNumber, open); }
