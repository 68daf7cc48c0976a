// BrokerInterface: the process's broker worker pool (one worker, tasks in the order queued) and
// the broker calls that block their caller: the options, the update files, the connection test,
// the unattended status and the login exchange. Calls go through the RPC manager client that the
// connection manager holds, on gateway context 0.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTResult.h"

class BrokerTask;
class ZTThreadPool;

// The launcher's configuration as the app-automation agent hands it out: build mode 2 puts
// `buildNumber` (added to this build's unless `absolute`) in place of the build the broker is told.
struct LauncherConfiguration {
  int32_t buildMode = 0;
  int32_t buildNumber = 0;
  bool absolute = false;
};
// Asks the automation agent for the configuration of an addressee (application, module); an
// error when no agent gives one.
using LauncherConfigurationReader =
    std::function<ZTResult(int32_t application, int32_t module, LauncherConfiguration& out)>;

class BrokerInterface {
 public:
  BrokerInterface();
  ~BrokerInterface();
  BrokerInterface(const BrokerInterface&) = delete;
  BrokerInterface& operator=(const BrokerInterface&) = delete;

  // The process's instance while one lives, else null.
  static BrokerInterface* instance();

  ZTResult addTask(const std::shared_ptr<BrokerTask>& task);

  // How this process reaches the automation agent; null (the default) when it does not.
  static void setConfigurationReader(LauncherConfigurationReader reader);

  static ZTResult call(const ZTString& service, const ZTString& method, int32_t timeoutMs, const ZTContainer& params,
                       ZTContainer& reply);
  static ZTResult callForData(const ZTString& service, const ZTString& method, int32_t timeoutMs,
                              const ZTContainer& params, ZTMemBlock& data);
  static ZTResult addVersionParams(ZTContainer& params);
  static ZTResult addMachineParams(ZTContainer& params);
  static ZTResult extractLogOptions(const ZTContainer& reply, ZTString& level, bool& debug, bool& stat,
                                    bool& statDb);

  static ZTResult getOptions(const ZTString& bat, ZTContainer& reply);
  static ZTResult getFileInfo(const ZTString& fileName, ZTContainer& reply);
  static ZTResult getFile(const ZTString& fileName, int32_t offset, int32_t length, ZTMemBlock& data);
  static ZTResult test();
  static ZTResult setStatus(const ZTString& hat, bool inSession, bool blocked, bool softLockout);
  static ZTResult authenticateUser(const ZTString& user, const ZTString& password, ZTContainer& out);

  // The reading half of getFile: the Base64 "Data" member of the reply's bytes.
  static ZTResult extractFileData(const ZTMemBlock& raw, ZTMemBlock& data);

 private:
  std::unique_ptr<ZTThreadPool> pool_;
};
