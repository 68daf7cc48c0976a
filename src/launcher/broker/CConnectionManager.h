// CConnectionManager: the launcher's side of the gateway link. It holds the process's RPC manager
// client (through which every broker call goes, on gateway context 0), configures context 0 with
// the stored gateway addresses on the "InitConnection" thread, tests the link with broker calls
// and closes it again.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

class IRpcManager;
class ZTThread;
class CInitConnectionThread;

class IConnectionListener {
 public:
  virtual ~IConnectionListener() = default;
  virtual void connectionInitializedEvent() = 0;
  virtual void connectionStartingEvent() {}
  virtual void connectionStoppedEvent(int32_t code) = 0;
};

class CConnectionManager {
 public:
  using Provider = std::function<ZTResult(std::shared_ptr<IRpcManager>&)>;

  CConnectionManager();
  ~CConnectionManager();
  CConnectionManager(const CConnectionManager&) = delete;
  CConnectionManager& operator=(const CConnectionManager&) = delete;

  // The process's client: the one held, else the provider's (kept from then on); eNullPointer
  // when there is none.
  static ZTResult getRpcManager(std::shared_ptr<IRpcManager>& out);
  // Null drops the client.
  static void setRpcManager(std::shared_ptr<IRpcManager> manager);
  // How the client is found in this process (the comm process's services).
  static void setRpcManagerProvider(Provider provider);

  static ZTResult getSavedInfo(ZTString& address, ZTString& port, ZTString& dns);
  static ZTResult setSavedInfo(const ZTString& address, const ZTString& port, const ZTString& dns);

  ZTResult connect(IConnectionListener* listener, int32_t requestValue, int32_t optionValue);
  ZTResult close();
  void disconnect();
  ZTResult getStableStatus(int32_t& status);
  // Repeats the broker's connection test while it times out, for up to 60 s.
  static ZTResult test(ZTThread* caller);
  // A connection test's outcome in the user's words.
  static ZTString statusText(int32_t code);
  // The web site's connection-failed page in the user's browser, after a failed connection.
  static ZTResult showConnectionFailedPage();

 private:
  friend class CInitConnectionThread;
  ZTResult stopInitThread_();
  ZTResult configure_(int32_t requestValue, int32_t optionValue);

  std::mutex mutex_;
  std::unique_ptr<CInitConnectionThread> initThread_;
};
