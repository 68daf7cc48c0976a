// The base of the session UI's feature models: a notification source whose notify reaches the
// listeners on the UI thread once that thread has handed over its switcher, and on the calling
// thread before.
#pragma once

#include <memory>

#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"
#include "uilib/events/CNotificationSource.h"
#include "uilib/thread/IThreadContextSwitcher.h"

namespace customerui {

// The process's UI-thread switcher (empty until the UI thread runs, and again after it ended).
void setUIThreadSwitcher(std::shared_ptr<uilib::IThreadContextSwitcher> switcher);
std::shared_ptr<uilib::IThreadContextSwitcher> getUIThreadSwitcher();

class CFeatureNotificationSource : public uilib::CNotificationSource {
 public:
  explicit CFeatureNotificationSource(const ZTString& name) : CNotificationSource(name) {}
  ~CFeatureNotificationSource() override;

  // 2000 while suspended; with a switcher a queued delivery (2000), else fire on this thread.
  ZTResult notify();
};

// A second observer list beside a model's own.
class CChangeNotificationSource : public CFeatureNotificationSource {
 public:
  CChangeNotificationSource() : CFeatureNotificationSource(u"CChangeNotificationSource") {}
};

}  // namespace customerui
