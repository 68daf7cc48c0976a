#include "automation/entrypoints/CLauncherCustomerEntryPoint.h"

#include <cstdint>
#include <vector>

#include "automation/Launcher.pb.h"
#include "runtime/core/ZTLog.h"

namespace {

constexpr int32_t kBuildNumber = 309;

}  // namespace

ZTResult CLauncherCustomerEntryPointGetBuildNumberCommand::sendCommand(const ZTMemBlock&, ZTMemBlock& response) {
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s", u"CLauncherCustomerEntryPointGetBuildNumberCommand::sendCommand()");
  TVQ::Launcher::BuildNumberResponse message;
  message.set_buildnumber(kBuildNumber);
  std::vector<uint8_t> bytes(message.ByteSizeLong());
  if (!message.SerializePartialToArray(bytes.data(), static_cast<int>(bytes.size())))
    return ztErrorAt(ZTError::eIncomplete, ZT_HERE);
  response = ZTMemBlock(bytes.data(), static_cast<uint32_t>(bytes.size()));
  if (response.size() != bytes.size()) return ztErrorAt(ZTError::eIncomplete, ZT_HERE);
  return ZTError::eNoError;
}

CLauncherCustomerEntryPoint::CLauncherCustomerEntryPoint() {
  commands_.push_back(std::make_unique<CLauncherCustomerEntryPointGetBuildNumberCommand>());
}

IAutomationCommand* CLauncherCustomerEntryPoint::command(const ZTString& type) {
  for (const auto& c : commands_)
    if (c->commandType() == type) return c.get();
  return nullptr;
}
