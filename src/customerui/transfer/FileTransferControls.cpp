/*
 * Links the transfer model and the window in both directions: queued events are drained into list
 * rows, and the customer's decisions go back through the adapter as send, cancel, folder and
 * overwrite calls. The model's two questions travel as posted messages and are answered by the
 * matching handlers once the window dispatches them. The send, single-cancel and overwrite
 * questions try the automation agent first and open a dialog only when it gives no answer. create
 * comes before the first drain, because rows are added with window_, and without an adapter
 * requests to the model are dropped.
 */
#include "customerui/transfer/FileTransferControls.h"

#include <new>

#include "customerui/transfer/FTIncomingWindow.h"
#include "pal/base/PalLastError.h"
#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiDialog.h"
#include "pal/gui/PalGuiMenu.h"
#include "pal/gui/PalGuiMenuResource.h"
#include "pal/gui/PalGuiPopupMenu.h"
#include "pal/gui/PalGuiWindow.h"
#include "runtime/core/ZTLog.h"
#include "runtime/files/ZTShellFolders.h"
#include "transfer/records/FileTransferNotification.h"
#include "uilib/dialog/CMessageDialog.h"
#include "uilib/draw/DrawingHelpers.h"

namespace {

using namespace pal::win32;
namespace ftn = FileTransferNotification;
namespace kind = FileTransferUIEventKind;

constexpr int32_t kYesToAll = 4;  // the overwrite dialog's third button
constexpr const char16_t* kNotInitialized = u"%s - File transfer UI object not initialized";

ZTString loaded(uint32_t id) {
  ZTString text;
  text.fromRes(id, u"");
  return text;
}

// Calls the adapter's initialize once the session's FILETRANSFER plug-in is connected.
class ConnectInitializer : public uilib::INotificationListener {
 public:
  // Held weakly, so that an observer registered with the adapter does not itself keep the adapter
  // alive. Once the adapter is gone the notification returns eNotInitialized.
  explicit ConnectInitializer(std::weak_ptr<IFileTransferUI> adapter) : adapter_(std::move(adapter)) {}
  ZTResult onNotification(void*) override {
    const auto adapter = adapter_.lock();
    return adapter ? adapter->initialize() : ZTResult(ZTError::eNotInitialized);
  }
  // Equality is identity: two initializers for the same adapter still differ, which is why
  // connect_ keeps the registered instance for its removal.
  bool equals(const INotificationListener& other) const override { return &other == this; }

 private:
  std::weak_ptr<IFileTransferUI> adapter_;
};

}  // namespace

FileTransferControls::FileTransferControls() {
  // The default asker shows the library's message dialog; setAsk replaces it.
  ask_ = [](int32_t templateId, const ZTString& title, const ZTString& text, bool custom) {
    return uilib::showMessageEx(0, templateId, title, text, 1, custom, 5);
  };
}

FileTransferControls::~FileTransferControls() {
  // drain_ was built from a plain this pointer, so it has to be unregistered before this object
  // goes. attached_ is set only at the end of setFileTransferUI, so a setup that stopped for lack
  // of memory has nothing to take back here.
  if (adapter_ && attached_) {
    adapter_->removeListener(drain_);
    adapter_->removeConnectObserver(connect_);
  }
  adapter_.reset();
  incoming_.clear();
}

bool FileTransferControls::create(uilib::ModuleInstance module, pal::WindowHandle window, const pal::Rect& area) {
  if (!module || !window) return false;
  module_ = module;
  window_ = window;
  area_ = area;
  // The bar is cut from the bottom and the rows end where it starts. With the bar's 25 pixels, an
  // area from top 0 to bottom 200 gives rows 0 to 175 and a bar 175 to 200. setArea repeats this
  // split, so both must change together.
  const pal::Rect bar{area.left, area.bottom - FTStatusPanel::kHeight, area.right, area.bottom};
  const pal::Rect rows{area.left, area.top, area.right, area.bottom - FTStatusPanel::kHeight};
  if (!status_.create(module, window, bar) || !list_.create(module, window, rows)) return false;
  // The bar asks the list for its state through these callbacks instead of keeping a copy. list_
  // is declared before status_ and so destroyed after it, which keeps the list valid for as long
  // as the bar exists.
  status_.setEnableQueries([this] { return list_.list().hasUnfinished(); }, [this] { return list_.list().hasFinished(); });
  showPanels(true);
  setArea(area);
  return true;
}

void FileTransferControls::setArea(const pal::Rect& area) {
  area_ = area;
  status_.setBounds(pal::Rect{area.left, area.bottom - FTStatusPanel::kHeight, area.right, area.bottom});
  list_.setBounds(pal::Rect{area.left, area.top, area.right, area.bottom - FTStatusPanel::kHeight});
}

// This object must already be owned by a shared_ptr, since shared_from_this throws otherwise. A
// null adapter is stored and nothing is registered. A registration that returns an error is logged
// and the remaining ones are still tried.
void FileTransferControls::setFileTransferUI(std::shared_ptr<IFileTransferUI> adapter) {
  adapter_ = std::move(adapter);
  if (!adapter_) return;
  drain_.reset(new (std::nothrow) uilib::ZTMemberListener<FileTransferControls>(this, &FileTransferControls::drainEvents));
  connect_.reset(new (std::nothrow) ConnectInitializer(adapter_));
  if (!drain_ || !connect_) {
    ztLogResultAt(ZTLogLevel::eError, ztErrorAt(ZTError::eNoMemory, ZT_HERE), ZT_HERE);
    return;
  }
  ZTResult r = adapter_->addListener(drain_);
  if (r.isError()) ztLogResultAt(ZTLogLevel::eError, r, ZT_HERE);
  r = adapter_->addConnectObserver(connect_);
  if (r.isError()) ztLogResultAt(ZTLogLevel::eError, r, ZT_HERE);
  r = adapter_->addUIListener(shared_from_this());
  if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
  attached_ = true;
}

// ---- the model's events ----

ZTResult FileTransferControls::drainEvents(void*) {
  if (!adapter_) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, kNotInitialized, u"FileTransferControls::drainEvents()");
    return ZTError::eNotInitialized;
  }
  FileTransferUIEvents events;
  adapter_->takeEvents(events);
  FTItemList& rows = list_.list();
  // Events come grouped by cookie and each group is replayed in its own order, so a prepare queued
  // ahead of its status events creates the row they update. The key itself is not used: each
  // event's payload is what the list gets to find the row.
  for (const auto& [cookie, list] : events) {
    for (const FileTransferUIEventPtr& event : list) {
      switch (event->getKind()) {
        case kind::ePrepare:
          rows.addRow(event->getInitInfo(), window_, this);
          break;
        case kind::eStatus:
          rows.updateRow(event->getStatusInfo());
          break;
        case kind::eDone:
          rows.rowDone(event->getIdentityInfo());
          // An ended transfer changes the answers of hasUnfinished and hasFinished, so the bar is
          // repainted here and in the other closing cases; plain progress skips it.
          status_.repaint();
          break;
        case kind::eCanceled:
          rows.rowCanceled(event->getIdentityInfo());
          status_.repaint();
          break;
        case kind::eAborted:
        case kind::eError:
          rows.rowFailed(event->getErrorInfo());
          status_.repaint();
          break;
        case kind::eReset:
          // A reset empties the whole list, not just the rows of this cookie. Events left in this
          // drain are then applied to the emptied list.
          list_.clear();
          layout();
          break;
        default:
          ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - Invalid File Transfer status (%d)",
                u"FileTransferControls::drainEvents()", event->getKind());
          break;
      }
    }
  }
  return ZTError::eNoError;
}

ZTResult FileTransferControls::requestTargetDirectoryEvent(const ZTContainer& info) {
  if (window_ && pal::isWindow(window_)) {
    // The message is handled after this call has returned, so it carries a heap copy rather than
    // the caller's payload. A successful post hands the copy over to the message; only a failed
    // one deletes it here. The handler has to cast wParam back to exactly this type.
    auto* copy = new (std::nothrow) CFileTransferSetDirectoryInfo(info);
    if (copy && !pal::postWindowMessage(window_, kTargetDirectoryRequest, reinterpret_cast<uint64_t>(copy),
                                        reinterpret_cast<int64_t>(this)))
      delete copy;
  }
  return ZTError::eNoError;
}

ZTResult FileTransferControls::preExistingFileEvent(const ZTContainer& info) {
  if (window_ && pal::isWindow(window_)) {
    // Same ownership handover as in requestTargetDirectoryEvent, but with another payload type, so
    // the two messages' handlers are not interchangeable.
    auto* copy = new (std::nothrow) CFileTransferExistsInfo(info);
    if (copy && !pal::postWindowMessage(window_, kExistingFileQuestion, reinterpret_cast<uint64_t>(copy),
                                        reinterpret_cast<int64_t>(this)))
      delete copy;
  }
  return ZTError::eNoError;
}

// ---- menu and sending ----

int32_t FileTransferControls::showMenu(pal::WindowHandle owner, int32_t x, int32_t y) {
  const pal::MenuHandle menu = pal::loadMenuResource(module_ ? module_ : ZTString::getInstance(), kMenu);
  // The popup belongs to the loaded menu and is destroyed with it, so only the outer handle is
  // released, and not before tracking has ended.
  const pal::MenuHandle popup = menu ? pal::getSubMenu(menu, 0) : 0;
  if (!popup) {
    ztLogResultAt(ZTLogLevel::eWarning,
                  ztResultFromWin32(u"FileTransferControls::showMenu()", static_cast<int32_t>(pal::lastError())),
                  ZT_HERE);
    if (menu) pal::destroyMenu(menu);
    return 0;
  }
  onMenuInit(popup);
  // TPM_RETURNCMD makes the call return the chosen id instead of sending WM_COMMAND, so the caller
  // has to act on the result.
  const int32_t chosen = pal::trackPopupMenuEx(popup, TPM_RIGHTALIGN_ | TPM_RETURNCMD_, x, y, owner, nullptr);
  pal::destroyMenu(menu);
  return chosen;
}

bool FileTransferControls::onMenuInit(pal::MenuHandle menu) {
  // The first item's id tells whether the menu is ours: 7000 to 7002 passes, anything else is left
  // untouched. A Win32 result of -1, for a submenu or a missing item, is 4294967295 as unsigned
  // and fails the upper bound.
  const uint32_t first = pal::getMenuItemID(menu, 0);
  if (first < static_cast<uint32_t>(kMenu) || first > static_cast<uint32_t>(kSendItem)) return false;
  pal::enableMenuItem(menu, kShowWindowItem, MF_BYCOMMAND_ | MF_ENABLED_);
  pal::enableMenuItem(menu, kSendItem, MF_BYCOMMAND_ | MF_ENABLED_);
  return true;
}

bool FileTransferControls::onMenuCommand(int32_t id, pal::WindowHandle window) {
  if (id == kShowWindowItem) {
    // The window has to act on this command itself; passing it back into onMenuCommand would only
    // post it again.
    pal::postWindowMessage(window, WM_COMMAND_, kShowWindowItem, 0);
    return true;
  }
  if (id == kSendItem) {
    showOpenFileDialog();
    return true;
  }
  return false;
}

bool FileTransferControls::automationAnswer(FileTransferDialogResponse& out, const char16_t* logged) {
  // True means only that the agent replied. Single fields may still be -1, so callers compare with
  // the values they accept and let the rest fall to their default.
  if (!automation_ || !automation_->getAutomationResponse(out)) return false;
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s", logged);
  return true;
}

void FileTransferControls::showOpenFileDialog() {
  openFileDialog_.setInitialFolder(lastSendFolder_);
  FileTransferDialogResponse answer;
  // Only the fact of an answer counts here, none of its fields is read. The dialog is then skipped
  // and the paths openFileDialog_ already holds are sent.
  if (!automationAnswer(answer, u"FileTransferControls::showOpenFileDialog: Retrieved QBN Configuration for TVQ Customer")) {
    if (customStyle_) {
      openFileDialog_.setAlternativeIcon(true);
      list_.list().setCustomStyle(true);
    }
    const ZTResult r = openFileDialog_.show(pal::foregroundWindow(), module_ ? module_ : ZTString::getInstance(), true, true);
    const int32_t code = r.getCode();
    // These two results end the request quietly; other errors are logged.
    if (code == ZTError::eExists || code == ZTError::eUserCanceled) return;
    if (r.isError()) {
      ztLogResultAt(ZTLogLevel::eError, r, ZT_HERE);
      return;
    }
  }
  std::list<ZTString> files;
  for (const ZTString& path : openFileDialog_.getSelectedPaths()) files.push_back(path);
  if (files.empty()) return;
  sendFiles(files);
  if (!openFileDialog_.currentFolder().empty()) lastSendFolder_ = openFileDialog_.currentFolder();
}

void FileTransferControls::sendFiles(const std::list<ZTString>& files) {
  if (!adapter_) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, kNotInitialized, u"FileTransferControls::sendFiles()");
    return;
  }
  const ZTResult r = adapter_->sendFiles(files);
  if (r.isError()) ztLogResultAt(ZTLogLevel::eError, r, ZT_HERE);
}

void FileTransferControls::setTargetDirectory(const ZTString& folder, int32_t sendCookie) {
  // Stored before the adapter is checked, so the folder becomes the default for the next offer
  // even if this call fails.
  lastSaveFolder_ = folder;
  if (!adapter_) return;
  const ZTResult r = adapter_->setTargetDirectory(folder, sendCookie);
  if (r.isError()) ztLogResultAt(ZTLogLevel::eError, r, ZT_HERE);
}

// ---- questions ----

int32_t FileTransferControls::ask(int32_t templateId, uint32_t title, const ZTString& text) {
  // Title id 0 gives an empty title. Without an asker the result is IDCANCEL, which callers treat
  // as a refusal because they test only for the affirmative buttons.
  return ask_ ? ask_(templateId, title ? loaded(title) : ZTString(u""), text, customStyle_) : IDCANCEL_;
}

void FileTransferControls::cancelSend(int32_t cookie) {
  if (!adapter_) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, kNotInitialized, u"FileTransferControls::cancelSend()");
    return;
  }
  const ZTResult r = adapter_->cancelSend(cookie);
  if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
}

void FileTransferControls::cancelReceive(int32_t cookie) {
  if (!adapter_) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, kNotInitialized, u"FileTransferControls::cancelReceive()");
    return;
  }
  const ZTResult r = adapter_->cancelReceive(cookie);
  if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
}

void FileTransferControls::handleCancelRequest(int32_t sendCookie, bool incoming) {
  if (!window_ || !pal::isWindow(window_)) return;
  FTItemList& rows = list_.list();
  const bool finished = rows.isFinished(sendCookie, incoming);
  FileTransferDialogResponse answer;
  bool confirmed = false;
  if (automationAnswer(answer, u"FileTransferControls::handleCancelRequest(): Retrieved QBN Configuration for TVQ")) {
    // Anything but QBN_YES, including -1, leaves a running transfer alone, and no dialog follows.
    confirmed = answer.cancelResponse == FileTransferDialogResponse::QBN_YES;
  } else if (!finished) {
    confirmed = ask(kCancelTemplate, 36027, loaded(36812)) == IDYES_;
  }
  // A finished row goes without a question, whatever the answer.
  if (!finished && !confirmed) return;
  // Cookie and direction together identify the row, and the direction also picks which adapter
  // call cancels it.
  rows.cancelOrRemove([this, incoming](int32_t cookie) { incoming ? cancelReceive(cookie) : cancelSend(cookie); },
                      sendCookie, incoming);
  layout();
}

void FileTransferControls::cancelAll(bool confirmed) {
  // The first callback cancels sends, the second receives. Both have the same signature, so
  // swapping them would still compile and cancel the wrong direction. The question is passed as a
  // callable, so its dialog opens only if the list invokes it.
  list_.list().cancelAll([this](int32_t cookie) { cancelSend(cookie); }, [this](int32_t cookie) { cancelReceive(cookie); },
                         confirmed, [this] { return ask(kCancelTemplate, 36027, loaded(36813)) == IDYES_; });
  layout();
}

void FileTransferControls::preExistingFileEventHandler(const ZTContainer& info) {
  ZTString question;
  // The resource text is the format string and the file name only an argument, so percent signs in
  // a name are not interpreted.
  question.format(loaded(37924).c_str(), ftn::getExistingFileName(info).c_str());
  // The adapter's codes differ from both sources and must be mapped. The agent's YES (0) becomes
  // 2, its YESTOALL (1) becomes 3, and its NO (2) leaves 1. From the dialog, IDYES becomes 2 and
  // the third button (4) becomes 3; closing it leaves 1.
  int32_t answer = 1;
  FileTransferDialogResponse automated;
  if (automationAnswer(automated,
                       u"FileTransferControls::preExistingFileEventHandler(): Retrieved QBN Configuration for TVQ")) {
    if (automated.overwriteResponse == FileTransferDialogResponse::FT_OVERWRITE_YES) answer = 2;
    if (automated.overwriteResponse == FileTransferDialogResponse::FT_OVERWRITE_YESTOALL) answer = 3;
  } else {
    const int32_t result = ask(kOverwriteTemplate, 0, question);
    if (result == IDYES_) answer = 2;
    if (result == kYesToAll) answer = 3;
  }
  if (!adapter_) return;
  const ZTResult r = adapter_->setOverWrite(answer, ftn::getSendCookie(info));
  if (r.isError()) ztLogResultAt(ZTLogLevel::eError, r, ZT_HERE);
}

ZTString FileTransferControls::defaultSaveFolder() const {
  // The folder chosen last wins; otherwise a shell folder is looked up, and a failed lookup gives
  // an empty string.
  if (!lastSaveFolder_.empty()) return lastSaveFolder_;
  char16_t buffer[1024] = {};
  ZTShellFolders folders;
  return folders.getFolderPath(5, buffer, 1024) ? ZTString(buffer) : ZTString(u"");
}

void FileTransferControls::requestTargetDirectoryEventHandler(const ZTContainer& info) {
  if (!adapter_ || !window_ || !pal::isWindow(window_)) return;
  auto window = std::make_shared<FTIncomingWindow>();
  window->setAutomation(automation_);
  if (customStyle_) list_.list().setCustomStyle(true);
  if (!window->createWindow(module_, window_, customStyle_)) {
    ztLogResultAt(ZTLogLevel::eError,
                  ztResultFromWin32(u"FileTransferControls::requestTargetDirectoryEventHandler()",
                                    static_cast<int32_t>(pal::lastError())),
                  ZT_HERE);
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr,
          u"FileTransferControls::requestTargetDirectoryEventHandler: pIWPtr->create failed.");
    return;
  }
  // Listed after successful creation but before display, so that closeIncomingWindows can reach
  // the window while its modal loop runs.
  incoming_.push_back(window);
  // The local reference keeps the window while its modal loop runs, also after it left the list.
  window->display(this, info, defaultSaveFolder());
}

void FileTransferControls::removeIncomingWindow(const FTIncomingWindow* window) {
  incoming_.remove_if([window](const std::shared_ptr<FTIncomingWindow>& w) { return w.get() == window; });
}

void FileTransferControls::closeIncomingWindows() {
  // Posted rather than sent: a close handled at once could call removeIncomingWindow and change
  // the list during this iteration.
  for (const auto& window : incoming_)
    if (window->getHwnd()) pal::postWindowMessage(window->getHwnd(), WM_CLOSE_, 0, 0);
}

void FileTransferControls::removeFinished() {
  list_.list().removeFinished();
  layout();
}

void FileTransferControls::layout() {
  list_.layout();
  list_.repaint();
  status_.repaint();
}

void FileTransferControls::showPanels(bool show) {
  pal::showWindow(list_.getHwnd(), show ? SW_SHOW_ : SW_HIDE_);
  pal::showWindow(status_.getHwnd(), show ? SW_SHOW_ : SW_HIDE_);
}
