#include "uilib/events/CNotificationSource.h"

namespace uilib {

namespace {

ZTString lockName(const ZTString& name) {
  ZTString text = name;
  text += u"::_lock";
  return text;
}

}  // namespace

CNotificationSource::CNotificationSource(const ZTString& name) : name_(name), lock_(lockName(name).c_str()) {
  listeners_.reserve(4);
}

CNotificationSource::~CNotificationSource() = default;

std::vector<std::shared_ptr<INotificationListener>>::iterator CNotificationSource::findListener(
    const INotificationListener& listener) {
  auto it = listeners_.begin();
  while (it != listeners_.end() && !listener.equals(**it)) ++it;
  return it;
}

ZTResult CNotificationSource::addListener(std::shared_ptr<INotificationListener> listener) {
  if (!listener) return ZTError::eBadParameter;
  ZTGuard<ZTMutex> guard(&lock_);
  if (findListener(*listener) != listeners_.end()) return ZTError::eExists;
  listeners_.push_back(std::move(listener));
  return ZTError::eNoError;
}

ZTResult CNotificationSource::removeListener(std::shared_ptr<INotificationListener> listener) {
  if (!listener) return ZTError::eBadParameter;
  ZTGuard<ZTMutex> guard(&lock_);
  const auto it = findListener(*listener);
  if (it == listeners_.end()) return ZTError::eNotFound;
  listeners_.erase(it);
  return ZTError::eNoError;
}

ZTResult CNotificationSource::fire() {
  ZTGuard<ZTMutex> guard(&lock_);
  ZTResult answer = ZTError::eNoError;
  if (suspended_) return answer;
  void* event = getEventObject();
  for (const auto& listener : listeners_) answer.appendResult(listener->onNotification(event), ZT_HERE);
  return answer;
}

void CNotificationSource::setSuspended(bool suspended) {
  ZTGuard<ZTMutex> guard(&lock_);
  suspended_ = suspended;
}

bool CNotificationSource::isSuspended() const {
  ZTGuard<ZTMutex> guard(&lock_);
  return suspended_;
}

bool CNotificationSource::hasListeners() const {
  ZTGuard<ZTMutex> guard(&lock_);
  return !listeners_.empty();
}

}  // namespace uilib
