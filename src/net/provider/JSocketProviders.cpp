#include "net/provider/JSocketProviders.h"

#include <stdexcept>

#include "runtime/core/ZTLog.h"
#include "runtime/crash/ZTDebug.h"

namespace comm::dodiv {

namespace {

// What a synchronous connect waits on.
class CallerCompletion : public JConnectCompletion {
 public:
  void onConnectSucceeded(const std::shared_ptr<JSocket>& socket, uint32_t index) override {
    result = ZTError::eNoError;
    this->socket = socket;
    this->index = index;
    done = true;
  }
  void onConnectFailed(const ZTResult& failure) override {
    result = failure;
    done = true;
  }

  ZTResult result{ZTError::eUnexpected};
  std::shared_ptr<JSocket> socket;
  uint32_t index = 0;
  bool done = false;
  bool cancelled = false;
};

constexpr const char16_t* kFailedName = u"comm::dodiv::JFailOverSocketProviderBase::handleConnectFailed()";

}  // namespace

JSocketProviderBase::JSocketProviderBase(ZTString name, uint8_t connectorFlag, std::shared_ptr<DOdivConfig> config,
                                         std::shared_ptr<JAuthProviderService> auth, JSpecProviderPtr specs)
    : name_(std::move(name)),
      connectorFlag_(connectorFlag),
      config_(std::move(config)),
      auth_(std::move(auth)),
      specs_(std::move(specs)),
      core_(std::make_shared<JBoundConnectCore>(config_, auth_)) {}

JSocketProviderBase::~JSocketProviderBase() = default;

std::shared_ptr<JSpecConnector> JSocketProviderBase::newConnector(JSpecConnector::Engine engine,
                                                                  const JConnectRequest& request) const {
  auto connector = std::make_shared<JSpecConnector>(engine, specs_, core_);
  connector->setConnectorFlag(connectorFlag_);
  connector->setName(name_);
  connector->setOptions(request.ping, request.plain);
  if (request.shared) connector->hold(request.shared);
  return connector;
}

ZTResult JSocketProviderBase::connectOnCaller(const Starter& start, std::shared_ptr<JSocket>& socket,
                                              uint32_t* indexUsed, const volatile uint8_t* cancel) {
  socket.reset();
  JSchedulerDriver scheduler(u"connect", kStepMs);
  scheduler.attachToCaller();
  CallerCompletion record;
  std::shared_ptr<JSpecConnector> connector;
  ZTResult result = start(scheduler, &record, connector);
  if (!result.isError()) {
    while (!record.done) {
      if (cancel && *cancel) {
        record.cancelled = true;
        break;
      }
      scheduler.runStep(kStepMs);
    }
    result = record.result;
    if (record.cancelled) {
      ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Connection cancelled, current result is %d", result.getCode());
      if (result.getCode() != ZTError::eNoError) result = ZTResult(ZTError::eUserCanceled);
    }
  }
  // The connector's tasks live in the private scheduler: they end before it does.
  if (connector) connector->stop();
  connector.reset();
  scheduler.detachFromCaller();
  if (result.isError()) return result;
  socket = record.socket;
  if (indexUsed) *indexUsed = record.index;
  return result;
}

// ---- single target ----

JSingleTargetSocketProvider::JSingleTargetSocketProvider(const char16_t* kind, uint8_t connectorFlag, uint8_t probeFlag,
                                                         uint32_t target, std::shared_ptr<DOdivConfig> config,
                                                         std::shared_ptr<JAuthProviderService> auth,
                                                         JSpecProviderPtr specs)
    : JSocketProviderBase(ZTString(kind) + u" connect", connectorFlag, std::move(config), std::move(auth),
                          std::move(specs)),
      target_(target),
      probeFlag_(probeFlag) {
  if (!specs_) {
    ZT_ASSERT_FAILED(ZT_LOC);
    throw std::logic_error("a single-target socket provider needs a spec provider");
  }
}

ZTResult JSingleTargetSocketProvider::connect(const JConnectRequest& request, std::shared_ptr<JSocket>& socket,
                                              const volatile uint8_t* cancel) {
  return connectOnCaller(
      [this, &request](JSchedulerDriver& context, JConnectCompletion* completion,
                       std::shared_ptr<JSpecConnector>& connector) {
        return connectAsync(context, completion, request, connector);
      },
      socket, nullptr, cancel);
}

ZTResult JSingleTargetSocketProvider::connectAsync(JSchedulerDriver& context, JConnectCompletion* completion,
                                                   const JConnectRequest& request,
                                                   std::shared_ptr<JSpecConnector>& connector) {
  connector = newConnector(JSpecConnector::Engine::eSingleTarget, request);
  connector->setAddresses({target_}, 0);
  connector->hold(shared_from_this());
  connector->start(context, completion, request.timeoutMs);
  return ZTError::eNoError;
}

// ---- JEDI ----

JFailOverSocketProviderBase::JFailOverSocketProviderBase(std::vector<uint32_t> addresses,
                                                         std::shared_ptr<DOdivConfig> config,
                                                         std::shared_ptr<JAuthProviderService> auth)
    : JSocketProviderBase(u"JEDI connect", 1, std::move(config), std::move(auth), nullptr),
      addresses_(std::make_shared<const JServerAddresses>(std::move(addresses))) {}

JFailOverSocketProviderBase::~JFailOverSocketProviderBase() {
  if (!specs_) return;
  specs_->removeServerAddresses(addresses_);
  if (!shared_) specs_->stop();
}

void JFailOverSocketProviderBase::setSpecProvider(JSpecProviderPtr specs, bool shared) {
  specs_ = std::move(specs);
  shared_ = shared;
}

ZTResult JFailOverSocketProviderBase::connect(const JConnectRequest& request, std::shared_ptr<JSocket>& socket,
                                              int32_t index, int32_t* indexUsed, const volatile uint8_t* cancel) {
  uint32_t used = 0;
  const ZTResult result = connectOnCaller(
      [this, &request, index](JSchedulerDriver& context, JConnectCompletion* completion,
                              std::shared_ptr<JSpecConnector>& connector) {
        return connectToServer(context, completion, request, connector, index);
      },
      socket, &used, cancel);
  if (!result.isError() && indexUsed) *indexUsed = static_cast<int32_t>(used);
  return result;
}

ZTResult JFailOverSocketProviderBase::connectToServer(JSchedulerDriver& context, JConnectCompletion* completion,
                                                      const JConnectRequest& request,
                                                      std::shared_ptr<JSpecConnector>& connector, int32_t index) {
  const JServerAddresses& all = *addresses_;
  if (index >= static_cast<int32_t>(all.size())) {
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"connectToServer: invalid address requested: index=%d", index);
    return ZTError::eBadIndex;
  }
  connector = newConnector(JSpecConnector::Engine::eFailOver, request);
  const int32_t lastGood = lastGood_;
  if (index >= 0) {
    connector->setAddresses({all[static_cast<size_t>(index)]}, static_cast<uint32_t>(index));
  } else if (lastGood >= 0 && lastGood < static_cast<int32_t>(all.size())) {
    connector->setAddresses({all[static_cast<size_t>(lastGood)]}, static_cast<uint32_t>(lastGood));
  } else {
    connector->setAddresses(all, 0);
  }
  connector->hold(shared_from_this());
  // A connection to a chosen address says nothing about the others.
  if (index < 0) connector->setFailOverCallbacks(this);
  connector->start(context, completion, request.timeoutMs);
  return ZTError::eNoError;
}

void JFailOverSocketProviderBase::handleConnectFailed() {
  const int32_t last = lastGood_.exchange(-1);
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s: last index=%d", kFailedName, last);
  if (last >= 0 || !specs_) return;
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s: report spec failure", kFailedName);
  specs_->redetect();
}

}  // namespace comm::dodiv
