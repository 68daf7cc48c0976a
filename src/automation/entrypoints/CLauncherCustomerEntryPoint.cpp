#include "automation/entrypoints/CLauncherCustomerEntryPoint.h"

#include <cstdint>
#include <vector>

#include "automation/Launcher.pb.h"
#include "ipc/core/RpcObjectId.h"
#include "runtime/core/ZTLog.h"

namespace {

constexpr int32_t kBuildNumber = 309;
constexpr const char16_t* kLauncherPluginName = u"LAUNCHERCUSTOMER";

[[maybe_unused]] const bool kGetBuildNumber =
    addQBNSyncCommand<CLauncherCustomerEntryPoint, TVQ::Launcher::GetBuildNumberCommand>(
        &CLauncherCustomerEntryPoint::getBuildNumber);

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

ZTResult CLauncherCustomerEntryPoint::getBuildNumber(const TVQ::Launcher::GetBuildNumberCommand&, std::string& response) {
  IAutomationCommand* build = command(u"GetBuildNumberCommand");
  ZTMemBlock bytes;
  const ZTResult r = build ? build->sendCommand(ZTMemBlock(), bytes) : ZTResult(ZTError::eNotImplemented);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  response.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return ZTError::eNoError;
}

const Addressee& CLauncherCustomerEntryPoint::addressee() {
  static const Addressee kAddressee = [] {
    Addressee a;
    a.set_application(Addressee::eTVQCustomer);
    a.set_module(Addressee::eMdlReserved9);
    a.set_instanceid(static_cast<uint32_t>(rpcCurrentProcessId()));
    return a;
  }();
  return kAddressee;
}

std::shared_ptr<EntryPointFactory> CLauncherCustomerEntryPoint::addToProcessFactory() {
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s", u"Adding QBN Launcher Customer Entry Point.");
  auto factory = EntryPointFactory::get(kLauncherPluginName);
  factory->addEntryPoint(std::make_shared<CLauncherCustomerEntryPoint>(), addressee());
  return factory;
}
