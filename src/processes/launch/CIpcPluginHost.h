// CIpcPluginHost: one instance of one plug-in executable inside the comm process. On the first
// request for one of its plug-ins it launches the executable with the child bootstrap command
// line, meets the child through a start-here object, keeps the child's plug-in host and from then
// on hands out the child's plug-ins, passes the log filter and reports ended child plug-ins.
//
// The child's parameters, in this order: StartID, ResourceDll and RunningAsService (when this
// process has them), Debug, Stat, StatDb, Index, then the extra parameters. Values are encoded so
// that the child's decoding gives them back exactly: "%", "&", "+" and double quotes become %25,
// %26, %2B and %22, so no value can add a key.
//
// The instance mutex serialises getPlugin, setLogFilter and childTerminated, so two requests for
// plug-ins of one instance start at most one child. A held child whose getPlugin call fails is
// replaced only when its process has ended; while it runs the request answers 2031 (not ready),
// which PluginLaunch asks again on. The module tree calls releaseProcess when the
// child ended or was terminated.
#pragma once

#include <cstdint>

#include "pal/wait/PalHandle.h"
#include "processes/adapters/PluginIpcInterfaces.h"
#include "processes/monitor/IModuleProcessHost.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"
#include "runtime/platform/ZTQueryString.h"
#include "runtime/sync/ZTMutex.h"

class IPluginManager;
class CPluginHostIpcAdapter;
class CStartHere;

class CIpcPluginHost : public IModuleProcessHost {
 public:
  CIpcPluginHost(IPluginManager* manager, const ZTString& moduleFileName, int32_t launchMode, bool asUser,
                 const ZTString& extraParameters, int32_t index);
  ~CIpcPluginHost() override;
  CIpcPluginHost(const CIpcPluginHost&) = delete;
  CIpcPluginHost& operator=(const CIpcPluginHost&) = delete;

  // Releases the child host and closes the handles, keeping the process id (not in-process).
  virtual void detachProcess();
  virtual ZTResult setLogFilter(bool debug, bool stat, bool statDb);
  // The plug-in's IPluginIpcAdapter with one reference for the caller; launches the child when
  // none is connected (or the held one's process has ended).
  virtual ZTResult getPlugin(const ZTString& name, pal::IUnknown** out);
  virtual uint32_t getProcessId();
  void releaseProcess() override;
  ZTResult childTerminated(const ZTString& pluginName, int32_t index) override;

  // Under the instance mutex; the caller registers the started child with the manager.
  ZTResult startPluginProcess();
  // The child's parameters after "StartID=<startId>" (see the top of this file).
  ZTString childParameters(const ZTString& startId);
  // The module's sibling executable beside the running one (ZTProcess::siblingExecutable); false
  // when no such file.
  bool modulePath(ZTString& path) const;

  bool isInProcess() const { return inProcess_; }
  const ZTString& moduleFileName() const { return moduleFileName_; }
  int32_t index() const { return index_; }

  // The call-back wait, 45 seconds unless set (tests shorten it).
  static int32_t callbackWaitSeconds();
  static void setCallbackWaitSeconds(int32_t seconds);
  // A value as the child decodes it back unchanged.
  static ZTString encodeValue(const ZTString& value);

 private:
  bool launchPluginProcess(const ZTString& parameters, uint32_t ownSession, uint32_t consoleSession);
  ZTResult connectToChild(CStartHere* startHere);
  ZTResult getPluginLocked(const ZTString& name, pal::IUnknown** out, bool& launched);
  ZTResult askChild(const ZTString& name, pal::IUnknown** out, pal::HRESULT& failure);
  void closeHandles();
  // After a failed call on the held child host: drops it when its process has ended, else
  // keeps it and answers 2031 (not ready).
  ZTResult dropFailedChild(const ZTString& name, pal::HRESULT failure);
  // The launched child's process has not ended (false without a process handle).
  bool childProcessRunning() const;

  pal::Handle process_;
  uint32_t processId_ = 0;
  ZTString moduleFileName_;
  ZTString extraParameters_;
  int32_t launchMode_;
  bool asUser_;
  int32_t index_;
  bool inProcess_ = false;
  IPluginManager* manager_;
  IPluginHostIpcAdapter* childHost_ = nullptr;
  CPluginHostIpcAdapter* ownAdapter_ = nullptr;
  ZTMutex mutex_;
  ZTQueryString ownCommandLine_;
};
