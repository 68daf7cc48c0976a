// The file-transfer window over a copy of the product's resource bundle, with a stand-in of the
// file-transfer UI model that records what the window asks of it and hands over the events a
// test queues, and payload builders. No GoogleTest here: the X11 child program uses it too.
#pragma once

#include <filesystem>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "customerui/session/CFileTransferUI.h"
#include "customerui/transfer/FileTransferControls.h"
#include "customerui/transfer/FileTransferWindow.h"
#include "pal/gui/PalGuiShell.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/text/PalText.h"
#include "pal/window/PalMessageQueue.h"
#include "runtime/platform/ZTResourceLibrary.h"
#include "testsupport/TvqTempFolder.h"
#include "transfer/records/FileTransferNotification.h"
#include "uilib/dialog/CDialog.h"
#include "uilib/dialog/DialogFrameFactory.h"

namespace customerui::transfertest {

namespace ftn = FileTransferNotification;

// Stands in for the model without any transfer behind it. Calls that a test may want to check are
// appended to the public vectors; the listener and observer calls, apart from addUIListener, do
// nothing. Every ZTResult is eNoError, so the window's handling of a refusing model is not
// exercised.
class FakeFileTransferUI : public IFileTransferUI {
 public:
  struct Answer {
    int32_t value;
    int32_t cookie;
    bool operator==(const Answer&) const = default;
  };
  std::vector<std::pair<ZTString, int32_t>> targets;
  std::vector<Answer> overwrites;
  std::vector<int32_t> cancelledSends, cancelledReceives;
  std::vector<std::list<ZTString>> sent;
  std::vector<std::shared_ptr<IFileTransferUIListener>> uiListeners;
  FileTransferUIEvents queued;
  int32_t order = 0;

  // The key is twice the cookie, plus 1 for a receiving transfer, so a send and a receive with the
  // same cookie stay apart. Cookie 3 sending gives 6, cookie 2 receiving gives 5. The payload must
  // already hold its cookie and direction. Events under one key keep the order in which they were
  // queued.
  void queue(int32_t kind, const ZTContainer& payload) {
    queued[ftn::getSendCookie(payload) * 2 + (ftn::isReceiving(payload) ? 1 : 0)].push_back(
        std::make_shared<FileTransferUIEvent>(kind, payload));
  }

  ZTResult addListener(Listener) override { return ZTError::eNoError; }
  ZTResult removeListener(Listener) override { return ZTError::eNoError; }
  ZTResult initialize() override { return ZTError::eNoError; }
  ZTResult addConnectObserver(Listener) override { return ZTError::eNoError; }
  ZTResult removeConnectObserver(Listener) override { return ZTError::eNoError; }
  ZTResult addEventObserver(const std::shared_ptr<IFileTransferUIEventObserver>&) override { return ZTError::eNoError; }
  ZTResult removeEventObserver(const std::shared_ptr<IFileTransferUIEventObserver>&) override {
    return ZTError::eNoError;
  }
  // Hands over everything queued so far and empties the queue. What the caller had in its map is
  // swapped in and thrown away by the clear, so a second call without new events yields an empty
  // map.
  ZTResult takeEvents(FileTransferUIEvents& out) override {
    out.swap(queued);
    queued.clear();
    return ZTError::eNoError;
  }
  ZTResult takeLatestEvents(FileTransferUILatestEvents&) override { return ZTError::eNoError; }
  int32_t getPeerId() override { return 9; }
  int32_t getSessionIndex() override { return 0; }
  ZTResult setTargetDirectory(const ZTString& folder, int32_t cookie) override {
    targets.emplace_back(folder, cookie);
    return ZTError::eNoError;
  }
  ZTResult sendFiles(const std::list<ZTString>& files) override {
    sent.push_back(files);
    return ZTError::eNoError;
  }
  ZTResult setOverWrite(int32_t answer, int32_t cookie) override {
    overwrites.push_back(Answer{answer, cookie});
    return ZTError::eNoError;
  }
  ZTResult cancelSend(int32_t cookie) override {
    cancelledSends.push_back(cookie);
    return ZTError::eNoError;
  }
  ZTResult cancelReceive(int32_t cookie) override {
    cancelledReceives.push_back(cookie);
    return ZTError::eNoError;
  }
  // Holds a share of each listener, which therefore lives at least as long as this object or until
  // a test clears the vector. removeUIListener leaves the vector alone, so it records every
  // registration.
  ZTResult addUIListener(const std::shared_ptr<IFileTransferUIListener>& listener) override {
    uiListeners.push_back(listener);
    return ZTError::eNoError;
  }
  ZTResult removeUIListener(const std::shared_ptr<IFileTransferUIListener>&) override { return ZTError::eNoError; }
};

// Answers each question with the response given at construction and returns true; asked tells a
// test how often it was consulted.
class FakeAutomation : public IFileTransferAutomation {
 public:
  explicit FakeAutomation(FileTransferDialogResponse r) : response(r) {}
  bool getAutomationResponse(FileTransferDialogResponse& out) override {
    ++asked;
    out = response;
    return true;
  }
  FileTransferDialogResponse response;
  int asked = 0;
};

inline ZTContainer prepare(int32_t cookie, bool incoming, const char16_t* folder, bool single = false,
                           const char16_t* source = u"") {
  ZTContainer c;
  ftn::setSendCookie(c, cookie);
  ftn::setReceiving(c, incoming);
  ftn::setFolder(c, folder);
  ftn::setSingleEntry(c, single);
  ftn::setSourceFolder(c, source);
  return c;
}

// Builds a progress event. The percentage comes from sent and total: 440402 of 1048576 is 42
// percent. The number of files sent is fixed at 0.
inline ZTContainer status(int32_t cookie, bool incoming, int64_t sent, int64_t total, const char16_t* file = u"") {
  ZTContainer c;
  ftn::setSendCookie(c, cookie);
  ftn::setReceiving(c, incoming);
  ftn::setBytesSent(c, sent);
  ftn::setTotalBytes(c, total);
  ftn::setFileName(c, file);
  ftn::setNumFilesSent(c, 0);
  return c;
}

inline ZTContainer identity(int32_t cookie, bool incoming) {
  ZTContainer c;
  ftn::setSendCookie(c, cookie);
  ftn::setReceiving(c, incoming);
  return c;
}

// Extends the identity payload, which carries the cookie and direction that queue() needs for its
// key.
inline ZTContainer failure(int32_t cookie, bool incoming, int32_t type) {
  ZTContainer c = identity(cookie, incoming);
  ftn::setErrorType(c, type);
  ftn::setErrorDescription(c, u"");
  return c;
}

// Builds an offer with one entry per pair of path and folder flag, in the given order. It sets no
// direction, unlike the other builders.
inline ZTContainer offer(int32_t cookie, const std::vector<std::pair<const char16_t*, bool>>& entries) {
  ZTContainer c;
  ftn::setSendCookie(c, cookie);
  std::vector<ZTContainer> list;
  for (const auto& [path, folder] : entries) {
    ZTContainer e;
    ftn::setFullPath(e, path);
    ftn::setIsFolder(e, folder);
    list.push_back(e);
  }
  ftn::setFileEntries(c, list);
  return c;
}

// Loads a copy of the bundle (strings, dialogs, menus, bitmaps) into a folder of its own.
class BundleCopy {
 public:
  bool load() {
    // The dialogs, menus and bitmaps are looked for beside the strings file and copied under the
    // common stem "ui". The copies take an error code, so a failing one does not throw.
    const std::filesystem::path apps = std::filesystem::path(TVQ_APP_STRINGS).parent_path();
    std::error_code error;
    std::filesystem::copy_file(TVQ_APP_STRINGS, folder_.file("ui.strings"), error);
    std::filesystem::copy(apps / "res.dialogs", folder_.file("ui.dialogs"), error);
    std::filesystem::copy(apps / "res.menus", folder_.file("ui.menus"), error);
    std::filesystem::copy(apps / "res.bitmaps", folder_.file("ui.bitmaps"), error);
    if (ZTResourceLibrary::load(pal::utf8ToUtf16(strings()).c_str()).isError()) return false;
    ZTString::setInstance(ZTResourceLibrary::getModuleHandle());
    uilib::CDialog::setDialogFactory(std::make_shared<uilib::DialogFrameFactory>(ZTResourceLibrary::getModuleHandle()));
    // Set only after the module is loaded and installed, so the destructor undoes nothing that was
    // not done.
    loaded_ = true;
    return true;
  }
  // Takes the module out of the dialog factory and the string class before unloading it, so that
  // neither keeps a handle to an unloaded module. folder_ is destroyed after this body, hence
  // after the unload.
  ~BundleCopy() {
    if (!loaded_) return;
    uilib::CDialog::setDialogFactory(nullptr);
    ZTString::setInstance(nullptr);
    ZTResourceLibrary::unloadForTesting();
  }
  std::string strings() const { return folder_.file("ui.strings"); }
  const tvqtest::TempFolder& folder() const { return folder_; }

 private:
  tvqtest::TempFolder folder_;
  bool loaded_ = false;
};

// Runs until the queue is empty, so messages posted by the handlers on the way are dispatched too.
inline void pump() {
  pal::Message m;
  while (pal::peekMessage(m)) pal::dispatchMessage(m);
}

class TransferStage {
 public:
  // The bundle comes first because the window is built from its resources, and the model is
  // connected last, when the window exists. After a false return the stage can only be destroyed:
  // hwnd() and rows() rely on what is made here.
  bool open() {
    if (!bundle_.load()) return false;
    pal::setFakeShell(&shell_);
    controls_ = std::make_shared<FileTransferControls>();
    // Replaces the question dialogs, so no test waits for a user. Each question is recorded, and
    // answer is read at the moment of asking, so a test can change it between questions. The
    // lambda holds this stage's address.
    controls_->setAsk([this](int32_t templateId, const ZTString&, const ZTString& text, bool) {
      asked.emplace_back(templateId, text);
      return answer;
    });
    window_ = std::make_unique<FileTransferWindow>();
    if (!window_->createWindow(ZTResourceLibrary::getModuleHandle(), controls_)) return false;
    controls_->setFileTransferUI(adapter_);
    pump();
    return true;
  }
  // Messages left by the teardown are dispatched while the fake shell is still installed. The
  // shell pointer is then cleared before shell_ itself is destroyed, as it would dangle otherwise.
  ~TransferStage() {
    controls_.reset();
    window_.reset();
    pump();
    pal::setFakeShell(nullptr);
  }
  // The queued events into the window, as the model's notification does.
  void drain() {
    controls_->drainEvents();
    pump();
  }
  FTItemList& rows() { return controls_->listPanel().list(); }
  pal::WindowHandle hwnd() const { return window_->getHwnd(); }
  std::string strings() const { return bundle_.strings(); }

  // Declared first and so destroyed last: the resources stay loaded until the members below are
  // gone.
  BundleCopy bundle_;
  pal::FakeShell shell_;
  std::shared_ptr<FakeFileTransferUI> adapter_ = std::make_shared<FakeFileTransferUI>();
  std::shared_ptr<FileTransferControls> controls_;
  std::unique_ptr<FileTransferWindow> window_;
  std::vector<std::pair<int32_t, ZTString>> asked;
  int32_t answer = 2;
};

}  // namespace customerui::transfertest
