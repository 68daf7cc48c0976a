// The two in-process interfaces between the session UI plug-in and its customer UI object: the
// plug-in as the UI object sees it (IUICustomerHost), and the UI object as the plug-in's only
// app listener (IUICustomerAppListener), whose events arrive on the plug-in's listener workers.
#pragma once

#include <memory>

#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTResult.h"
#include "uilib/thread/IThreadContextSwitcher.h"

class CSessionUI;
class CScreenSharingUI;
class CChatUI;
class IFileTransferUI;
class IDiagnosticsServerUI;

class IUICustomerAppListener {
 public:
  virtual ~IUICustomerAppListener() = default;
  virtual ZTResult showEvent() = 0;
  virtual ZTResult closeEvent() = 0;
  virtual ZTResult resetEvent() = 0;
  virtual ZTResult screenSharingRequestEvent(bool first) = 0;
  virtual ZTResult rebootRequestEvent(bool safeMode) = 0;
  virtual ZTResult sendFileEvent() = 0;
  virtual ZTResult uiCommandEvent(const ZTContainer& command) = 0;
  virtual ZTResult bannerEvent(bool show) = 0;
};

class IUICustomerHost {
 public:
  virtual ~IUICustomerHost() = default;
  // The reset path: the feature UIs go, then the UI-closed event is set.
  virtual ZTResult resetUIOnly() = 0;
  virtual ZTResult appleQuit() = 0;
  // The UI thread's switcher, through which every feature UI posts its notifications.
  virtual ZTResult setUIThreadSwitcher(std::shared_ptr<uilib::IThreadContextSwitcher> switcher) = 0;
  virtual ZTResult screenSharingRequestResponse(bool granted) = 0;
  virtual ZTResult rebootRequestResponse(bool reboot) = 0;
  virtual std::shared_ptr<CSessionUI> getSessionUI() = 0;
  virtual std::shared_ptr<CScreenSharingUI> getScreenSharingUI() = 0;
  virtual std::shared_ptr<CChatUI> getChatUI() = 0;
  virtual std::shared_ptr<IFileTransferUI> getFileTransferUI() = 0;
  virtual std::shared_ptr<IDiagnosticsServerUI> getDiagnosticsUI() = 0;
  virtual ZTResult initAnnotation(const ZTContainer& info) = 0;
  virtual ZTResult signalInitialized() = 0;
  virtual ZTResult registerAppListener(const std::shared_ptr<IUICustomerAppListener>& listener) = 0;
  virtual ZTResult unregisterAppListener(const std::shared_ptr<IUICustomerAppListener>& listener) = 0;
};
