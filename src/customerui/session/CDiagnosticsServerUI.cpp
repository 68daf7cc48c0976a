/*
 * Receives diagnostics requests and result blocks from the session's plug-in and passes the
 * customer's decision back. setSessionIndex fires the index observers, and CDiagnosticsConsent
 * answers that by calling initialize, which registers for the plug-in's events. A request is
 * queued and announced; the consent object then takes it out, asks its prompt and sends the answer
 * through answerRequest. The adapter's queue, result lists and server pointer are shared between
 * threads under one lock.
 */
#include "customerui/session/CDiagnosticsServerUI.h"

#include "runtime/core/ZTLog.h"

namespace {

constexpr const char16_t* kDiagnosticsPlugin = u"DIAGNOSTICS";

}  // namespace

CDiagnosticsServerUI::CDiagnosticsServerUI(customerui::PluginLookup lookup)
    : CFeatureNotificationSource(u"CDiagnosticsServerUI"), lookup_(std::move(lookup)) {}

CDiagnosticsServerUI::~CDiagnosticsServerUI() = default;

ZTResult CDiagnosticsServerUI::initialize() {
  ZTResult r;
  {
    ZTGuard<ZTMutex> guard(&lock());
    // The two refusals give the same error: no session index yet, or a registration that still
    // stands. After a reset the second no longer applies.
    if (sessionIndex_ == -1) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
    if (registered_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
    std::shared_ptr<IDiagnosticsServer> server;
    r = customerui::findFeatureInterface(lookup_, kDiagnosticsPlugin, sessionIndex_, DiagnosticsServerIpc::kInterfaceId,
                                         server);
    if (!r.isError()) {
      server_ = server;
      // The pointer refers to this object as the listener but shares ownership of the whole
      // object. It needs the object to be owned by a shared_ptr already, else shared_from_this
      // throws.
      r = server->registerListener(std::shared_ptr<IDiagnosticsListener>(shared_from_this(), this));
      if (r.isError()) r = ztResultAt(r, ZT_HERE);
      else registered_ = true;
    }
  }
  if (r.isError()) ztLogResultAt(ZTLogLevel::eError, r, ZT_HERE);
  return r;
}

ZTResult CDiagnosticsServerUI::getResults(std::vector<ZTMemBlock>& out) {
  ZTGuard<ZTMutex> guard(&lock());
  // A copy, so repeated calls give the full list again; takeNewResults empties its own list
  // instead.
  out = allResults_;
  return ZTError::eNoError;
}

ZTResult CDiagnosticsServerUI::takeNewResults(std::vector<ZTMemBlock>& out) {
  ZTGuard<ZTMutex> guard(&lock());
  out = std::move(newResults_);
  newResults_.clear();
  return ZTError::eNoError;
}

ZTResult CDiagnosticsServerUI::answerRequest(int64_t requestTimeStamp, bool gather) {
  std::shared_ptr<IDiagnosticsServer> server;
  {
    ZTGuard<ZTMutex> guard(&lock());
    // The copied pointer keeps the server alive through the call below, even if reset drops
    // server_ meanwhile.
    server = server_;
  }
  if (!server) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  return server->processExpertRequest(requestTimeStamp, gather ? u"ReqGatherAndSend" : u"ReqCancel");
}

ZTResult CDiagnosticsServerUI::getNextRequest(int64_t& requestTimeStamp) {
  ZTGuard<ZTMutex> guard(&lock());
  // An empty queue is a normal answer, so the plain code is returned and the output is left
  // untouched.
  if (pendingRequests_.empty()) return ZTError::eNotFound;
  requestTimeStamp = pendingRequests_.front();
  // Taken out on reading, so no request is handed out twice.
  pendingRequests_.pop_front();
  return ZTError::eNoError;
}

ZTResult CDiagnosticsServerUI::setSessionIndex(int32_t index) {
  {
    ZTGuard<ZTMutex> guard(&lock());
    sessionIndex_ = index;
  }
  // Must run without the lock: the consent object's observer calls initialize, which takes it.
  return indexChanged_.notify();
}

ZTResult CDiagnosticsServerUI::reset() {
  std::shared_ptr<IDiagnosticsServer> server;
  bool registered = false;
  {
    ZTGuard<ZTMutex> guard(&lock());
    // Server and flag are taken together, so a second reset returns early. The session index is
    // kept, so initialize can register again without another setSessionIndex.
    server = std::move(server_);
    server_.reset();
    registered = registered_;
    registered_ = false;
    // The results belong to the session that ended.
    allResults_.clear();
    newResults_.clear();
  }
  if (!registered || !server) return ZTError::eNoError;
  const ZTResult r = server->unregisterListener(std::shared_ptr<IDiagnosticsListener>(shared_from_this(), this));
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult CDiagnosticsServerUI::diagnosticsRequestedEvent(const ZTContainer& commands) {
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s", u"CDiagnosticsServerUI::diagnosticsRequestedEvent()");
  int64_t timeStamp = 0;
  const ZTResult r = commands.getInt64(u"ReqTimeStamp", timeStamp);
  // A request without a readable time stamp is logged but still queued and announced.
  if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
  {
    ZTGuard<ZTMutex> guard(&lock());
    pendingRequests_.push_back(timeStamp);
  }
  // Fired after the push, so the observer that calls getNextRequest finds the request waiting.
  return requestArrived_.notify();
}

ZTResult CDiagnosticsServerUI::diagnosticsShowEvent(const ZTContainer& rawData) {
  ZTMemBlock block;
  const ZTResult r = rawData.getMemBlock(u"RDData", block);
  if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
  ZTGuard<ZTMutex> guard(&lock());
  // Each block goes into both lists. After two blocks and one takeNewResults, a third block leaves
  // one new result and three in all.
  allResults_.push_back(block);
  newResults_.push_back(block);
  return ZTError::eNoError;
}

CDiagnosticsConsent::CDiagnosticsConsent(std::shared_ptr<IDiagnosticsServerUI> adapter, Prompt prompt)
    : adapter_(std::move(adapter)), prompt_(std::move(prompt)) {}

// The registered listeners were built with a plain pointer to this object, so they have to be
// removed before it goes.
CDiagnosticsConsent::~CDiagnosticsConsent() { detach(); }

// The index observer comes first, since it is what connects the adapter; requests can arrive only
// after that.
ZTResult CDiagnosticsConsent::attach() {
  if (!adapter_) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  ZTResult r = adapter_->addIndexObserver(
      std::make_shared<uilib::ZTMemberListener<CDiagnosticsConsent>>(this, &CDiagnosticsConsent::onIndexChanged));
  if (r.isError()) return r;
  r = adapter_->addRequestObserver(
      std::make_shared<uilib::ZTMemberListener<CDiagnosticsConsent>>(this, &CDiagnosticsConsent::onRequestArrived));
  return r;
}

// attach keeps no listener objects, so new ones are built here from the same object and method.
// The removal results are ignored.
ZTResult CDiagnosticsConsent::detach() {
  if (!adapter_) return ZTError::eNoError;
  adapter_->removeIndexObserver(
      std::make_shared<uilib::ZTMemberListener<CDiagnosticsConsent>>(this, &CDiagnosticsConsent::onIndexChanged));
  adapter_->removeRequestObserver(
      std::make_shared<uilib::ZTMemberListener<CDiagnosticsConsent>>(this, &CDiagnosticsConsent::onRequestArrived));
  return ZTError::eNoError;
}

ZTResult CDiagnosticsConsent::onIndexChanged(void*) {
  const ZTResult r = adapter_->initialize();
  if (r.isError()) ztLogResultAt(ZTLogLevel::eError, r, ZT_HERE);
  return r;
}

// Handles one request per notification. The prompt runs on the notifying thread, and the request
// has already left the queue while the customer is asked.
ZTResult CDiagnosticsConsent::onRequestArrived(void*) {
  int64_t timeStamp = 0;
  ZTResult r = adapter_->getNextRequest(timeStamp);
  if (r.isError()) {
    ztLogResultAt(ZTLogLevel::eError, r, ZT_HERE);
    return r;
  }
  // Only the customer's yes gathers; without a prompt the request is declined.
  const bool gather = prompt_ && prompt_();
  r = adapter_->answerRequest(timeStamp, gather);
  if (r.isError()) ztLogResultAt(ZTLogLevel::eError, r, ZT_HERE);
  return r;
}
