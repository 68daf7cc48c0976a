#include "e2esec/transport/ScalableAuth.h"

#include <algorithm>

#include "e2esec/messages/SecurityMessage.h"
#include "e2esec/transport/AuthTransport.h"
#include "e2esec/transport/ChannelSet.h"
#include "runtime/core/ZTLog.h"

namespace e2esec {
namespace {
constexpr const char16_t* saTag = u"*# e2eec";

template <typename... Args>
void saLog(int32_t level, const char16_t* format, Args... args) {
  ztLog(level, saTag, kLogCategory, format, saTag, args...);
}
}  // namespace

ScalableAuth::ScalableAuth(E2EClock clock) : clock_(std::move(clock)) {
  saLog(ZTLogLevel::eDebug, u"%s %s ->", u"ScalableAuth::ScalableAuth()");
  saLog(ZTLogLevel::eDebug, u"%s %s <-", u"ScalableAuth::ScalableAuth()");
}

ScalableAuth::~ScalableAuth() {
  saLog(ZTLogLevel::eDebug, u"%s %s ->", u"ScalableAuth::~ScalableAuth()");
  saLog(ZTLogLevel::eDebug, u"%s %s <-", u"ScalableAuth::~ScalableAuth()");
}

ZTResult ScalableAuth::init(AuthTransport* transport) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  saLog(ZTLogLevel::eDebug, u"%s %s ->", u"ScalableAuth::init()");
  if (initialised_ || !transport) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  transport_ = transport;
  lastBatchUs_ = clock_.micros();
  initialised_ = true;
  saLog(ZTLogLevel::eDebug, u"%s %s <-", u"ScalableAuth::init()");
  return ZTError::eNoError;
}

ZTResult ScalableAuth::uninit() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  transport_ = nullptr;
  initialised_ = false;
  return ZTError::eNoError;
}

ZTResult ScalableAuth::setParamsFromSecurityPolicy(const CSecPolicySpec& policy) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (!initialised_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  const std::pair<ZTResult (CSecPolicySpec::*)(int32_t&) const, int32_t*> reads[] = {
      {&CSecPolicySpec::getMaxConcurrentAuthenticatees, &maxConcurrentAuthenticatees_},
      {&CSecPolicySpec::getPersistenceMS, &broadcastPacketPersistenceMs_},
      {&CSecPolicySpec::getDeferMessageBatchIntervalMS, &rejectMessageBatchAndBroadcastIntervalMs_},
  };
  for (const auto& [read, field] : reads) {
    const ZTResult r = (policy.*read)(*field);
    if (r.isError()) return E2E_LOCATED(r);
    if (*field <= 0) return ztErrorAt(ZTError::eBadParameter, ZT_HERE);
  }
  saLog(ZTLogLevel::eDebug,
        u"%s %s - maxConcurrentAuthenticatees %u, rejectMessageBatchAndBroadcastIntervalMs %u, "
        u"broadcastPacketPersistenceMs %u",
        u"ScalableAuth::setParamsFromSecurityPolicy()", maxConcurrentAuthenticatees_,
        rejectMessageBatchAndBroadcastIntervalMs_, broadcastPacketPersistenceMs_);
  return ZTError::eNoError;
}

bool ScalableAuth::shouldIAccept(int32_t partId) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (!initialised_ || !transport_) {
    ztLog(ZTLogLevel::eError, saTag, kLogCategory, u"%s %s - Not initialized. I will not accept any authenticatees.", saTag,
          u"ScalableAuth::shouldIAccept()");
    return false;
  }
  if (transport_->connectionCount() >= static_cast<size_t>(maxConcurrentAuthenticatees_)) {
    saLog(ZTLogLevel::eInfo, u"%s %s - Rejecting authenticatee <%d>", u"ScalableAuth::shouldIAccept()", partId);
    rejectList_.push_back(partId);
    return false;
  }
  return true;
}

bool ScalableAuth::isRejected(const SecurityMessage& message, int32_t partId) {
  std::vector<int32_t> ids;
  if (message.getRejectList(ids).isError()) return false;
  return std::find(ids.begin(), ids.end(), partId) != ids.end();
}

void ScalableAuth::checkBatch() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (!initialised_) return;
  const uint64_t now = clock_.micros();
  if ((now - lastBatchUs_) / 1000 > static_cast<uint64_t>(rejectMessageBatchAndBroadcastIntervalMs_)) {
    sendBatchedRejectMessage();
    lastBatchUs_ = now;
  }
}

void ScalableAuth::sendBatchedRejectMessage() {
  if (rejectList_.empty() || !transport_) return;
  SecurityMessage message;
  ZTResult r = message.setSecMsgType(eReject);
  if (!r.isError()) r = message.setInResponseToPktId(0);
  if (!r.isError()) r = message.setRecipientPartId(0);
  if (!r.isError()) r = message.setRejectList(rejectList_);
  ztLogIfError(ZTLogLevel::eError, r, ZT_HERE);
  ZTString xml;
  message.toXML(xml);
  saLog(ZTLogLevel::eDebug, u"%s %s - Sending a batched broadcast message %s", u"ScalableAuth::_sendBatchedRejectMessage()",
        xml.c_str());
  ChannelSet* channels = transport_->getChannelSet();
  int32_t channel = 0;
  if (!channels || channels->getParticipantChannel(channel).isError()) {
    ztLog(ZTLogLevel::eError, saTag, kLogCategory, u"%s Trouble getting default Multicast channel to broadcast on.", saTag);
  } else if (channels->_broadcastToParticipants(channel, message).isError()) {
    ztLog(ZTLogLevel::eError, saTag, kLogCategory, u"%s Trouble broadcasting the batched reject message.", saTag);
  }
  rejectList_.clear();
}

int32_t ScalableAuth::maxConcurrentAuthenticatees() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return maxConcurrentAuthenticatees_;
}

std::vector<int32_t> ScalableAuth::rejectList() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return rejectList_;
}

}  // namespace e2esec
