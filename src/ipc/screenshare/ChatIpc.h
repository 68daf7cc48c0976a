// The chat plug-in across processes. The plug-in ("Chat") runs beside session control; the chat
// view of the session window reaches it through a CChatIpcProxy, fetches a channel (a channel
// proxy: the one already alive for that channel when there is one) and registers its listener on
// it, which then hears the channel's lines on the RPC threads of its own process.
//
// The id sets of openChannel cross as 4 bytes per member (null when empty), a line as its record's
// XML text, a refresh as a SAFEARRAY of those texts (null when empty). A getChannel that hands no
// channel out leaves the caller's pointer as it was. A channel adapter keeps each registered
// listener's proxy alive until the listener is unregistered (12502 for one never kept).
#pragma once

#include <memory>
#include <vector>

#include "chat/IChat.h"
#include "ipc/core/IpcBinding.h"
#include "ipc/core/IpcIntSet.h"
#include "ipc/screenshare/ScreenshareIpcValues.h"
#include "ipc/session/mcast/MSessionIpc.h"

struct ChatChannelListenerIpc {
  using Interface = IChatChannelListener;
  static constexpr const char16_t* kName = u"IChatChannelListener";
  static constexpr const char* kComName = "IChatChannelListenerIpcAdapter";
  // {5F0C2A31-7B44-4C19-8E2D-3A6B9C1D0E52}
  static constexpr pal::GUID kComIid = {0x5F0C2A31, 0x7B44, 0x4C19, {0x8E, 0x2D, 0x3A, 0x6B, 0x9C, 0x1D, 0x0E, 0x52}};
  static constexpr bool kIdentified = true;
  static constexpr bool kListener = true;
  static constexpr auto kOps = std::make_tuple(ipcOp<&Interface::messageReceivedEvent>(u"messageReceivedEvent"),
                                               ipcOp<&Interface::refreshEvent>(u"refreshEvent"),
                                               ipcOp<&Interface::messageSentEvent>(u"messageSentEvent"));
};
TVQ_IPC_BINDING_EXTERN(ChatChannelListenerIpc);

using IChatChannelListenerIpcAdapter = IpcComInterface<ChatChannelListenerIpc>;
using CChatChannelListenerIpcAdapter = CIpcAdapter<ChatChannelListenerIpc>;

class CChatChannelListenerIpcProxy final : public CIpcListenerProxy<ChatChannelListenerIpc> {
 public:
  static ZTResult createInstance(std::shared_ptr<IChatChannelListener>& out, pal::IUnknown* pointer) {
    return ipcCreateProxy<CChatChannelListenerIpcProxy>(out, pointer);
  }
  ZTResult messageReceivedEvent(const ZTContainer& message) override;
  ZTResult refreshEvent(const std::vector<ZTContainer>& messages) override;
  ZTResult messageSentEvent() override;
};

template <>
struct IpcBindingOf<IChatChannelListener> {
  using Desc = ChatChannelListenerIpc;
  using Proxy = CChatChannelListenerIpcProxy;
};

struct ChatChannelIpc {
  using Interface = IChatChannel;
  static constexpr const char16_t* kName = u"IChatChannel";
  static constexpr const char* kComName = "IChatChannelIpcAdapter";
  // {5F0C2A32-7B44-4C19-8E2D-3A6B9C1D0E52}
  static constexpr pal::GUID kComIid = {0x5F0C2A32, 0x7B44, 0x4C19, {0x8E, 0x2D, 0x3A, 0x6B, 0x9C, 0x1D, 0x0E, 0x52}};
  static constexpr bool kIdentified = true;
  static constexpr auto kOps =
      std::make_tuple(ipcOp<&Interface::sendMessage>(u"sendMessage"),
                      ipcOp<&Interface::registerListener>(u"registerListener", IpcKeep::eRetain),
                      ipcOp<&Interface::unregisterListener>(u"unregisterListener", IpcKeep::eRelease));
};
TVQ_IPC_BINDING_EXTERN(ChatChannelIpc);

using IChatChannelIpcAdapter = IpcComInterface<ChatChannelIpc>;
using CChatChannelIpcAdapter = CIpcAdapter<ChatChannelIpc>;

class CChatChannelIpcProxy final : public CIpcProxy<ChatChannelIpc> {
 public:
  static ZTResult createInstance(std::shared_ptr<IChatChannel>& out, pal::IUnknown* pointer) {
    return ipcCreateProxy<CChatChannelIpcProxy>(out, pointer);
  }
  ZTResult sendMessage(const ZTString& text) override;
  ZTResult registerListener(const std::shared_ptr<IChatChannelListener>& listener) override;
  ZTResult unregisterListener(const std::shared_ptr<IChatChannelListener>& listener) override;
};

template <>
struct IpcBindingOf<IChatChannel> {
  using Desc = ChatChannelIpc;
  using Proxy = CChatChannelIpcProxy;
  static constexpr bool kKeepWhenNone = true;
};

struct ChatIpc {
  using Interface = IChat;
  static constexpr const char16_t* kName = u"IChat";
  static constexpr const char* kComName = "IChatIpcAdapter";
  // {5F0C2A33-7B44-4C19-8E2D-3A6B9C1D0E52}
  static constexpr pal::GUID kComIid = {0x5F0C2A33, 0x7B44, 0x4C19, {0x8E, 0x2D, 0x3A, 0x6B, 0x9C, 0x1D, 0x0E, 0x52}};
  static constexpr pal::GUID kInterfaceId = kChatInterfaceId;
  static constexpr bool kIdentified = true;
  static constexpr auto kOps = std::make_tuple(
      ipcOp<&Interface::initialize>(u"initialize"), ipcOp<&Interface::openChannel>(u"openChannel"),
      ipcOp<&Interface::getChannel>(u"getChannel"), ipcOp<&Interface::closeChannel>(u"closeChannel"),
      ipcOp<&Interface::isOpen>(u"isOpen"));
};
TVQ_IPC_BINDING_EXTERN(ChatIpc);

using IChatIpcAdapter = IpcComInterface<ChatIpc>;
using CChatIpcAdapter = CIpcAdapter<ChatIpc>;

class CChatIpcProxy final : public CIpcProxy<ChatIpc> {
 public:
  static ZTResult createInstance(std::shared_ptr<IChat>& out, pal::IUnknown* pointer) {
    return ipcCreateProxy<CChatIpcProxy>(out, pointer);
  }
  ZTResult initialize(const std::shared_ptr<comm::mcapi::IMSession>& session) override;
  ZTResult openChannel(int32_t channelNumber, const std::set<int32_t>& readerActive,
                       const std::set<int32_t>& writerActive, int32_t writerPreserveBudget) override;
  ZTResult getChannel(int32_t channelNumber, std::shared_ptr<IChatChannel>& channel) override;
  ZTResult closeChannel(int32_t channelNumber) override;
  ZTResult isOpen(int32_t channelNumber, bool& open) override;
};

template <>
struct IpcBindingOf<IChat> {
  using Desc = ChatIpc;
  using Proxy = CChatIpcProxy;
};
TVQ_IPC_FACTORIES_EXTERN(ChatIpc, CChatIpcProxy);

inline const bool gChatChannelListenerIpcMarshaler = ipcMarshalerFlag<ChatChannelListenerIpc>();
inline const bool gChatChannelIpcMarshaler = ipcMarshalerFlag<ChatChannelIpc>();
inline const bool gChatIpcMarshaler = ipcMarshalerFlag<ChatIpc>();
inline const RpcFactoryRegistration gChatIpcFactories = ipcRegisterFactories<ChatIpc, CChatIpcProxy>(u"Chat");
