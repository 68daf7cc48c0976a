// The launcher's automation entry point: the automation agent asks the running launcher for its
// build number with the launcher schema's GetBuildNumberCommand and gets a BuildNumberResponse.
#pragma once

#include <memory>
#include <vector>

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

class CLauncherCustomerEntryPoint {
 public:
  CLauncherCustomerEntryPoint();
  // The command registered for a type; null for none.
  IAutomationCommand* command(const ZTString& type);

 private:
  std::vector<std::unique_ptr<IAutomationCommand>> commands_;
};
