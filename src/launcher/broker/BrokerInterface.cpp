#include "launcher/broker/BrokerInterface.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "ipc/session/rpc/RpcManagerIpc.h"
#include "launcher/broker/BrokerServices.h"
#include "launcher/broker/BrokerTask.h"
#include "launcher/broker/CConnectionManager.h"
#include "runtime/core/ZTBase64.h"
#include "runtime/core/ZTLog.h"
#include "runtime/platform/ZTHardwareUtils.h"
#include "runtime/platform/ZTPlatform.h"
#include "runtime/threads/ZTThreadPool.h"

namespace {

std::atomic<BrokerInterface*> gInstance{nullptr};

std::mutex gReaderMutex;
LauncherConfigurationReader gReader;

// The automation agent's addressee of the customer launcher's configuration.
constexpr int32_t kAutomationApplication = 202;
constexpr int32_t kAutomationModule = 21;
constexpr int32_t kBuildModeOverride = 2;

// This build, or the one the automation agent's configuration names in its place.
int32_t brokerBuild() {
  static const char16_t kOp[] = u"BrokerInterface::addVersionParams()";
  LauncherConfigurationReader reader;
  {
    std::lock_guard<std::mutex> lock(gReaderMutex);
    reader = gReader;
  }
  LauncherConfiguration config;
  if (!reader || reader(kAutomationApplication, kAutomationModule, config).isError()) return BrokerServices::kBuild;
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s: Retrieved QBN Configuration", kOp);
  if (config.buildMode != kBuildModeOverride) return BrokerServices::kBuild;
  const int32_t build = config.absolute ? config.buildNumber : config.buildNumber + BrokerServices::kBuild;
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s: QBN Configuration: buildNum %d", kOp, build);
  return build;
}

void logSetFailure(const ZTResult& r) {
  if (r.isError()) ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - %s", u"BrokerInterface", r.getMessage());
}

ZTResult appendFailure(ZTResult r, const char16_t* format, const char16_t* service, const char16_t* op = nullptr) {
  if (op) r.appendMessage(format, op);
  else r.appendMessage(format, service, r.getCode());
  return r;
}

}  // namespace

BrokerInterface::BrokerInterface() : pool_(std::make_unique<ZTThreadPool>(u"BrokerInterface", 1, 1)) {
  gInstance = this;
}

BrokerInterface::~BrokerInterface() {
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s", u"BrokerInterface::~BrokerInterface()");
  pool_->stop();
  BrokerInterface* self = this;
  gInstance.compare_exchange_strong(self, nullptr);
}

BrokerInterface* BrokerInterface::instance() { return gInstance.load(); }

ZTResult BrokerInterface::addTask(const std::shared_ptr<BrokerTask>& task) { return pool_->addTask(task); }

void BrokerInterface::setConfigurationReader(LauncherConfigurationReader reader) {
  std::lock_guard<std::mutex> lock(gReaderMutex);
  gReader = std::move(reader);
}

ZTResult BrokerInterface::call(const ZTString& service, const ZTString& method, int32_t timeoutMs,
                               const ZTContainer& params, ZTContainer& reply) {
  std::shared_ptr<IRpcManager> rpc;
  ZTResult r = CConnectionManager::getRpcManager(rpc);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  ZTMemBlockPtr scratch;
  return rpc->doRpc(0, service, method, params, timeoutMs, 1, 2, reply, scratch);
}

ZTResult BrokerInterface::callForData(const ZTString& service, const ZTString& method, int32_t timeoutMs,
                                      const ZTContainer& params, ZTMemBlock& data) {
  std::shared_ptr<IRpcManager> rpc;
  ZTResult r = CConnectionManager::getRpcManager(rpc);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  ZTContainer discarded;
  ZTMemBlockPtr reply;
  r = rpc->doRpc(0, service, method, params, std::make_shared<ZTMemBlock>(), timeoutMs, 1, 0, discarded, reply);
  if (reply) data = *reply;
  else data.resize(0);
  return r;
}

ZTResult BrokerInterface::addVersionParams(ZTContainer& params) {
  logSetFailure(params.setInt32(u"Build", brokerBuild()));
  logSetFailure(params.setInt32(u"OS", 0));
  logSetFailure(params.setInt32(u"ISA", ZTPlatform::isAny64Bit() ? 2 : 0));
  int32_t major = 0, minor = 0, revision = 0;
  if (!ZTPlatform::getVersion(major, minor, revision).isError()) {
    logSetFailure(params.setInt32(u"VersionMajor", major));
    logSetFailure(params.setInt32(u"VersionMinor", minor));
    logSetFailure(params.setInt32(u"VersionRevision", revision));
  }
  return ZTError::eNoError;
}

ZTResult BrokerInterface::addMachineParams(ZTContainer& params) {
  ZTString addresses, hardwareIds;
  if (ZTHardwareUtils::getMachineIDs(addresses, hardwareIds, false)) {
    logSetFailure(params.setString(u"IPAddress", addresses));
    logSetFailure(params.setString(u"MachineMacAddress", hardwareIds));
  }
  ZTString host;
  ZTResult r = ZTPlatform::getComputerName(host);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  params.setString(u"MachineHostName", host);
  return ZTError::eNoError;
}

ZTResult BrokerInterface::extractLogOptions(const ZTContainer& reply, ZTString& level, bool& debug, bool& stat,
                                            bool& statDb) {
  if (reply.getString(u"LogLevel", level).isError()) level = u"Default";
  struct Flag {
    const char16_t* name;
    bool* out;
    const char16_t* missing;
  } flags[] = {{u"Debug", &debug, u"Debug value not found in broker response"},
               {u"Stat", &stat, u"Stat value not found in broker response"},
               {u"StatDb", &statDb, u"StatDb value not found in broker response"}};
  for (const Flag& f : flags) {
    ZTString text;
    ZTResult r = reply.getString(f.name, text);
    if (r.isError()) return ZTResult(r.getCode(), u"%s", f.missing);
    *f.out = text.compare(u"On").getCode() == ZTStatus::eEqualTo;
  }
  return ZTError::eNoError;
}

ZTResult BrokerInterface::getOptions(const ZTString& bat, ZTContainer& reply) {
  ZTContainer params;
  params.setString(u"BAT", bat);
  addVersionParams(params);
  ZTResult r = call(BrokerServices::kOptions, u"getOptions", BrokerServices::kTimeoutMs, params, reply);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult BrokerInterface::getFileInfo(const ZTString& fileName, ZTContainer& reply) {
  ZTContainer params;
  params.setString(u"FileName", fileName);
  params.setString(u"Product", BrokerServices::kProduct);
  ZTResult r = call(BrokerServices::kDownload, u"getFileInfo", BrokerServices::kTimeoutMs, params, reply);
  if (r.isError()) return appendFailure(r, u"%s.getFileInfo() failed with %d", BrokerServices::kDownload);
  return r;
}

ZTResult BrokerInterface::extractFileData(const ZTMemBlock& raw, ZTMemBlock& data) {
  static const char16_t kOp[] = u"BrokerInterface::getFile()";
  static const char16_t kStart[] = u"<struct><member><name>Data</name><value><base64>";
  static const char16_t kEnd[] = u"</base64></value></member></struct>";
  ZTString text;
  ZTResult r = raw.size() == 0 ? ZTResult(ZTError::eNoError) : text.fromUTF8(reinterpret_cast<const char*>(raw.data()),
                                                             static_cast<int32_t>(raw.size()));
  if (r.isError()) return appendFailure(r, u"%s - could not convert raw data to string", nullptr, kOp);
  const int32_t start = text.find(kStart);
  if (start < 0) return appendFailure(ZTError::eUnexpected, u"%s - could not find start tag", nullptr, kOp);
  const int32_t begin = start + static_cast<int32_t>(std::char_traits<char16_t>::length(kStart));
  const int32_t end = text.find(kEnd, begin);
  if (end < 0) return appendFailure(ZTError::eUnexpected, u"%s - could not find end tag", nullptr, kOp);
  ZTMemBlock decoded;
  r = ZTBase64::decode(decoded, text.c_str() + begin, end - begin);
  if (r.isError()) return appendFailure(r, u"%s - failed to decode file data", nullptr, kOp);
  data = decoded;
  return ZTError::eNoError;
}

ZTResult BrokerInterface::getFile(const ZTString& fileName, int32_t offset, int32_t length, ZTMemBlock& data) {
  ZTContainer params;
  params.setString(u"FileName", fileName);
  params.setInt32(u"Offset", offset);
  params.setInt32(u"Length", length);
  params.setString(u"Product", BrokerServices::kProduct);
  ZTMemBlock raw;
  ZTResult r = callForData(BrokerServices::kDownload, u"getFile", BrokerServices::kTimeoutMs, params, raw);
  if (r.isError()) return appendFailure(r, u"%s.getFile() failed with %d", BrokerServices::kDownload);
  return extractFileData(raw, data);
}

ZTResult BrokerInterface::test() {
  ZTContainer params, reply;
  ZTResult r = call(BrokerServices::kRemoteLogging, u"test", BrokerServices::kTestTimeoutMs, params, reply);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult BrokerInterface::setStatus(const ZTString& hat, bool inSession, bool blocked, bool softLockout) {
  ZTContainer params, reply;
  params.setString(u"HAT", hat);
  params.setBool(u"InSession", inSession);
  params.setBool(u"Blocked", blocked);
  params.setBool(u"SoftLockout", softLockout);
  addMachineParams(params);
  addVersionParams(params);
  ZTResult r = call(BrokerServices::kUnattended, u"setStatus", BrokerServices::kTimeoutMs, params, reply);
  if (r.isError()) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - call failed with %d", u"BrokerInterface::setStatus()",
          r.getCode());
    r.appendMessage(u"setStatus failed with %d", r.getCode());
  }
  return r;
}
