// The chat plug-in's interfaces: IChat opens the chat channels of a session, IChatChannel sends on
// one and registers the listeners that hear its lines.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "pal/base/PalTypes.h"
#include "processes/rpc/IRemotable.h"
#include "runtime/core/ZTResult.h"
#include "session/mcapi/IMSession.h"

// {B88D2E60-7790-6272-F0DD-BE8C64E52130}
inline constexpr pal::GUID kChatInterfaceId = {0xB88D2E60, 0x7790, 0x6272, {0xF0, 0xDD, 0xBE, 0x8C, 0x64, 0xE5, 0x21, 0x30}};
inline constexpr const char16_t* kChatPluginName = u"Chat";
inline constexpr const char16_t* kChatLogCategory = u"QELCrypto";

class IChatChannelListener : public IIdentifiedRemotable {
 public:
  // One line: another participant's, or this participant's own just after it was sent.
  virtual ZTResult messageReceivedEvent(const ZTContainer& message) = 0;
  // Every line known on the channel, ordered by time stamp.
  virtual ZTResult refreshEvent(const std::vector<ZTContainer>& messages) = 0;
  // A line of this participant went out (before its messageReceivedEvent).
  virtual ZTResult messageSentEvent() = 0;
};

class IChatChannel : public IIdentifiedRemotable {
 public:
  virtual ZTResult sendMessage(const ZTString& text) = 0;
  virtual ZTResult registerListener(const std::shared_ptr<IChatChannelListener>& listener) = 0;
  virtual ZTResult unregisterListener(const std::shared_ptr<IChatChannelListener>& listener) = 0;
};

class IChat : public IIdentifiedRemotable {
 public:
  virtual ZTResult initialize(const std::shared_ptr<comm::mcapi::IMSession>& session) = 0;
  virtual ZTResult openChannel(int32_t channelNumber, const std::set<int32_t>& readerActive,
                               const std::set<int32_t>& writerActive, int32_t writerPreserveBudget) = 0;
  virtual ZTResult getChannel(int32_t channelNumber, std::shared_ptr<IChatChannel>& channel) = 0;
  virtual ZTResult closeChannel(int32_t channelNumber) = 0;
  virtual ZTResult isOpen(int32_t channelNumber, bool& open) = 0;
};
