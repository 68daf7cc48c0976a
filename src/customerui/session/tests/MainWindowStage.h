// The main window over the product's resource bundle: a stand-in plug-in that records the
// customer's answers, the session and chat models it shows, a fake shell, and a helper that
// answers the modal question the window asks next. No GoogleTest here: the X11 child uses it.
#pragma once


#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "customerui/session/CChatUI.h"
#include "customerui/session/CSessionUI.h"
#include "customerui/session/IUICustomerHost.h"
#include "customerui/session/MainWindow.h"
#include "customerui/session/tests/ModalAnswer.h"
#include "customerui/session/tests/SessionFakes.h"
#include "customerui/transfer/FileTransferContext.h"
#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiDialog.h"
#include "pal/gui/PalGuiMenuItem.h"
#include "pal/gui/PalGuiShell.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/text/PalText.h"
#include "runtime/platform/ZTResourceLibrary.h"
#include "sessioncontrol/records/SessionRecords.h"
#include "testsupport/TvqTempFolder.h"
#include "uilib/dialog/CDialog.h"
#include "uilib/dialog/DialogFrameFactory.h"

namespace customerui::test {

class RecordingHost : public IUICustomerHost {
 public:
  std::vector<bool> screenSharingAnswers, rebootAnswers;
  std::atomic<int> resets{0};
  ZTResult resetUIOnly() override {
    ++resets;
    return ZTError::eNoError;
  }
  ZTResult appleQuit() override { return ZTError::eNoError; }
  ZTResult setUIThreadSwitcher(std::shared_ptr<uilib::IThreadContextSwitcher>) override { return ZTError::eNoError; }
  ZTResult screenSharingRequestResponse(bool granted) override {
    screenSharingAnswers.push_back(granted);
    return ZTError::eNoError;
  }
  ZTResult rebootRequestResponse(bool reboot) override {
    rebootAnswers.push_back(reboot);
    return ZTError::eNoError;
  }
  std::shared_ptr<CSessionUI> getSessionUI() override { return nullptr; }
  std::shared_ptr<CScreenSharingUI> getScreenSharingUI() override { return nullptr; }
  std::shared_ptr<CChatUI> getChatUI() override { return nullptr; }
  std::shared_ptr<IFileTransferUI> getFileTransferUI() override { return nullptr; }
  std::shared_ptr<IDiagnosticsServerUI> getDiagnosticsUI() override { return nullptr; }
  ZTResult initAnnotation(const ZTContainer&) override { return ZTError::eNoError; }
  ZTResult signalInitialized() override { return ZTError::eNoError; }
  ZTResult registerAppListener(const std::shared_ptr<IUICustomerAppListener>&) override { return ZTError::eNoError; }
  ZTResult unregisterAppListener(const std::shared_ptr<IUICustomerAppListener>&) override { return ZTError::eNoError; }
};

inline ZTContainer chatMessage(int32_t author, const char16_t* text) {
  ZTContainer c;
  c.setInt32(u"Author", author);
  c.setString(u"Content", text);
  return c;
}

// The window and its models, set up over a copy of the bundle (no GoogleTest: the X11 child
// program uses it too).
class MainWindowStage {
 public:
  bool open(int32_t x = 100, int32_t y = 100) {
    // A copy of the bundle in a folder of the stage's own (the golden check writes beside it).
    std::error_code error;
    std::filesystem::copy_file(TVQ_APP_STRINGS, folder_.file("ui.strings"), error);
    std::filesystem::copy(std::filesystem::path(TVQ_APP_STRINGS).parent_path() / "res.dialogs",
                          folder_.file("ui.dialogs"), error);
    std::filesystem::copy(std::filesystem::path(TVQ_APP_STRINGS).parent_path() / "res.bitmaps",
                          folder_.file("ui.bitmaps"), error);
    if (ZTResourceLibrary::load(pal::utf8ToUtf16(strings()).c_str()).isError()) return false;
    ZTString::setInstance(ZTResourceLibrary::getModuleHandle());
    uilib::CDialog::setDialogFactory(std::make_shared<uilib::DialogFrameFactory>(ZTResourceLibrary::getModuleHandle()));
    pal::setFakeShell(&shell_);
    chat_ = std::make_shared<CChatUI>(&sink_, [](const ZTString&, int32_t, std::shared_ptr<IPlugin>&) {
      return ZTResult(ZTError::eNotFound);
    });
    window_ = std::make_unique<MainWindow>(&host_, nullptr);
    if (!window_->createWindow(ZTResourceLibrary::getModuleHandle(), x, y, MainWindow::preferredWidth(),
                               window_->frameBordersHeight() + 97))
      return false;
    window_->setSession(session_);
    window_->setChat(chat_);
    window_->setOwnerContext(&ownerContext_);
    pump();
    return true;
  }
  void close() {
    window_.reset();
    pump();
    pal::setFakeShell(nullptr);
    uilib::CDialog::setDialogFactory(nullptr);
    ZTString::setInstance(nullptr);
    ZTResourceLibrary::unloadForTesting();
  }
  static void pump() {
    pal::Message m;
    while (pal::peekMessage(m)) pal::dispatchMessage(m);
  }
  std::string strings() const { return folder_.file("ui.strings"); }
  pal::WindowHandle hwnd() const { return window_->getHwnd(); }
  pal::WindowHandle child(int32_t id) const { return pal::getDlgItem(hwnd(), id); }
  // The customer's own session; an unattended one when `unattended`.
  void attended(bool unattended = false) {
    ZTContainer local;
    local.setString(u"Name", u"Carla");
    UIParticipantInfo::setParticipantId(local, 5);
    ZTContainer info;
    UIParticipantInfo::setAmid(info, 12345);
    UIParticipantInfo::setLocalParticipant(info, local);
    UIParticipantInfo::setUnattended(info, unattended);
    session_->setSessionInfo(info);
  }
  void expertJoins() {
    ZTContainer expert;
    UIParticipantInfo::setParticipantId(expert, 9);
    UIParticipantInfo::setFirstName(expert, u"Ann");
    UIParticipantInfo::setLastName(expert, u"Berg");
    session_->setExpertId(9);
    session_->setExpertJoined(expert);
  }
  // Holds the spinner on `frame`, so that a picture of the window does not depend on how many
  // ticks came: its timer stops (a tick already queued still arrives) and the ticks up to that
  // frame are given by hand.
  void holdSpinner(int32_t frame) {
    uilib::SpinningProgress& spinner = window_->spinner();
    spinner.setRunning(false);
    pump();
    for (int i = 0; i < 12 && spinner.currentFrame() != frame; ++i)
      pal::sendMessage(spinner.timerWindow(), pal::win32::WM_TIMER_, uilib::SpinningProgress::kTimerId, 0);
    pump();
  }
  pal::Rect rect() const {
    pal::Rect r;
    pal::getWindowRect(hwnd(), r);
    return r;
  }

  tvqtest::TempFolder folder_;
  pal::FakeShell shell_;
  RecordingSink sink_;
  RecordingHost host_;
  std::shared_ptr<CSessionUI> session_ = std::make_shared<CSessionUI>(&sink_);
  std::shared_ptr<CChatUI> chat_;
  FileTransferContext ownerContext_;
  std::unique_ptr<MainWindow> window_;
};

}  // namespace customerui::test
