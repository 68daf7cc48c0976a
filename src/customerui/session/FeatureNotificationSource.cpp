#include "customerui/session/FeatureNotificationSource.h"

#include <mutex>

namespace customerui {

namespace {

std::mutex& switcherLock() {
  static std::mutex lock;
  return lock;
}

std::shared_ptr<uilib::IThreadContextSwitcher>& switcherSlot() {
  static std::shared_ptr<uilib::IThreadContextSwitcher> slot;
  return slot;
}

}  // namespace

void setUIThreadSwitcher(std::shared_ptr<uilib::IThreadContextSwitcher> switcher) {
  std::lock_guard<std::mutex> guard(switcherLock());
  switcherSlot() = std::move(switcher);
}

std::shared_ptr<uilib::IThreadContextSwitcher> getUIThreadSwitcher() {
  std::lock_guard<std::mutex> guard(switcherLock());
  return switcherSlot();
}

CFeatureNotificationSource::~CFeatureNotificationSource() {
  // A delivery still queued would fire a source that no longer exists.
  if (auto switcher = getUIThreadSwitcher()) switcher->cancel(this);
}

ZTResult CFeatureNotificationSource::notify() {
  if (isSuspended()) return ZTError::eNoError;
  if (auto switcher = getUIThreadSwitcher()) {
    switcher->post(this);
    return ZTError::eNoError;
  }
  return fire();
}

}  // namespace customerui
