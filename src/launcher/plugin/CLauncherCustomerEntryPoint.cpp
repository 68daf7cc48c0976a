#include "launcher/plugin/CLauncherCustomerEntryPoint.h"

#include <cstdint>
#include <vector>

#include "runtime/core/ZTLog.h"

namespace {

constexpr uint32_t kBuildNumber = 309;

// The message's wire form: field 1 as a varint (tag 0x08), the one field BuildNumberResponse has.
std::vector<uint8_t> buildNumberResponse(uint32_t build) {
  std::vector<uint8_t> out{0x08};
  do {
    uint8_t byte = build & 0x7F;
    build >>= 7;
    if (build) byte |= 0x80;
    out.push_back(byte);
  } while (build);
  return out;
}

}  // namespace

ZTResult CLauncherCustomerEntryPointGetBuildNumberCommand::sendCommand(const ZTMemBlock&, ZTMemBlock& response) {
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s", u"CLauncherCustomerEntryPointGetBuildNumberCommand::sendCommand()");
  const std::vector<uint8_t> bytes = buildNumberResponse(kBuildNumber);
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
