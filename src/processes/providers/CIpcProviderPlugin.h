// CIpcProviderPlugin: the inter-process provider of every plug-in process. At start it connects
// the process back to the comm process that launched it: it finds the parent's start-here object
// from the StartID of its own command line, fetches the plug-in manager's adapter and hands over
// an adapter of its own plug-in host. Afterwards it forwards the application's plug-in requests,
// the log filter, process-id queries and the command-line query to the manager, and at stop tells
// the manager that this process is about to quit.
//
// Once connected, start watches the comm process: a plug-in process ends within two seconds of
// its comm process's death (CommProcessWatch.h); stop ends the watch first.
//
// Every call through the manager holds the manager mutex for the whole inter-process call, so the
// process sends at most one manager request at a time; the waits between retries run without it.
#pragma once

#include <cstdint>

#include "pal/objcall/PalUnknown.h"
#include "processes/adapters/CPluginIpcAdapters.h"
#include "processes/plugins/IPluginApplication.h"
#include "processes/providers/CommProcessWatch.h"
#include "processes/providers/IpcProviderBase.h"
#include "runtime/platform/ZTQueryString.h"
#include "runtime/sync/ZTMutex.h"

class CIpcProviderPlugin : public IIpcProvider, public IpcProviderBase {
 public:
  // getPlugin and getIndexedPlugin try this often while the manager answers 2019 (busy).
  static constexpr int32_t kBusyAttempts = 20;
  static constexpr int32_t kBusyRetryMs = 500;

  // `commandLine`: the process's full command line (executable first).
  explicit CIpcProviderPlugin(const ZTString& commandLine);
  // The process's own parameters (processQueryString).
  CIpcProviderPlugin();
  ~CIpcProviderPlugin() override;
  CIpcProviderPlugin(const CIpcProviderPlugin&) = delete;
  CIpcProviderPlugin& operator=(const CIpcProviderPlugin&) = delete;

  ZTResult start(CPluginHost* host) override;
  ZTResult postStart() override { return ZTError::eNoError; }
  ZTResult stop(int32_t processIndex) override;
  ZTResult getPlugin(const ZTString& name, pal::IUnknown** out) override;
  ZTResult getIndexedPlugin(const ZTString& name, int32_t index, pal::IUnknown** out) override;
  ZTResult getPluginProcessId(const ZTString& name, int32_t index, int32_t& processId) override;
  ZTResult setLogFilter(bool debug, bool stat, bool statDb) override;
  ZTResult getCommandLineString(ZTString& out) override;

  ZTResult connect(CPluginHost* host);
  // Tests shorten the wait between busy retries.
  void setBusyRetryMs(int32_t ms) { busyRetryMs_ = ms; }

 private:
  // The manager's interface for one call (empty: none held), under the manager mutex.
  IPluginManagerIpcAdapter* manager();
  ZTResult callGetPlugin(const ZTString& name, int32_t index, bool indexed, pal::IUnknown** out);

  CPluginHostIpcAdapter* hostAdapter_ = nullptr;
  pal::IGlobalInterfaceTable* git_ = nullptr;
  uint32_t cookie_ = 0;
  ZTMutex mutexPluginManagerIpcAdapter_;
  ZTString commandLineCache_;
  ZTQueryString own_;
  int32_t busyRetryMs_ = kBusyRetryMs;
  bool comInitialized_ = false;
  CommProcessWatch commWatch_;
};
