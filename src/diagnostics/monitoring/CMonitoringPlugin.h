// The monitoring plug-in: on a server's request (through the launcher) it collects the asked
// inventory categories on its own worker, writes the report to a temporary file and hands it to
// the upload, which in this system checks its data and sends nothing.
//
// The access token is a value received at run time: no log line carries it. The report file is
// owner-only and removed once the upload has had it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "diagnostics/inventory/IInventorySource.h"
#include "processes/listeners/ListenersManagerBase.h"
#include "runtime/containers/ZTContainer.h"
#include "runtime/threads/ZTWorkerThread.h"

class ZTMemBlock;

class CMonitoringControlParams : public ZTContainer {
 public:
  CMonitoringControlParams() = default;
  explicit CMonitoringControlParams(const ZTContainer& other) : ZTContainer(other) {}
  ZTString getUUID() const;
  ZTString getPostUrl() const;
  ZTString getApiToken() const;
  std::vector<ZTString> getCategories() const;
  void setUUID(const ZTString& value) { setString(u"UUID", value); }
  void setPostUrl(const ZTString& value) { setString(u"PostUrl", value); }
  void setApiToken(const ZTString& value) { setString(u"ApiToken", value); }
  void setCategories(const std::vector<ZTString>& value) { setStringArray(u"Categories", value); }
  bool hasPostUrl() const { return isMember(u"PostUrl") == ZTStatus::eYes; }
  bool hasApiToken() const { return isMember(u"ApiToken") == ZTStatus::eYes; }
  bool hasCategories() const { return isMember(u"Categories") == ZTStatus::eYes; }
};

class IMonitoringPluginListener {
 public:
  virtual ~IMonitoringPluginListener() = default;
  virtual ZTResult dataCollectionCompleteEvent(ZTContainer empty) = 0;
  // "Result": the code the upload answered.
  virtual ZTResult dataCollectionFailedEvent(ZTContainer result) = 0;
};

class RestInterface {
 public:
  virtual ~RestInterface();
  // 2000 for any data (nothing is sent); 2005 without data.
  virtual ZTResult postBinary(const ZTString& address, const ZTMemBlock* data);
};

class CMonitoringPlugin {
 public:
  CMonitoringPlugin(std::shared_ptr<IInventorySource> source, std::shared_ptr<ZTDynamicThreadPool> executor);
  ~CMonitoringPlugin();

  // 2005 without token, address or categories; 2011 while a collection waits or runs.
  ZTResult collectData(const ZTContainer& params);
  ZTResult registerListener(const std::shared_ptr<IMonitoringPluginListener>& listener);
  ZTResult unregisterListener(const std::shared_ptr<IMonitoringPluginListener>& listener);

  // The address with "compressed", "api_token" and "uuid", percent-encoded.
  static ZTString uploadAddress(const ZTString& postUrl, const ZTString& token, const ZTString& uuid, bool compressed);
  // A test may stand in its own upload.
  void setRestInterface(std::shared_ptr<RestInterface> rest) { rest_ = std::move(rest); }

 private:
  void collectAndSend(CMonitoringControlParams params);

  std::shared_ptr<IInventorySource> source_;
  ListenersManagerBase<IMonitoringPluginListener> listeners_;
  std::unique_ptr<ZTWorkerThread> worker_;
  int32_t requests_ = 0;
  std::shared_ptr<RestInterface> rest_;
};
