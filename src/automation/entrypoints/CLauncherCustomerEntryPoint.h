// The launcher's automation entry point: the automation agent asks the running launcher for its
// build number with the launcher schema's GetBuildNumberCommand and gets a BuildNumberResponse.
#pragma once

#include <memory>
#include <vector>

#include "automation/Launcher.pb.h"
#include "automation/entrypoints/EntryPointFactory.h"
#include "automation/entrypoints/QBNEntryPoint.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

// One command of an automation entry point.
class IAutomationCommand {
 public:
  virtual ~IAutomationCommand() = default;
  virtual ZTString commandType() const = 0;
  virtual ZTResult sendCommand(const ZTMemBlock& request, ZTMemBlock& response) = 0;
};

class CLauncherCustomerEntryPointGetBuildNumberCommand final : public IAutomationCommand {
 public:
  ZTString commandType() const override { return u"GetBuildNumberCommand"; }
  // A BuildNumberResponse with buildNumber 309 (field 1), whatever the request holds.
  ZTResult sendCommand(const ZTMemBlock& request, ZTMemBlock& response) override;
};

// The agent reaches the commands as TVQ.Launcher.<type> messages.
class CLauncherCustomerEntryPoint final : public QBNEntryPointLazy<CLauncherCustomerEntryPoint> {
 public:
  CLauncherCustomerEntryPoint();
  // The command registered for a type; null for none.
  IAutomationCommand* command(const ZTString& type);

  // application 202, module 9, instanceId this process's id.
  static const Addressee& addressee();
  // The system process's registration: the entry point joins the process's factory for
  // "LAUNCHERCUSTOMER", which registers it with the agent when that plug-in is created.
  static std::shared_ptr<EntryPointFactory> addToProcessFactory();

  ZTResult getBuildNumber(const TVQ::Launcher::GetBuildNumberCommand& request, std::string& response);

 private:
  std::vector<std::unique_ptr<IAutomationCommand>> commands_;
};
