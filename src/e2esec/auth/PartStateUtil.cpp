#include "e2esec/auth/PartStateUtil.h"

#include <algorithm>

#include "e2esec/E2ESecSupport.h"
#include "runtime/core/ZTLog.h"
#include "session/mcapi/IMSession.h"

namespace e2esec {

namespace {
constexpr const char16_t* kPartTag = u"*# PartStateUtil";
constexpr int32_t kStatusPresent = 0;
}  // namespace

ZTResult PartStateUtil::init(const std::shared_ptr<comm::mcapi::IMSession>& session) {
  if (!session) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  // Emptied before registering: the session reports the participants already present on its own
  // thread, and that report can come in before the registration returns. Emptied after it, the
  // report would be lost, and with it every participant that sends no status again.
  {
    std::lock_guard<std::mutex> guard(lock_);
    clearLocked();
  }
  const ZTResult r = session->registerListener(shared_from_this());
  if (r.isError()) {
    ztLog(ZTLogLevel::eError, kPartTag, kLogCategory, u"%s %s - registering the listener failed", kPartTag,
          u"PartStateUtil::init()");
    return E2E_LOCATED(r);
  }
  std::lock_guard<std::mutex> guard(lock_);
  session_ = session;
  registered_ = true;
  return ZTError::eNoError;
}

ZTResult PartStateUtil::uninit() {
  std::shared_ptr<comm::mcapi::IMSession> session;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (registered_) session = session_;
  }
  // Unregistered outside the lock: the session may be delivering an event that waits for it.
  if (session && session->unregisterListener(shared_from_this()).isError())
    ztLog(ZTLogLevel::eError, kPartTag, kLogCategory, u"%s %s - unregistering the listener failed", kPartTag,
          u"PartStateUtil::uninit()");
  std::lock_guard<std::mutex> guard(lock_);
  clearLocked();
  registered_ = false;
  session_.reset();
  return ZTError::eNoError;
}

void PartStateUtil::getSets(comm::session::IdSet& kind0, comm::session::IdSet& kind1) const {
  std::lock_guard<std::mutex> guard(lock_);
  kind0 = kind0_;
  kind1 = kind1_;
}

size_t PartStateUtil::countKind0() const {
  std::lock_guard<std::mutex> guard(lock_);
  return kind0_.size();
}

ZTResult PartStateUtil::participantStatusEvent(const std::vector<int32_t>& participantIds,
                                               const std::vector<int32_t>& statuses,
                                               const std::vector<int32_t>& flags, const std::vector<int64_t>& stamps) {
  // Lists of unequal length are read up to the shortest, never past an end.
  const size_t n = std::min({participantIds.size(), statuses.size(), flags.size(), stamps.size()});
  std::lock_guard<std::mutex> guard(lock_);
  for (size_t i = 0; i < n; ++i) applyLocked(participantIds[i], statuses[i], flags[i], stamps[i]);
  return ZTError::eNoError;
}

void PartStateUtil::applyLocked(int32_t partId, int32_t status, int32_t flag, int64_t stamp) {
  const auto known = stamps_.find(partId);
  if (known != stamps_.end() && known->second > stamp) return;
  kind0_.erase(partId);
  kind1_.erase(partId);
  stamps_[partId] = stamp;
  if (status != kStatusPresent) return;
  if (flag == 0) kind0_.insert(partId);
  else if (flag == 1) kind1_.insert(partId);
}

void PartStateUtil::clearLocked() {
  stamps_.clear();
  kind0_.clear();
  kind1_.clear();
}

}  // namespace e2esec
