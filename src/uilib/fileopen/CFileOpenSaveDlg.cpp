#include "uilib/fileopen/CFileOpenSaveDlg.h"

#include <algorithm>
#include <chrono>

#include "pal/base/PalLastError.h"
#include "pal/base/PalTypes.h"
#include "pal/files/PalFiles.h"
#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiDialog.h"
#include "pal/gui/PalGuiListView.h"
#include "pal/gui/PalGuiStatic.h"
#include "pal/gui/PalGuiSystem.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/wait/PalWait.h"
#include "pal/window/PalMessageQueue.h"
#include "runtime/core/ZTLog.h"
#include "runtime/files/ZTShellFolders.h"
#include "uilib/dialog/CMessageDialog.h"

namespace uilib {

using namespace pal::win32;

namespace {

// The object travels in a window property: its address is never written into, nor read back
// from, a control's text.
constexpr const char16_t* kFileOpenObjectProperty = u"CFileOpenSaveDlg";
constexpr int32_t kFileNameCapacity = 2600;
constexpr uint32_t kFolderPathCapacity = 260;
constexpr int32_t kCsidlDesktop = 0x10;
constexpr const char16_t* kAllFiles = u"*.*";  // the one filter, "All"

enum class FileOpenPathState { eMissing, eFile, eFolder, eUnknown };

FileOpenPathState fileOpenPathState(const ZTString& path) {
  const uint32_t attributes = pal::getFileAttributes(std::u16string_view(path.c_str(), path.length()));
  if (attributes != pal::file::INVALID_FILE_ATTRIBUTES_)
    return (attributes & pal::file::FILE_ATTRIBUTE_DIRECTORY_) ? FileOpenPathState::eFolder : FileOpenPathState::eFile;
  const uint32_t error = pal::lastError();
  return error == ERROR_FILE_NOT_FOUND_ || error == ERROR_PATH_NOT_FOUND_ ? FileOpenPathState::eMissing
                                                                          : FileOpenPathState::eUnknown;
}

// A name that holds a "\\" stands as it is; others are taken in the folder.
ZTString namedPath(const ZTString& folder, const ZTString& name) {
  if (name.find(u"\\") >= 0) return name;
  return ZTString(pathInFolder(folder.c_str(), name.c_str()).c_str());
}

ZTString fileNameText(pal::WindowHandle window) {
  std::vector<char16_t> buffer(kFileNameCapacity + 1, u'\0');
  pal::getWindowText(window, buffer.data(), kFileNameCapacity + 1);
  return ZTString(buffer.data());
}

pal::DialogTemplate builtInFileOpenTemplate() {
  pal::DialogTemplate t;
  t.style = 0x90C80000u;  // popup, visible, caption, system menu
  t.rect = pal::Rect{100, 100, 100 + 600, 100 + 404};
  const uint32_t child = WS_CHILD_ | WS_VISIBLE_;
  const uint32_t tab = child | WS_TABSTOP_;
  using D = CFileOpenSaveDlg;
  t.items = {
      {pal::kButtonClass, D::kUpButton, tab, 0, pal::Rect{10, 8, 70, 32}, u"Up"},
      {pal::kStaticClass, D::kFolderText, child, 0, pal::Rect{80, 12, 590, 32}, u""},
      {pal::kListViewClass, D::kPlacesList, tab | pal::win32::LVS_SINGLESEL_, 0, pal::Rect{10, 40, 150, 300}, u""},
      {pal::kListViewClass, D::kItemList, tab, 0, pal::Rect{160, 40, 590, 300}, u""},
      {pal::kStaticClass, D::kFileNameLabel, child, 0, pal::Rect{10, 314, 150, 334}, u"File name:"},
      {pal::kEditClass, D::kFileNameBox, tab, 0, pal::Rect{160, 310, 590, 334}, u""},
      {pal::kStaticClass, D::kTypeLabel, child, 0, pal::Rect{10, 344, 150, 364}, u"Files of type:"},
      {pal::kEditClass, D::kTypeList, child | ES_READONLY_, 0, pal::Rect{160, 340, 590, 364}, u"All (*.*)"},
      {pal::kButtonClass, D::kAcceptButton, tab | BS_DEFPUSHBUTTON_, 0, pal::Rect{400, 372, 490, 398}, u"Open"},
      {pal::kButtonClass, D::kCancelButton, tab, 0, pal::Rect{500, 372, 590, 398}, u"Cancel"},
  };
  return t;
}

// The visible, enabled top-level windows of the calling thread but `except`, now disabled.
std::vector<pal::WindowHandle> disableOtherThreadWindows(pal::WindowHandle except) {
  std::vector<pal::WindowHandle> disabled;
  const uint32_t thread = pal::currentThreadId();
  for (pal::WindowHandle w : pal::childWindows(0)) {
    if (w == except || pal::windowThreadId(w) != thread) continue;
    if (!pal::isWindowVisible(w) || !pal::isWindowEnabled(w)) continue;
    pal::enableWindow(w, false);
    disabled.push_back(w);
  }
  return disabled;
}

}  // namespace

CFileOpenSaveDlg::~CFileOpenSaveDlg() {
  bool running = false;
  {
    std::lock_guard guard(lock_);
    running = !closed_;
  }
  if (running) {
    closeDlg();
    // A show on another thread still uses this object until it has seen the end.
    const pal::WindowHandle dialog = dialog_.load();
    if (dialog && pal::windowThreadId(dialog) != pal::currentThreadId()) {
      std::unique_lock guard(lock_);
      closedChanged_.wait_for(guard, std::chrono::milliseconds(kCloseWaitMs), [this] { return closed_; });
    }
  }
  ztLog(ZTLogLevel::eDebug, u"", u"", u"<<< %s", u"CFileOpenSaveDlg::~CFileOpenSaveDlg()");
}

ZTResult CFileOpenSaveDlg::show(pal::WindowHandle owner, const pal::ResourceModule* templateModule,
                                bool centreOnMonitor, bool multiSelect) {
  {
    std::lock_guard guard(lock_);
    if (!closed_) return ZTResultCode(ZTError::eExists);
    closed_ = false;
  }
  if (!templateModule) {
    std::lock_guard guard(lock_);
    closed_ = true;
    return ztErrorAt(ZTResultCode(ZTError::eNullPointer), ZT_HERE);
  }
  owner_ = owner;
  module_ = templateModule;
  multiSelect_ = multiSelect;
  status_ = ZTResult(ZTError::eSomeError, u"");
  centreOnMonitor_ = centreOnMonitor;
  if (owner_ && !pal::isWindow(owner_)) owner_ = pal::foregroundWindow();
  return run();
}

ZTResult CFileOpenSaveDlg::run() {
  currentFolder_ = initialFolder_;
  if (currentFolder_.empty()) {
    char16_t desktop[kFolderPathCapacity] = {};
    if (ZTShellFolders().getFolderPath(kCsidlDesktop, desktop, kFolderPathCapacity)) currentFolder_ = desktop;
  }
  status_ = ZTResultCode(ZTError::eNoError);
  chosen_.clear();
  accepted_ = false;
  ending_ = false;
  pal::DialogTemplate dialogTemplate;
  if (!pal::loadDialogTemplate(module_, kTemplate, dialogTemplate)) dialogTemplate = builtInFileOpenTemplate();
  ZTString title;
  title.fromRes(kTitleString, u"");
  dialogTemplate.title = title.c_str();
  const pal::WindowHandle dialog =
      pal::createDialogIndirectParam(dialogTemplate, owner_, &dialogProc, reinterpret_cast<intptr_t>(this));
  if (dialog) {
    const std::vector<pal::WindowHandle> disabled = disableOtherThreadWindows(dialog);
    pal::showWindow(dialog, SW_SHOW_);
    pal::setForegroundWindow(dialog);
    pal::Message message;
    bool quit = false;
    while (!ending_) {
      if (!pal::getMessage(message)) {
        quit = true;
        break;
      }
      if (!pal::isDialogMessage(dialog, message)) pal::dispatchMessage(message);
    }
    for (pal::WindowHandle w : disabled)
      if (pal::isWindow(w)) pal::enableWindow(w, true);
    {
      std::lock_guard guard(lock_);
      dialog_ = 0;
    }
    pal::removeProp(dialog, kFileOpenObjectProperty);
    pal::destroyWindow(dialog);
    if (quit) pal::postQuit(static_cast<int32_t>(message.wParam));  // the caller's loop ends too
  }
  if (!accepted_) status_ = ZTResult(ZTError::eUserCanceled, u"");
  // Once closed, a destructor waiting elsewhere may free the object: nothing of it is used after.
  const ZTResult status = status_;
  const pal::WindowHandle owner = owner_;
  {
    std::lock_guard guard(lock_);
    closed_ = true;
    closedChanged_.notify_all();
  }
  if (owner) pal::postWindowMessage(owner, 0, 0, 0);  // wakes the owner's loop
  return status;
}

int64_t CFileOpenSaveDlg::dialogProc(pal::WindowHandle dialog, uint32_t message, uint64_t wParam, int64_t lParam) {
  if (message == WM_INITDIALOG_) {
    pal::setProp(dialog, kFileOpenObjectProperty, lParam);
    reinterpret_cast<CFileOpenSaveDlg*>(lParam)->onInitDialog(dialog);
    return 0;
  }
  auto* self = reinterpret_cast<CFileOpenSaveDlg*>(pal::getProp(dialog, kFileOpenObjectProperty));
  if (!self) return 0;
  if (message == WM_NOTIFY_) return self->onNotify(lParam) ? 1 : 0;
  if (message != WM_COMMAND_) return 0;
  switch (static_cast<int32_t>(wParam & 0xFFFF)) {
    case kCancelButton:
    case static_cast<int32_t>(IDCANCEL_): self->endDialog(); return 1;
    case kAcceptButton:
    case static_cast<int32_t>(IDOK_): self->accept(); return 1;
    case kUpButton: self->enterFolder(parentFolder(self->currentFolder_.c_str())); return 1;
    default: return 0;
  }
}

bool CFileOpenSaveDlg::onNotify(int64_t lParam) {
  const auto* notice = reinterpret_cast<const pal::ListViewNotify*>(lParam);
  if (!notice) return false;
  const auto from = static_cast<int32_t>(notice->header.idFrom);
  const uint32_t code = notice->header.code;
  if (from == kPlacesList && code == pal::win32::NM_CLICK_) {
    if (notice->item >= 0 && static_cast<size_t>(notice->item) < places_.size())
      enterFolder(places_[static_cast<size_t>(notice->item)].path);
    return true;
  }
  if (from != kItemList) return false;
  if (code == pal::win32::LVN_ITEMCHANGED_ && ((notice->newState ^ notice->oldState) & pal::win32::LVIS_SELECTED_))
    onSelectionChanged();
  else if (code == pal::win32::LVN_ITEMACTIVATE_ || code == pal::win32::NM_RETURN_)
    onActivate(notice->item);
  return true;
}

// The folder changed: what was chosen and the names this object put into the box go.
void CFileOpenSaveDlg::enterFolder(const std::u16string& folder) {
  if (!isFolder(folder)) return;
  std::u16string full;
  currentFolder_ = pal::fullPathName(folder, full) ? full.c_str() : folder.c_str();
  chosen_.clear();
  accepted_ = false;
  const pal::WindowHandle dialog = dialog_.load();
  entries_ = readFolderEntries(currentFolder_.c_str(), kAllFiles, false);
  showEntries(pal::getDlgItem(dialog, kItemList), entries_);
  pal::setWindowText(pal::getDlgItem(dialog, kFolderText), currentFolder_.c_str());
  const pal::WindowHandle box = pal::getDlgItem(dialog, kFileNameBox);
  if (fileNameText(box).equals(lastText_) == ZTStatus::eYes) pal::setWindowText(box, u"");
  lastText_.clear();
}

// The selected entries' names into the box: one alone, several each in double quotes.
void CFileOpenSaveDlg::onSelectionChanged() {
  const pal::WindowHandle dialog = dialog_.load();
  const pal::WindowHandle list = pal::getDlgItem(dialog, kItemList);
  std::vector<std::u16string> names;
  for (int64_t i = pal::sendMessage(list, LVM_GETNEXTITEM_, static_cast<uint64_t>(-1), LVNI_SELECTED_);
       i >= 0 && static_cast<size_t>(i) < entries_.size();
       i = pal::sendMessage(list, LVM_GETNEXTITEM_, static_cast<uint64_t>(i), LVNI_SELECTED_))
    names.push_back(entries_[static_cast<size_t>(i)].name);
  const pal::WindowHandle box = pal::getDlgItem(dialog, kFileNameBox);
  if (names.empty()) {
    if (fileNameText(box).equals(lastText_) == ZTStatus::eYes) pal::setWindowText(box, u"");
    lastText_.clear();
    return;
  }
  std::u16string text = names.size() == 1 ? names.front() : u"";
  for (size_t i = 0; names.size() > 1 && i < names.size(); ++i) text += (i ? u" \"" : u"\"") + names[i] + u"\"";
  lastText_ = text.c_str();
  pal::setWindowText(box, text.c_str());
}

// A double click or Enter on an entry: a folder is entered, a file accepted.
void CFileOpenSaveDlg::onActivate(int32_t item) {
  if (item < 0 || static_cast<size_t>(item) >= entries_.size()) {
    accept();
    return;
  }
  const FolderEntry entry = entries_[static_cast<size_t>(item)];
  if (entry.folder)
    enterFolder(pathInFolder(currentFolder_.c_str(), entry.name));
  else
    accept();
}

void CFileOpenSaveDlg::onInitDialog(pal::WindowHandle dialog) {
  {
    std::lock_guard guard(lock_);
    dialog_ = dialog;
  }
  for (int32_t hidden : {1, 2}) pal::showWindow(pal::getDlgItem(dialog, hidden), SW_HIDE_);
  for (int32_t disabled : {1089, 1136}) pal::enableWindow(pal::getDlgItem(dialog, disabled), false);
  const pal::WindowHandle acceptButton = pal::getDlgItem(dialog, kAcceptButton);
  const uint32_t style = static_cast<uint32_t>(pal::getWindowLongPtr(acceptButton, GWL_STYLE_));
  pal::setWindowLongPtr(acceptButton, GWL_STYLE_, (style & ~BS_TYPEMASK_) | BS_DEFPUSHBUTTON_);
  if (!multiSelect_) {
    const pal::WindowHandle list = pal::getDlgItem(dialog, kItemList);
    pal::setWindowLongPtr(list, GWL_STYLE_, pal::getWindowLongPtr(list, GWL_STYLE_) | LVS_SINGLESEL_);
  }
  places_ = userPlaces();
  showPlaces(pal::getDlgItem(dialog, kPlacesList), places_);
  const std::u16string folder = currentFolder_.c_str();
  enterFolder(isFolder(folder) ? folder : std::u16string(u"C:\\"));
  centre(dialog);
}

void CFileOpenSaveDlg::centre(pal::WindowHandle dialog) {
  pal::Rect reference{0, 0, pal::getSystemMetrics(SM_CXSCREEN_), pal::getSystemMetrics(SM_CYSCREEN_)};
  // The screen stands for the owner's monitor.
  if (owner_ && !centreOnMonitor_) pal::getWindowRect(owner_, reference);
  pal::Rect own;
  pal::getWindowRect(dialog, own);
  if (reference.empty() || own.empty()) return;
  pal::setWindowPos(dialog, 0, reference.left + (reference.width() - own.width()) / 2,
                    reference.top + (reference.height() - own.height()) / 2, 0, 0,
                    SWP_NOSIZE_ | SWP_NOZORDER_ | SWP_NOACTIVATE_);
}

std::vector<ZTString> CFileOpenSaveDlg::splitNames(const ZTString& text) {
  std::vector<ZTString> names;
  if (text.find(u"\"") < 0) {
    ZTString whole = text;
    whole.trim();
    if (!whole.empty()) names.push_back(whole);
    return names;
  }
  int32_t at = 0;
  while (true) {
    const int32_t open = text.find(u"\"", at);
    if (open < 0) break;
    const int32_t close = text.find(u"\"", open + 1);
    const ZTString name = text.substr(open + 1, close < 0 ? -1 : close - open - 1);
    if (!name.empty()) names.push_back(name);
    if (close < 0) break;
    at = close + 1;
  }
  return names;
}

void CFileOpenSaveDlg::accept() {
  const pal::WindowHandle dialog = dialog_.load();
  ZTString text = fileNameText(pal::getDlgItem(dialog, kFileNameBox));
  text.trim();
  if (text.empty()) return;
  if (text.find(u"\"") < 0 && text.find(u"\\") >= 0) {
    const FileOpenPathState state = fileOpenPathState(text);
    if (state == FileOpenPathState::eFile || state == FileOpenPathState::eFolder) {
      chosen_.push_back(text);
      finish();
      return;
    }
  }
  if (acceptNames(text)) finish();
}

bool CFileOpenSaveDlg::acceptNames(const ZTString& text) {
  for (const ZTString& name : splitNames(text)) {
    if (fileOpenPathState(namedPath(currentFolder_, name)) == FileOpenPathState::eMissing) {
      ZTString caption;
      caption.fromRes(kNotFoundCaption, u"");
      const ZTString message = ZTString::formatFromResource(kNotFoundText, text.c_str());
      CMessageDialog::show(dialog_.load(), kMessageTemplate, caption, message, 0, alternativeIcon_, 3);
      chosen_.clear();
      accepted_ = false;
      return false;
    }
    const bool known = std::any_of(chosen_.begin(), chosen_.end(),
                                   [&](const ZTString& c) { return c.equals(name) == ZTStatus::eYes; });
    if (!known) chosen_.push_back(name);
  }
  return true;
}

void CFileOpenSaveDlg::finish() {
  accepted_ = true;
  endDialog();
}

void CFileOpenSaveDlg::endDialog() {
  ending_ = true;
  const pal::WindowHandle dialog = dialog_.load();
  if (dialog) pal::postWindowMessage(dialog, 0, 0, 0);  // wakes the dialog's loop
}

void CFileOpenSaveDlg::closeDlg() {
  {
    std::lock_guard guard(lock_);
    if (dialog_.load()) endDialog();
  }
  ztLog(ZTLogLevel::eDebug, u"", u"", u"<<< %s", u"CFileOpenSaveDlg::closeDlg()");
}

std::vector<ZTString> CFileOpenSaveDlg::getSelectedPaths() {
  paths_.clear();
  for (const ZTString& name : chosen_) {
    paths_.push_back(namedPath(currentFolder_, name));
    ztLog(ZTLogLevel::eDebug, u"", u"", u"Path %s", paths_.back().c_str());
  }
  return paths_;
}

}  // namespace uilib
