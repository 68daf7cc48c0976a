#include "uilib/dialog/CDialog.h"

#include <algorithm>
#include <vector>

#include "pal/base/PalLastError.h"
#include "pal/gui/PalGuiClassStyle.h"
#include "pal/gui/PalGuiDialog.h"
#include "pal/gui/PalGuiIcon.h"
#include "pal/gui/PalGuiStatic.h"
#include "pal/wait/PalHandle.h"
#include "pal/wait/PalWait.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTResultCodes.h"
#include "runtime/desktop/ZTWin32Utils.h"
#include "runtime/platform/ZTResourceLibrary.h"
#include "runtime/sync/ZTMutex.h"
#include "runtime/sync/ZTTimeout.h"
#include "uilib/dialog/CWinDialog.h"

namespace uilib {

using namespace pal::win32;

namespace {

struct DialogRegistry {
  ZTMutex mutex{u"CDialog::_registry"};
  std::vector<CDialog*> dialogs;
};

DialogRegistry& registry() {
  static auto* r = new DialogRegistry;
  return *r;
}

std::shared_ptr<IDialogFactory>& factoryRef() {
  static auto* f = new std::shared_ptr<IDialogFactory>;
  return *f;
}

// Holds the registry mutex; a failing lock or unlock is not reported further.
class RegistryLock {
 public:
  RegistryLock() { (void)registry().mutex.lock(); }
  ~RegistryLock() { (void)registry().mutex.unlock(); }
  RegistryLock(const RegistryLock&) = delete;
  RegistryLock& operator=(const RegistryLock&) = delete;
};

bool registered(CDialog* dialog) {
  const auto& all = registry().dialogs;
  return std::find(all.begin(), all.end(), dialog) != all.end();
}

bool onThisThread(pal::WindowHandle window) {
  return window && pal::isWindow(window) && pal::windowThreadId(window) == pal::currentThreadId();
}

pal::IconHandle iconFor(int32_t type, bool alternate, bool withFactory) {
  const pal::ResourceModule* module = ZTResourceLibrary::getModuleHandle();
  if (type == 1) return pal::loadIconResource(module, alternate ? 103 : 101, 0, 0, 0);
  struct Row {
    int32_t type, resource, system;
  };
  static constexpr Row kRows[] = {
      {3, 900, IDI_EXCLAMATION_}, {4, 902, IDI_HAND_}, {5, 904, IDI_QUESTION_}, {6, 903, IDI_QUESTION_}};
  Row row{0, 901, IDI_ASTERISK_};
  for (const Row& r : kRows)
    if (r.type == type) row = r;
  return withFactory ? pal::loadIconResource(module, static_cast<uint32_t>(row.resource), 0, 0, 0)
                     : pal::loadSystemIcon(row.system);
}

ZTString controlText(pal::WindowHandle control) {
  char16_t buffer[1025] = {};
  pal::getWindowText(control, buffer, 1025);
  return ZTString(buffer);
}

}  // namespace

CDialog::CDialog(int32_t templateId, bool titleOption, int32_t iconType)
    : closed_(u"CDialog::_evClosed", 1), templateId_(templateId), titleOption_(titleOption), iconType_(iconType) {
  RegistryLock lock;
  registry().dialogs.push_back(this);
}

CDialog::~CDialog() {
  closedListener_ = nullptr;
  (void)closed_.set();
  {
    RegistryLock lock;
    std::erase(registry().dialogs, this);
  }
  window_.reset();
}

void CDialog::setDialogFactory(const std::shared_ptr<IDialogFactory>& factory) { factoryRef() = factory; }

std::shared_ptr<IDialogFactory> CDialog::dialogFactory() { return factoryRef(); }

std::shared_ptr<IDialogWindow> CDialog::createDialogWindow(int32_t creationFlag) {
  if (const std::shared_ptr<IDialogFactory> factory = dialogFactory()) {
    ztLog(ZTLogLevel::eDebug, u"", u"", u"%s - custom dialog", u"CDialog::createDialogWindow()");
    return factory->create(this, templateId_, creationFlag);
  }
  ztLog(ZTLogLevel::eDebug, u"", u"", u"%s - standard dialog", u"CDialog::createDialogWindow()");
  return std::make_shared<CWinDialog>(this, templateId_);
}

std::shared_ptr<IDialogWindow> CDialog::getDialogWindow(int32_t creationFlag) {
  if (!window_) window_ = createDialogWindow(creationFlag);
  if (!window_) ztLogIfError(ZTLogLevel::eError, ZTResultCode(ZTError::eNoMemory), ZT_HERE);
  return window_;
}

int32_t CDialog::runModal(pal::WindowHandle owner, int32_t creationFlag) {
  const std::shared_ptr<IDialogWindow> window = getDialogWindow(creationFlag);
  return window ? window->runModal(owner) : 0;
}

pal::WindowHandle CDialog::createModeless(pal::WindowHandle owner, int32_t creationParameter, int32_t creationFlag) {
  creationParameter_ = creationParameter;
  const std::shared_ptr<IDialogWindow> window = getDialogWindow(creationFlag);
  return window ? window->createModeless(owner) : 0;
}

pal::WindowHandle CDialog::getHandle() const { return window_ ? window_->getHwnd() : 0; }

bool CDialog::show(bool visible) {
  pal::showWindow(getHandle(), visible ? SW_SHOW_ : SW_HIDE_);
  setForegroundWindow();
  return true;
}

void CDialog::setForegroundWindow() {
  const pal::WindowHandle window = getHandle();
  if (!window || !pal::isWindow(window) || !pal::isWindowEnabled(window)) return;
  if (!ZTWin32Utils::forceForegroundWindow(window, false))
    ztResultFromWin32(u"CDialog::setForegroundWindow()", static_cast<int32_t>(pal::lastError())).logError();
}

void CDialog::setTitle(const ZTString& text) {
  ZTString title = text;
  if (titleOption_) {
    ZTString suffix;
    suffix.fromRes(kTitleSuffixString, u"");
    title.append(u" - ");
    title.append(suffix);
  }
  if (window_) window_->setTitle(title);
}

bool CDialog::formatItemText(int32_t controlId) {
  const pal::WindowHandle control = pal::getDlgItem(getHandle(), controlId);
  if (!control) return true;
  const std::u16string text = controlText(control).c_str();
  if (text.find(u'%') == std::u16string::npos) return true;
  ZTString suffix;
  suffix.fromRes(kTitleSuffixString, u"");
  std::u16string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'%' && i + 1 < text.size() && text[i + 1] == u's') {
      out += suffix.c_str();
      ++i;
    } else if (text[i] == u'%' && i + 1 < text.size() && text[i + 1] == u'%') {
      out += u'%';
      ++i;
    } else {
      out += text[i];
    }
  }
  pal::setWindowText(control, out.c_str());
  return true;
}

bool CDialog::attachWindow(pal::WindowHandle window) {
  const pal::ResourceModule* module = ZTResourceLibrary::getModuleHandle();
  pal::setClassIcon(window, GCL_HICON_, pal::loadIconResource(module, alternateIcon_ ? 103 : 101, 0, 0, 0));
  if (titleOption_) setTitle(controlText(window));
  if (iconType_ != 0) {
    const pal::WindowHandle control = pal::getDlgItem(window, kIconControl);
    const pal::IconHandle icon = iconFor(iconType_, alternateIcon_, dialogFactory() != nullptr);
    if (control && icon) pal::sendMessage(control, STM_SETICON_, icon, 0);
  }
  return onInitialize();
}

bool CDialog::dispatchMessage(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam,
                              int64_t& result) {
  switch (message) {
    case WM_CLOSE_:
      result = 0;
      if (canClose()) finish();
      return true;
    case WM_SHOWWINDOW_:
      if (wParam) setForegroundWindow();
      return onMessage(window, message, wParam, lParam, result);
    case WM_DRAWITEM_: {
      const bool drawn = onDrawItem(static_cast<int32_t>(wParam), reinterpret_cast<const pal::DrawItemStruct*>(lParam));
      result = drawn ? 1 : 0;
      return drawn;
    }
    case WM_NOTIFY_: {
      if (!lParam) return false;
      result = 0;
      const auto* header = reinterpret_cast<const pal::NotifyHeader*>(lParam);
      return onNotify(header->code, static_cast<int32_t>(header->idFrom), header, result);
    }
    case WM_COMMAND_: {
      const bool handled = onCommand(static_cast<uint32_t>((wParam >> 16) & 0xFFFF),
                                     static_cast<int32_t>(wParam & 0xFFFF), static_cast<pal::WindowHandle>(lParam));
      result = handled ? 0 : 1;
      return handled;
    }
    case WM_TIMER_: {
      const bool handled = onTimer(wParam);
      result = handled ? 0 : 1;
      return handled;
    }
    case WM_PRINTCLIENT_: pal::sendMessage(window, WM_PAINT_, 0, 0); return false;
    default: return onMessage(window, message, wParam, lParam, result);
  }
}

bool CDialog::onCommand(uint32_t, int32_t, pal::WindowHandle) { return false; }
bool CDialog::onNotify(uint32_t, int32_t, const pal::NotifyHeader*, int64_t&) { return false; }
bool CDialog::onTimer(uint64_t) { return false; }
bool CDialog::onDrawItem(int32_t, const pal::DrawItemStruct*) { return false; }
bool CDialog::onMessage(pal::WindowHandle, uint32_t, uint64_t, int64_t, int64_t&) { return false; }

bool CDialog::close() {
  const pal::WindowHandle window = getHandle();
  if (!window_ || !window_->isModeless()) {
    const pal::WindowHandle owner = window_ ? window_->getOwner() : 0;
    if (owner && pal::isWindow(owner))
      pal::sendMessage(owner, WM_CANCELMODE_, 0, 0);
    else if (window)
      pal::postWindowMessage(window, WM_LBUTTONDOWN_, 0, 0);
  }
  if (window) pal::postWindowMessage(window, WM_CLOSE_, 0, 0);
  return true;
}

bool CDialog::closeWithResult(int32_t result) {
  result_ = result;
  return close();
}

bool CDialog::closeAndWait(int32_t timeoutMs) {
  // Once closed, the controller may be destroyed on its thread at any moment, and its event with
  // it: the wait is on a handle of this call's own, taken before.
  const pal::Handle closed = pal::duplicateHandle(closed_.handle());
  close();
  if (!closed) return false;
  const bool ended = pal::waitOne(closed, ztPalWaitTime(timeoutMs)) == pal::win32::WAIT_OBJECT_0_;
  pal::closeHandle(closed);
  return ended;
}

void CDialog::finish() {
  if (window_ && window_->isModeless()) {
    window_.reset();
    if (closedListener_) closedListener_->onDialogClosed(templateId_);
    return;
  }
  if (window_) window_->endDialog(result_);
}

bool CDialog::isDialogMessage(const pal::Message& message, bool all) {
  RegistryLock lock;
  const std::vector<CDialog*> snapshot = registry().dialogs;
  for (CDialog* dialog : snapshot) {
    if (!registered(dialog)) continue;  // destroyed by an earlier message of this walk
    const pal::WindowHandle window = dialog->getHandle();
    if (!onThisThread(window)) continue;
    if ((dialog->window_->isModeless() || all) && pal::isDialogMessage(window, message)) return true;
  }
  return false;
}

bool CDialog::closeAllOfThread() {
  RegistryLock lock;
  const std::vector<CDialog*> snapshot = registry().dialogs;
  for (CDialog* dialog : snapshot)
    if (registered(dialog) && onThisThread(dialog->getHandle())) dialog->close();
  return true;
}

bool CDialog::hasDialogs() {
  RegistryLock lock;
  return !registry().dialogs.empty();
}

bool CDialog::isModelessDialog(pal::WindowHandle window) {
  RegistryLock lock;
  for (CDialog* dialog : registry().dialogs)
    if (window && dialog->getHandle() == window) return dialog->window_->isModeless();
  return false;
}

}  // namespace uilib
