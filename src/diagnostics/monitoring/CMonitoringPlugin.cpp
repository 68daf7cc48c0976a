#include "diagnostics/monitoring/CMonitoringPlugin.h"
#include "diagnostics/DiagnosticsLog.h"

#include <cstdio>

#include "diagnostics/inventory/SystemInformation.h"
#include "pal/files/PalFiles.h"
#include "pal/files/PalPrivateFiles.h"
#include "pal/inventory/PalInventory.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTURLCoder.h"
#include "runtime/core/ZTUtf8.h"
#include "runtime/files/ZTDirectory.h"

namespace {

constexpr int32_t kStopWaitMs = 3000;

ZTString stringMember(const ZTContainer& c, const char16_t* name) {
  ZTString value;
  const ZTResult r = c.getString(name, value);
  if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
  return value;
}

ZTResult refuse(const char16_t* text) {
  ztLog(ZTLogLevel::eWarning, nullptr, kDiagnosticsLogCategory, text, u"CMonitoringPlugin::collectData()");
  return ztErrorAt(ZTError::eBadParameter, ZT_HERE);
}

class MethodTask : public ZTTask {
 public:
  MethodTask(int32_t id, CMonitoringPlugin* plugin, void (CMonitoringPlugin::*method)(CMonitoringControlParams),
             CMonitoringControlParams params)
      : ZTTask(u"ZTMethodTask", id), plugin_(plugin), method_(method), params_(std::move(params)) {}
  ZTResult run(ZTThread*) override {
    (plugin_->*method_)(params_);
    return ZTError::eNoError;
  }

 private:
  CMonitoringPlugin* plugin_;
  void (CMonitoringPlugin::*method_)(CMonitoringControlParams);
  CMonitoringControlParams params_;
};

// The report as UTF-8 in an owner-only file of the temporary folder; its Windows path, empty
// when it could not be written.
std::u16string saveToTempFile(const ZTMemBlock& report) {
  const pal::LocalTime t = pal::localTimeNow();
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d_%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  ZTString temp;
  ZTDirectory::getTempPath(temp);
  ZTString path = temp;
  if (path.length() > 0 && path[path.length() - 1] != u'\\') path += u"\\";
  path += u"Diagnostics_";
  path += ZTString(stamp);
  path += u".xml";
  ztLog(ZTLogLevel::eDebug, nullptr, kDiagnosticsLogCategory, u"%s - Saving monitoring data to '%s'", u"saveToTempFile()", path.c_str());
  std::u16string text(reinterpret_cast<const char16_t*>(report.data()), report.size() / 2);
  std::string utf8(ztAnsiLength(text.c_str(), true), '\0');
  ztWideToAnsi(utf8.data(), text.c_str(), static_cast<uint32_t>(utf8.size()), true);
  if (!utf8.empty()) utf8.pop_back();
  const std::u16string windowsPath(path.c_str(), static_cast<size_t>(path.length()));
  if (!pal::writePrivateFile(windowsPath, reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size())) return {};
  return windowsPath;
}

}  // namespace

ZTString CMonitoringControlParams::getUUID() const { return stringMember(*this, u"UUID"); }
ZTString CMonitoringControlParams::getPostUrl() const { return stringMember(*this, u"PostUrl"); }
ZTString CMonitoringControlParams::getApiToken() const { return stringMember(*this, u"ApiToken"); }

std::vector<ZTString> CMonitoringControlParams::getCategories() const {
  std::vector<ZTString> value;
  const ZTResult r = getStringArray(u"Categories", value);
  if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
  return value;
}

RestInterface::~RestInterface() {
  ztLog(ZTLogLevel::eDebug, nullptr, kDiagnosticsLogCategory, u">>> %s", u"RestInterface::~RestInterface()");
  ztLog(ZTLogLevel::eDebug, nullptr, kDiagnosticsLogCategory, u"<<< %s", u"RestInterface::~RestInterface()");
}

ZTResult RestInterface::postBinary(const ZTString&, const ZTMemBlock* data) {
  if (data) return ZTError::eNoError;
  ztLog(ZTLogLevel::eWarning, nullptr, kDiagnosticsLogCategory, u"%s - pData==NULL", u"RestInterface::postBinary()");
  return ztErrorAt(ZTError::eBadParameter, ZT_HERE);
}

CMonitoringPlugin::CMonitoringPlugin(std::shared_ptr<IInventorySource> source, std::shared_ptr<ZTDynamicThreadPool> executor)
    : source_(std::move(source)), listeners_(u"CMonitoringPlugin Listeners", std::move(executor)) {}

CMonitoringPlugin::~CMonitoringPlugin() {
  if (worker_) {
    worker_->stop();
    const ZTResult joined = worker_->join(kStopWaitMs, false, false);
    if (joined.isError()) ztLogResultAt(ZTLogLevel::eWarning, joined, ZT_HERE);
    worker_.reset();
  }
}

ZTResult CMonitoringPlugin::collectData(const ZTContainer& request) {
  ztLog(ZTLogLevel::eDebug, nullptr, kDiagnosticsLogCategory, u"%s", u"CMonitoringPlugin::collectData()");
  const CMonitoringControlParams params(request);
  if (!params.hasApiToken()) return refuse(u"%s - API Token not provided.");
  if (!params.hasPostUrl()) return refuse(u"%s - Post URL not provided.");
  if (!params.hasCategories()) return refuse(u"%s - Data Categories not provided.");
  if (params.getCategories().empty()) return refuse(u"%s - No data categories specified.");
  if (!worker_) {
    worker_ = std::make_unique<ZTWorkerThread>(u"MonitorPluginWorkerThread", 0);
    if (worker_->start().isError()) {
      worker_.reset();
      ztLog(ZTLogLevel::eWarning, nullptr, kDiagnosticsLogCategory, u"%s - workerThread memory allocation failure",
            u"CMonitoringPlugin::collectData()");
      return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
    }
  }
  if (worker_->getTaskCount() > 0) {
    ztLog(ZTLogLevel::eWarning, nullptr, kDiagnosticsLogCategory, u"%s - data collection already in progress.",
          u"CMonitoringPlugin::collectData()");
    return ztErrorAt(ZTError::eTooMany, ZT_HERE);
  }
  ++requests_;
  return worker_->addTask(std::make_shared<MethodTask>(requests_, this, &CMonitoringPlugin::collectAndSend, params));
}

ZTResult CMonitoringPlugin::registerListener(const std::shared_ptr<IMonitoringPluginListener>& listener) {
  if (!listener) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  return listeners_.registerListener(listener);
}

ZTResult CMonitoringPlugin::unregisterListener(const std::shared_ptr<IMonitoringPluginListener>& listener) {
  return listeners_.removeListener(listener);
}

ZTString CMonitoringPlugin::uploadAddress(const ZTString& postUrl, const ZTString& token, const ZTString& uuid,
                                          bool compressed) {
  ZTString encodedToken, encodedUuid;
  ZTURLCoder::encode(encodedToken, token);
  ZTURLCoder::encode(encodedUuid, uuid);
  ZTString address = postUrl;
  address += postUrl.find(u"?") >= 0 ? u"&" : u"?";
  address += u"compressed=";
  address += compressed ? u"yes" : u"no";
  address += u"&api_token=";
  address += encodedToken;
  address += u"&uuid=";
  address += encodedUuid;
  return address;
}

void CMonitoringPlugin::collectAndSend(CMonitoringControlParams params) {
  ztLog(ZTLogLevel::eDebug, nullptr, kDiagnosticsLogCategory, u"%s", u"CMonitoringPlugin::_collectAndSendMonitoringData()");
  ztLog(ZTLogLevel::eDebug, nullptr, kDiagnosticsLogCategory, u"%s - Collecting monitoring data...",
        u"CMonitoringPlugin::_collectAndSendMonitoringData()");
  SystemInformation inventory(source_);
  ZTContainer request;
  request.setStringArray(u"DiagnosticsCategories", params.getCategories());
  inventory.setRequest(request);
  inventory.collect();
  ZTMemBlock report;
  if (inventory.writeReport(report).isError()) return;
  const std::u16string file = saveToTempFile(report);
  ztLog(ZTLogLevel::eDebug, nullptr, kDiagnosticsLogCategory, u"%s - Posting monitoring data...",
        u"CMonitoringPlugin::_collectAndSendMonitoringData()");
  ztLog(ZTLogLevel::eDebug, nullptr, kDiagnosticsLogCategory, u"%s", u"CMonitoringPlugin::_sendCollectedData()");
  if (!rest_) rest_ = std::make_shared<RestInterface>();
  const ZTResult posted =
      rest_->postBinary(uploadAddress(params.getPostUrl(), params.getApiToken(), params.getUUID(), false), &report);
  // The inventory is of no use on disk once the upload has had it.
  if (!file.empty()) pal::deleteFile(file);
  if (!posted.isError()) {
    listeners_.notify(&IMonitoringPluginListener::dataCollectionCompleteEvent, ZTContainer());
  } else {
    ZTContainer failed;
    failed.setInt32(u"Result", static_cast<int32_t>(posted.getCode()));
    listeners_.notify(&IMonitoringPluginListener::dataCollectionFailedEvent, failed);
  }
}
