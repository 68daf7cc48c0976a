// IpcProviderCA: the comm process's inter-process provider. It answers the application's plug-in
// requests straight from the local plug-in manager. Beside it, two process-level services of the
// comm process: executeFile (a comm command line that starts one file and ends) and the clean-exit
// event that tells the service the comm process ended in order.
#pragma once

#include <cstdint>

#include "processes/plugins/IPluginApplication.h"
#include "processes/providers/IpcProviderBase.h"

class IPluginManager;

class IpcProviderCA : public IIpcProvider, public IpcProviderBase {
 public:
  // `manager` is not owned; without one every forwarding operation answers 2021.
  explicit IpcProviderCA(IPluginManager* manager);
  ~IpcProviderCA() override;

  // Sets up the marshallers of the bootstrap interfaces (their failure is answered) and starts
  // the process's object calls.
  ZTResult start(CPluginHost* host) override;
  ZTResult postStart() override { return ZTError::eNoError; }
  ZTResult stop(int32_t processIndex) override;
  ZTResult getPlugin(const ZTString& name, pal::IUnknown** out) override;
  ZTResult getIndexedPlugin(const ZTString& name, int32_t index, pal::IUnknown** out) override;
  ZTResult getPluginProcessId(const ZTString& name, int32_t index, int32_t& processId) override;
  ZTResult setLogFilter(bool debug, bool stat, bool statDb) override;
  // The own command line's parameters, encoded again as a query string.
  ZTResult getCommandLineString(ZTString& out) override;

 private:
  IPluginManager* manager_;
  bool comInitialized_ = false;
};

// Handles an "ExecuteFile" command line (a full command line, executable first): false when there
// is none or the line is malformed. Only an executable of the running executable's own folder is
// started (anything else is refused and logged); the remaining pairs are passed to it, encoded, as
// one quoted parameter, and it is waited for up to the call-back wait. True once handled.
bool executeFile(const ZTString& commandLine);

// "COMM_AGENT_EXIT_OK", with "_" and the UniqueId of the command line when it has one.
ZTString getCleanExitEventName(const ZTString& commandLine);
// Opens and sets the service's clean-exit event (in the global namespace); failures are logged.
void signalCleanExit(const ZTString& commandLine);
