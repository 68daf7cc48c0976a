// Arbitrary bytes through the readers of what other local programs hand the product: the first
// byte picks the reader. 0: a dropped text/uri-list, of which only absolute local paths may come
// out; 1: an automation agent's message, parsed as each of a few schema messages, whose
// re-encoding must parse back to the same bytes.
#include <cstdint>
#include <string>
#include <string_view>

#include "automation/AutomationMessages.h"
#include "pal/gui/PalGuiDrop.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

void uriList(std::string_view list) {
  for (const std::u16string& path : pal::localFilesOfUriList(list, "fuzzhost")) {
    check(!path.empty() && path.front() == u'/');
    check(path.find(u'\0') == std::u16string::npos);
  }
}

void automationMessage(std::string_view bytes) {
  for (const char* name : {"QBNAgentLib.QBNAgent.QBNObject", "TVQ.Customer.UICustomerLauncher.JoinSessionCommand",
                           "TVQ.FileTransfer.TransferCommand", "TVQ.Chat.SendChatMessageCommand"}) {
    auto message = tvq::automation::newAutomationMessage(name);
    check(message != nullptr);
    if (!message->ParsePartialFromArray(bytes.data(), static_cast<int>(bytes.size()))) continue;
    std::string again;
    check(message->SerializePartialToString(&again));
    auto reread = tvq::automation::newAutomationMessage(name);
    check(reread->ParsePartialFromString(again));
    std::string third;
    check(reread->SerializePartialToString(&third) && third == again);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] % 2 == 0)
    uriList(rest);
  else
    automationMessage(rest);
  return 0;
}
