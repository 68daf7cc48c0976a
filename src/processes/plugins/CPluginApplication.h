// CPluginApplication: the one plug-in application of a comm or plug-in process. It owns the
// process's plug-in host, registers the factories with it at start, counts the references that
// living plug-ins hold and ends the run when the last one is given back.
//
// States: constructed (count 0) -> started -> running (plug-ins hold references) -> quitting (the
// quit event is set, every further addRef fails with 2019) -> stopped. Only the release that takes
// the count from 1 to 0 sets the quit event, so a process whose plug-ins never take a reference
// never quits by itself. addRef and release may come from any thread; the quit decision is taken
// under the reference-count mutex. The main thread alone calls run.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "processes/logging/CLogFileCreator.h"
#include "processes/plugins/CPluginHost.h"
#include "processes/plugins/IPluginApplication.h"
#include "processes/plugins/IPluginFactory.h"
#include "runtime/platform/ZTQueryString.h"
#include "runtime/sync/ZTEvent.h"
#include "runtime/sync/ZTMutex.h"

// Called once after the application has stopped.
class IPluginApplicationStopCallback {
 public:
  virtual ~IPluginApplicationStopCallback() = default;
  virtual void onStopped() = 0;
};

class CPluginApplication : public IPluginApplication {
 public:
  // Reads the process's own parameters (processQueryString).
  CPluginApplication();
  // `commandLine` is a full command line, executable first.
  explicit CPluginApplication(const ZTString& commandLine);
  // The parameters already read.
  explicit CPluginApplication(const ZTQueryString& own);
  // Clears the process-wide pointer before the members go.
  ~CPluginApplication() override;
  CPluginApplication(const CPluginApplication&) = delete;
  CPluginApplication& operator=(const CPluginApplication&) = delete;

  // The process's application, null outside its lifetime.
  static CPluginApplication* instance();

  ZTResult addRef() override;
  void release() override;
  // 2021 without a provider; the provider's failure is returned.
  ZTResult getCommandLineString(ZTString& out) override;
  // Fetches and parses the string on first use; 2008 for a key that is not there.
  ZTResult getCommandLineValue(const ZTString& key, ZTString& value) override;
  ZTResult setLogFilter(bool debug, bool stat, bool statDb) override;
  std::shared_ptr<ZTDynamicThreadPool> getExecutor() override;
  bool isShuttingDown() override;

  // Appends the factory (registered with the host at start); 2000.
  ZTResult registerPluginFactory(const std::shared_ptr<IPluginFactory>& factory);
  void setProvider(IIpcProvider* provider) { provider_ = provider; }
  IIpcProvider* provider() const { return provider_; }
  void setStopCallback(IPluginApplicationStopCallback* callback) { stopCallback_ = callback; }

  // Factories whose registration fails are logged and skipped; a provider failure is returned.
  ZTResult start();
  // Failures are logged and do not change the answer, 2000.
  ZTResult stop();
  ZTResult waitForQuitEvent();
  // start, the log forwarding, the wait for the quit event, stop and the stop callback; the
  // answer is that of stop, or start's failure.
  ZTResult run();

  CPluginHost& host() { return host_; }
  bool isRunningAsService() const { return runningAsService_; }
  int32_t referenceCount();

 private:
  void readOwnParameters(const ZTQueryString& own);
  void installLogForwarding();

  std::shared_ptr<ZTDynamicThreadPool> executor_;
  // Names this process's log lines from its ModuleName and Index.
  std::shared_ptr<CLogFileCreator> logFileCreator_;
  ZTEvent evQuit_;
  CPluginHost host_;
  IIpcProvider* provider_ = nullptr;
  ZTMutex mutexRefCount_;
  int32_t refCount_ = 0;
  std::vector<std::shared_ptr<IPluginFactory>> factories_;
  ZTQueryString parameters_;
  bool runningAsService_ = false;
  IPluginApplicationStopCallback* stopCallback_ = nullptr;
  ZTMutex tpoolMutex_;
};

// The comm application's name for commandLineParameterText (processes/plugins/ProcessCommandLine.h).
ZTString pluginCommandLineParameters(const ZTString& commandLine);

// The process index: the "Index" value of the own command line, 0 when absent.
int32_t pluginProcessIndex();

// The process exit code of a main's final result: 2000 gives 0, 0 and 259 (which a parent would
// take for success or for a process still running) give 1, any other code is returned as it is.
uint32_t pluginExitCode(const ZTResult& result);
