#include "processes/manager/CPluginFile.h"

#include "runtime/core/ZTClock.h"

CPluginFile::CPluginFile(IPluginManager* manager, const ZTString& moduleFileName, bool singleInstance,
                         int32_t launchMode, bool asUser, const ZTString& extraParameters, int32_t index)
    : host_(std::make_unique<CIpcPluginHost>(manager, moduleFileName, launchMode, asUser, extraParameters, index)),
      moduleFileName_(moduleFileName),
      extraParameters_(extraParameters),
      launchMode_(launchMode),
      asUser_(asUser),
      singleInstance_(singleInstance),
      index_(index),
      manager_(manager),
      mutex_(u"CPluginFile::_mutex") {
  instances_.reserve(9);
}

std::shared_ptr<CPluginFile> CPluginFile::getInstance(int32_t index, bool& created) {
  created = false;
  if (index == index_) return self_.lock();
  if (index < 0 || singleInstance_) return nullptr;
  ZTGuard<ZTMutex> guard(&mutex_);
  for (const auto& instance : instances_)
    if (instance->index() == index) return instance;
  auto made = std::make_shared<CPluginFile>(manager_, moduleFileName_, singleInstance_, launchMode_, asUser_,
                                            extraParameters_, index);
  made->setSelf(made);
  instances_.push_back(made);
  created = true;
  return made;
}

ZTResult PluginLaunch::isMultiInstance() const { return file_->isSingleInstance() ? ZTStatus::eNo : ZTStatus::eYes; }

ZTResult PluginLaunch::getPlugin(int32_t index, pal::IUnknown** out) {
  bool created = false;
  const std::shared_ptr<CPluginFile> instance = file_->getInstance(index, created);
  if (!instance)
    return ztResultAt(ZTResult(ZTError::eInvalidType, u"Invalid index value (%d) for plugin (%s)", index, name_.c_str()),
                      ZT_HERE);
  if (created) return ztErrorAt(ZTError::eUnexpected, u"New instance of PluginFile not expected", ZT_HERE);
  ZTResult r = instance->getPlugin(name_, out);
  for (int32_t retry = 0; retry < kNotReadyRetries && r.getCode() == ZTError::eNotReady; ++retry) {
    ZTSleep(kNotReadyRetryMs);
    r = instance->getPlugin(name_, out);
  }
  return r;
}
