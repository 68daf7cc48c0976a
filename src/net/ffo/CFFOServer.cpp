/*
 * Holds one server's addresses, its enabled flag and the cookie it was first seen with, and passes
 * changes on to its group. Methods copy the group pointer under the lock and call the group after
 * releasing it, with the copy keeping the group alive. attach sets that link, and revoked or
 * destruction ends it.
 */
#include "net/ffo/CFFOServer.h"

#include "net/core/DOdivLists.h"
#include "net/ffo/CFFOGroup.h"
#include "runtime/core/ZTLog.h"

namespace comm::dodiv {

CFFOServer::CFFOServer(std::vector<ZTString> isps, std::vector<ZTString> ips, std::vector<int32_t> ports, bool enabled,
                       std::shared_ptr<IFFOServerListener> listener)
    : enabled_(enabled),
      listener_(std::move(listener)),
      isps_(std::move(isps)),
      ips_(std::move(ips)),
      ports_(std::move(ports)),
      ispText_(joinStrings(isps_)),
      ipText_(joinStrings(ips_)) {}

CFFOServer::~CFFOServer() {
  const std::shared_ptr<CFFOGroup> group = this->group();
  if (group) group->removeServer(this);
}

ZTResult CFFOServer::setEnabled(bool enabled) {
  std::shared_ptr<CFFOGroup> group;
  {
    ZTGuard<ZTCriticalSection> guard(&lock_);
    enabled_ = enabled;
    group = group_;
  }
  // The flag is stored first, so a group that reads isEnabled during this call sees the new value.
  if (group) group->serverEnabledChanged(this, enabled);
  return ZTError::eNoError;
}

// Gives 0 outside a group, 1 when disabled, 2 when enabled but not active and 3 when active.
int32_t CFFOServer::getState() {
  const std::shared_ptr<CFFOGroup> group = this->group();
  if (!group || !group->hasServer(this)) return 0;
  if (!isEnabled()) return 1;
  return group->isActive(this) ? 3 : 2;
}

bool CFFOServer::acceptCookie(int32_t cookie) {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  // A separate flag is needed because 0 can be a real cookie. After 7 is stored, 7 is accepted and
  // 9 refused, and 7 stays.
  if (!cookieSet_) {
    cookieSet_ = true;
    cookie_ = cookie;
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"Setting cookie for active server: cookie=%d, ips=%s, isps=%s", cookie,
          ipText_.c_str(), ispText_.c_str());
    return true;
  }
  if (cookie == cookie_) return true;
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"Cookie for active server differs: old=%d, new=%d, ips=%s, isps=%s",
        cookie_, cookie, ipText_.c_str(), ispText_.c_str());
  return false;
}

void CFFOServer::revoked(int32_t reason) {
  if (listener_) listener_->onRevoked(reason);
  // Declared before the guard, so it is destroyed after it; a last reference would otherwise
  // destroy the group under this lock.
  std::shared_ptr<CFFOGroup> dropped;
  ZTGuard<ZTCriticalSection> guard(&lock_);
  dropped.swap(group_);  // released after the lock
}

void CFFOServer::attach(const std::shared_ptr<CFFOGroup>& group) {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  group_ = group;
}

std::shared_ptr<CFFOGroup> CFFOServer::group() {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  return group_;
}

bool CFFOServer::isEnabled() {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  return enabled_;
}

}  // namespace comm::dodiv
