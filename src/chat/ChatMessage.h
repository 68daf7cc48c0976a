// ChatMessage: one chat line, a record with "Content" (string, the text), "Author" (int32, the
// writer's participant id) and "SendTimestamp" (int64, session time of the line).
//
// ChatMessageSet holds lines ordered by time stamp (signed, ascending) and, within one time stamp,
// by author. It keeps one line per (time stamp, author): two participants who write in the same
// millisecond keep both lines; the same line arriving twice is kept once.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTString.h"
#include "screenshare/channels/PacketData.h"

class ChatMessage : public ZTContainer {
 public:
  ChatMessage() = default;
  ChatMessage(const ZTString& content, int32_t author, int64_t sendTimestamp);
  explicit ChatMessage(const ZTContainer& other) : ZTContainer(other) {}
  // The line a chat packet carries: its content's "Value", its "Anchor" and its "SendTimestamp".
  static ChatMessage fromPacket(const PacketData& packet);

  ZTString content() const;
  int32_t author() const;
  int64_t sendTimestamp() const;
};

struct ChatMessageOrder {
  bool operator()(const ChatMessage& a, const ChatMessage& b) const {
    const int64_t ta = a.sendTimestamp(), tb = b.sendTimestamp();
    return ta != tb ? ta < tb : a.author() < b.author();
  }
};

using ChatMessageSet = std::set<ChatMessage, ChatMessageOrder>;

// The text member of the container a chat line is sent in.
inline constexpr const char16_t* kChatValueMember = u"Value";
