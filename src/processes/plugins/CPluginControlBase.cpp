#include "processes/plugins/CPluginControlBase.h"

#include "processes/plugins/CPluginApplication.h"

namespace {
std::shared_ptr<ZTDynamicThreadPool> applicationExecutor(std::shared_ptr<ZTDynamicThreadPool> given) {
  if (given) return given;
  CPluginApplication* application = CPluginApplication::instance();
  return application ? application->getExecutor() : nullptr;
}
}  // namespace

CPluginControlBase::CPluginControlBase(std::shared_ptr<ZTDynamicThreadPool> executor)
    : mutex_(u"CPluginControlBase"),
      listenersManager_(ZTString(u"CPluginControlBase::_listenersManager"), applicationExecutor(std::move(executor))) {}

const char16_t* CPluginControlBase::statusName(int32_t status) {
  switch (status) {
    case PluginStatus::ePS_Stopped:
      return u"ePS_Stopped";
    case PluginStatus::ePS_Started:
      return u"ePS_Started";
    case PluginStatus::ePS_Failed:
      return u"ePS_Failed";
    default:
      return u"";
  }
}

ZTResult CPluginControlBase::getStatus(int32_t& status) {
  ZTGuard<ZTMutex> guard(&mutex_);
  status = status_;
  return ZTError::eNoError;
}

ZTResult CPluginControlBase::setStatus(int32_t status) {
  ZTGuard<ZTMutex> guard(&mutex_);
  if (status == status_) return ZTError::eNoError;
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s(%s)", u"CPluginControlBase::setStatus()", statusName(status));
  status_ = status;
  listenersManager_.notify(&IPluginStatusChangeListener::statusChangeEvent, status);
  return ZTError::eNoError;
}

ZTResult CPluginControlBase::registerStatusChangeListener(const std::shared_ptr<IPluginStatusChangeListener>& listener) {
  ZTGuard<ZTMutex> guard(&mutex_);
  const ZTResult r = listenersManager_.registerListener(listener);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult CPluginControlBase::unregisterStatusChangeListener(
    const std::shared_ptr<IPluginStatusChangeListener>& listener) {
  ZTGuard<ZTMutex> guard(&mutex_);
  const ZTResult r = listenersManager_.removeListener(listener);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}
