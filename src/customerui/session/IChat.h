// The chat plug-in "Chat" and its channels as the session UI uses them across processes. A chat
// message record holds "Content" (string), "Author" (int32 participant id) and "SendTimestamp"
// (int64 session time).
#pragma once

#include <cstdint>
#include <list>
#include <memory>

#include "processes/rpc/IRemotable.h"
#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

class IChatChannelListener : public IIdentifiedRemotable {
 public:
  virtual ZTResult messageReceivedEvent(const ZTContainer& message) = 0;
  // The whole history, ordered by send time.
  virtual ZTResult refreshEvent(const std::list<ZTContainer>& messages) = 0;
  virtual ZTResult messageSentEvent() = 0;
};

class IChatChannel : public IIdentifiedRemotable {
 public:
  // 2021 while the channel has no writer.
  virtual ZTResult sendMessage(const ZTString& text) = 0;
  virtual ZTResult registerListener(const std::shared_ptr<IChatChannelListener>& listener) = 0;
  virtual ZTResult unregisterListener(const std::shared_ptr<IChatChannelListener>& listener) = 0;
};

class IChat : public IIdentifiedRemotable {
 public:
  // 2021 when no channel of that number is open.
  virtual ZTResult getChannel(int32_t number, std::shared_ptr<IChatChannel>& out) = 0;
};

// {8E41A7C3-5F20-4B9D-9C3E-71D2A6B0F458}: the id under which the chat plug-in answers IChat.
inline constexpr pal::GUID kChatInterfaceId = {0x8E41A7C3, 0x5F20, 0x4B9D, {0x9C, 0x3E, 0x71, 0xD2, 0xA6, 0xB0, 0xF4, 0x58}};
