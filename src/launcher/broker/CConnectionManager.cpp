#include "launcher/broker/CConnectionManager.h"

#include <map>

#include "ipc/session/rpc/RpcManagerIpc.h"
#include "launcher/broker/BrokerInterface.h"
#include "launcher/storage/Preferences.h"
#include "pal/clock/PalClock.h"
#include "runtime/desktop/ZTBrowser.h"
#include "runtime/core/ZTLog.h"
#include "runtime/threads/ZTThread.h"

namespace {

std::mutex gClientMutex;
std::shared_ptr<IRpcManager> gManager;
CConnectionManager::Provider gProvider;

struct SavedGateway {
  ZTString address, port, dns;
};
std::mutex _mxInit;
std::map<int32_t, SavedGateway> gSaved;

// The connection test's outcomes as the user reads them: the resource library's string, else
// the built-in text; any code not listed is a failure.
struct StatusText {
  int32_t code;
  uint32_t resource;
  const char16_t* text;
};
constexpr StatusText kStatusTexts[] = {{2000, 222, u"Successful"},
                                       {2007, 221, u"Not Tested"},
                                       {2028, 223, u"Cancelled"},
                                       {9000, 250, u"Security Error"},
                                       {9001, 251, u"Expired Certificate"}};
constexpr StatusText kFailedText{0, 224, u"Failed"};

}  // namespace

class CInitConnectionThread : public ZTThread {
 public:
  CInitConnectionThread(CConnectionManager* manager, IConnectionListener* listener, int32_t request, int32_t option)
      : ZTThread(u"InitConnection", 3), manager_(manager), listener_(listener), request_(request), option_(option) {}
  ~CInitConnectionThread() override {
    stop();
    join(60000, false, false);
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s", u"Initial connection closed.");
  }
  ZTResult run() override;

 private:
  CConnectionManager* manager_;
  IConnectionListener* listener_;
  int32_t request_;
  int32_t option_;
};

ZTResult CInitConnectionThread::run() {
  static const char16_t kOp[] = u"CInitConnectionThread::run()";
  if (!manager_ || !listener_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  listener_->connectionStartingEvent();
  ZTResult r = manager_->configure_(request_, option_);
  if (isStopping()) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - Connection was canceled during configuration", kOp);
    r = ZTResult(ZTError::eUserCanceled);
  } else if (r.isError()) {
    r.appendMessage(u"%s - could not establish connection", kOp);
  } else {
    listener_->connectionInitializedEvent();
    if (isStopping()) {
      ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - Connection was canceled after being initialized", kOp);
      r = ZTResult(ZTError::eUserCanceled);
      r.appendMessage(u"%s - could not establish connection", kOp);
    } else {
      r = CConnectionManager::test(this);
      if (r.isError()) r.appendMessage(u"%s - connection established, but test failed.", kOp);
    }
  }
  listener_->connectionStoppedEvent(r.getCode());
  return ZTError::eNoError;
}

CConnectionManager::CConnectionManager() = default;
CConnectionManager::~CConnectionManager() { disconnect(); }

ZTResult CConnectionManager::getRpcManager(std::shared_ptr<IRpcManager>& out) {
  std::lock_guard<std::mutex> lock(gClientMutex);
  if (!gManager && gProvider) {
    ZTResult r = gProvider(gManager);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  }
  out = gManager;
  if (!out) return ztErrorAt(ZTError::eNullPointer, u"no RPC manager client", ZT_HERE);
  return ZTError::eNoError;
}

void CConnectionManager::setRpcManager(std::shared_ptr<IRpcManager> manager) {
  std::lock_guard<std::mutex> lock(gClientMutex);
  gManager = std::move(manager);
}

void CConnectionManager::setRpcManagerProvider(Provider provider) {
  std::lock_guard<std::mutex> lock(gClientMutex);
  gProvider = std::move(provider);
}

ZTResult CConnectionManager::getSavedInfo(ZTString& address, ZTString& port, ZTString& dns) {
  static const char16_t kOp[] = u"CConnectionManager::getSavedInfo()";
  ZTResult result(ZTError::eNoError);
  struct Item {
    ZTResult (*read)(ZTString&);
    ZTString* out;
    const char16_t* missing;
  } items[] = {{Preferences::getSavedRdlAddress, &address, u"%s - could not get RDL address"},
               {Preferences::getSavedRdlPort, &port, u"%s - could not get RDL port"},
               {Preferences::getSavedRdlDns, &dns, u"%s - could not get RDL host DNS name"}};
  for (const Item& item : items) {
    if (item.read(*item.out).isError()) {
      if (!result.isError()) result = ZTResult(ZTError::eNotFound);
      result.appendMessage(item.missing, kOp);
    }
  }
  return result;
}

ZTResult CConnectionManager::setSavedInfo(const ZTString& address, const ZTString& port, const ZTString& dns) {
  static const char16_t kOp[] = u"CConnectionManager::setSavedInfo()";
  if (Preferences::setSavedRdlAddress(address).isError())
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - could not set RDL address", kOp);
  if (Preferences::setSavedRdlPort(port).isError())
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - could not set RDL port", kOp);
  if (Preferences::setSavedRdlDns(dns).isError())
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - could not set RDL host DNS name", kOp);
  return ZTError::eNoError;
}

ZTResult CConnectionManager::connect(IConnectionListener* listener, int32_t requestValue, int32_t optionValue) {
  SavedGateway saved;
  ZTResult r = getSavedInfo(saved.address, saved.port, saved.dns);
  if (r.isError()) r.logError(u"%s", u"CConnectionManager::connect()");
  {
    std::lock_guard<std::mutex> lock(_mxInit);
    gSaved[0] = saved;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  stopInitThread_();
  initThread_ = std::make_unique<CInitConnectionThread>(this, listener, requestValue, optionValue);
  if (initThread_->start().isError()) {
    initThread_.reset();
    return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  }
  return ZTError::eNoError;
}

ZTResult CConnectionManager::configure_(int32_t requestValue, int32_t optionValue) {
  std::shared_ptr<IRpcManager> rpc;
  ZTResult r = getRpcManager(rpc);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  r = rpc->newRdlContext(0, false, ZTString());
  if (r.isError()) r.logError(u"%s - newRdlContext failed", u"CInitConnectionThread::configure()");
  SavedGateway saved;
  {
    std::lock_guard<std::mutex> lock(_mxInit);
    saved = gSaved[0];
  }
  return rpc->configure(saved.address, saved.port, saved.dns, optionValue, 120000, requestValue != 0);
}

ZTResult CConnectionManager::stopInitThread_() {
  if (!initThread_) return ZTThreadError::eNotRunning;
  ZTResult r(ZTError::eNoError);
  if (initThread_->isRunning().getCode() == ZTStatus::eYes) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s",
          u"Initial connection thread is being destroyed while trying to connect.  Closing connection.");
    r = close();
  }
  initThread_.reset();
  return r;
}

ZTResult CConnectionManager::close() {
  std::shared_ptr<IRpcManager> rpc;
  {
    std::lock_guard<std::mutex> lock(gClientMutex);
    rpc = gManager;
  }
  if (!rpc) return ZTError::eNoError;
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - closing RDL connection", u"CConnectionManager::close()");
  ZTResult r = rpc->shutdown();
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  rpc->deleteRdlContext(0);
  return ZTError::eNoError;
}

void CConnectionManager::disconnect() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopInitThread_().getCode() == ZTThreadError::eNotRunning) close();
  setRpcManager(nullptr);
}

ZTResult CConnectionManager::getStableStatus(int32_t& status) {
  std::shared_ptr<IRpcManager> rpc;
  {
    std::lock_guard<std::mutex> lock(gClientMutex);
    rpc = gManager;
  }
  if (!rpc) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTResult r = rpc->getStableStatus(status);
  if (r.isError()) r.logError(u"%s", u"CConnectionManager::getStableStatus()");
  return r;
}

ZTResult CConnectionManager::test(ZTThread* caller) {
  static const char16_t kOp[] = u"CConnectionManager::test()";
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - Testing connection...", kOp);
  const uint32_t start = pal::tickCount();
  ZTResult r(ZTError::eNoError);
  for (;;) {
    r = BrokerInterface::test();
    if (caller && caller->isStopping()) {
      r = ZTResult(ZTError::eUserCanceled);
      break;
    }
    const uint32_t elapsed = pal::tickCount() - start;  // wraps as the tick count does
    if (elapsed >= 60000) {
      if (r.getCode() != ZTError::eNoError) r = ZTResult(ZTError::eTimeout);
      break;
    }
    if (r.getCode() == ZTError::eTimeout) continue;
    if (r.getCode() != ZTError::eNoError) r = ZTResult(ZTError::eSomeError);
    break;
  }
  const uint32_t took = pal::tickCount() - start;
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - the test took %d.%03d seconds (%s)", kOp,
        static_cast<int32_t>(took / 1000), static_cast<int32_t>(took % 1000), statusText(r.getCode()).c_str());
  return r;
}

ZTString CConnectionManager::statusText(int32_t code) {
  const StatusText* status = &kFailedText;
  for (const StatusText& known : kStatusTexts)
    if (known.code == code) status = &known;
  ZTString text;
  if (text.fromRes(status->resource, nullptr).isError()) text = status->text;
  return text;
}

ZTResult CConnectionManager::showConnectionFailedPage() {
  ZTString url;
  Preferences::getConnectionFailedUrl(url);
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - %s", u"CConnectionManager::showConnectionFailedPage()",
        url.c_str());
  return ZTBrowser::showPage(url);
}
