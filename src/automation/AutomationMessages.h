// The automation messages by their full type name ("TVQ.Chat.SendChatMessageCommand"): entry
// points look commands and events up by the name a QBNObject carries.
#pragma once

#include <memory>
#include <string_view>

#include <google/protobuf/message.h>

namespace tvq::automation {

// A new, cleared message of the named type; empty when no schema of this program declares it.
std::unique_ptr<google::protobuf::Message> newAutomationMessage(std::string_view fullName);

}  // namespace tvq::automation
