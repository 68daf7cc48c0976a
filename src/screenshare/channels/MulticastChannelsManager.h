// The channels managers of the chat and diagnostics plug-ins: RecordableChannelsManagerFactory
// makes one for a session and a shared-space number (chat 8926, diagnostics 8925); the manager
// owns that shared space, in which each participant announces its write channels, and the
// publisher that announces them, and shares both with every read and write channel it makes.
// Channels may outlive their manager: they hold their own references.
#pragma once

#include <memory>
#include <set>

#include "screenshare/channels/CMulticastWriteChannelPublisher.h"
#include "screenshare/channels/IReadChannel.h"
#include "screenshare/channels/IWriteChannel.h"
#include "session/mcapi/IMSession.h"
#include "session/mcapi/MSharedSpace.h"

class IChannelsManager {
 public:
  virtual ~IChannelsManager() = default;
  virtual ZTResult createReadChannel(int32_t channelNumber, const std::set<int32_t>& groups,
                                     IReadChannelListener* listener, std::shared_ptr<IReadChannel>& channel) = 0;
  virtual ZTResult createWriteChannel(int32_t channelNumber, const comm::mcapi::IdSet& activeGroups,
                                      uint32_t byteBudget, std::shared_ptr<IWriteChannel>& channel) = 0;
  virtual bool isRecordable() = 0;
};

class MulticastChannelsManager : public IChannelsManager {
 public:
  MulticastChannelsManager() = default;
  // Releases the publisher first, then the shared space.
  ~MulticastChannelsManager() override;
  MulticastChannelsManager(const MulticastChannelsManager&) = delete;
  MulticastChannelsManager& operator=(const MulticastChannelsManager&) = delete;

  // 2021 for an empty session or a second init.
  ZTResult init(int32_t spaceNumber, const std::shared_ptr<comm::mcapi::IMSession>& session);

  // A channel made by a manager whose init failed fails in its own init with 2021.
  ZTResult createReadChannel(int32_t channelNumber, const std::set<int32_t>& groups, IReadChannelListener* listener,
                             std::shared_ptr<IReadChannel>& channel) override;
  ZTResult createWriteChannel(int32_t channelNumber, const comm::mcapi::IdSet& activeGroups, uint32_t byteBudget,
                              std::shared_ptr<IWriteChannel>& channel) override;
  bool isRecordable() override { return true; }

  const std::shared_ptr<MSharedSpace>& sharedSpace() const { return space_; }

 private:
  std::shared_ptr<MSharedSpace> space_;
  std::shared_ptr<comm::mcapi::IMSession> session_;
  std::shared_ptr<CMulticastWriteChannelPublisher> publisher_;
};

class RecordableChannelsManagerFactory {
 public:
  static constexpr int32_t kChatSpace = 8926;
  static constexpr int32_t kDiagnosticsSpace = 8925;
  static ZTResult create(const std::shared_ptr<comm::mcapi::IMSession>& session, int32_t spaceNumber,
                         std::shared_ptr<IChannelsManager>& manager);
};
