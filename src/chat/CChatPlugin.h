// CChatPlugin: the plug-in "Chat". It keeps one chat channel per channel number of the session,
// over the channels manager of the chat's shared space (8926). IChat calls come on RPC threads and
// are serialised by the plug-in's lock.
#pragma once

#include <memory>
#include <mutex>
#include <unordered_map>

#include "chat/CChatChannel.h"
#include "chat/IChat.h"
#include "processes/plugins/IPlugin.h"
#include "screenshare/channels/MulticastChannelsManager.h"

class CChatPlugin : public CRemotableObject<IPlugin>,
                    public CRemotableObject<IChat>,
                    public std::enable_shared_from_this<CChatPlugin> {
 public:
  // On the plug-in application's executor.
  CChatPlugin();
  explicit CChatPlugin(std::shared_ptr<ZTDynamicThreadPool> executor);
  // Closes every channel still open.
  ~CChatPlugin() override;

  using CRemotableObject<IPlugin>::isProxy;
  using CRemotableObject<IPlugin>::isAlive;
  using CRemotableObject<IPlugin>::getObjectId;
  using CRemotableObject<IPlugin>::getProcessId;
  using CRemotableObject<IPlugin>::cloneIpcPointer;

  // IChat for its id; 2026 for any other.
  ZTResult queryInterface(const pal::GUID& interfaceId, std::shared_ptr<IRemotable>& out) override;

  // 2021 the second time.
  ZTResult initialize(const std::shared_ptr<comm::mcapi::IMSession>& session) override;
  // 2021 before initialize or for a number open already; a failure leaves no channel behind.
  ZTResult openChannel(int32_t channelNumber, const std::set<int32_t>& readerActive,
                       const std::set<int32_t>& writerActive, int32_t writerPreserveBudget) override;
  // 2021 for a number that is not open.
  ZTResult getChannel(int32_t channelNumber, std::shared_ptr<IChatChannel>& channel) override;
  ZTResult closeChannel(int32_t channelNumber) override;
  ZTResult isOpen(int32_t channelNumber, bool& open) override;

 private:
  std::shared_ptr<ZTDynamicThreadPool> executor_;
  std::shared_ptr<comm::mcapi::IMSession> session_;
  std::shared_ptr<IChannelsManager> manager_;
  std::unordered_map<int32_t, std::shared_ptr<CChatChannel>> channels_;
  // "CChatPlugin::_lock"
  std::mutex lock_;
};
