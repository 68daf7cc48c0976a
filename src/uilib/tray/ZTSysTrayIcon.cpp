/*
 * Keeps one notification-icon record and sends it to the shell and, where there is one, to a
 * StatusNotifierItem host. The order is setWindow, initialize, show; setIcon and setTip then
 * change the record and pass it on while a window is set. hide withdraws the icon and forgets the
 * window, so setWindow is needed before the next show. Balloons use a separate connection, opened
 * on demand and dropped when the window or bus changes.
 */
#include "uilib/tray/ZTSysTrayIcon.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <string>

#include "pal/gui/PalGuiDesktopNotification.h"
#include "pal/gui/PalGuiIcon.h"
#include "pal/gui/PalGuiStatusNotifier.h"
#include "pal/gui/PalGuiSystem.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTResultCodes.h"
#include "runtime/platform/ZTResourceLibrary.h"

namespace uilib {

using namespace pal::win32;

namespace {
// The icon last set through setIcon, for the whole process.
std::atomic<uint32_t> gTrayLastIconId{0};
}  // namespace

ZTSysTrayIcon::ZTSysTrayIcon(bool newShell) : newShell_(newShell) {
  data_.size = newShell_ ? kNotifyIconDataSize_ : kNotifyIconDataSizeV1_;
}

ZTSysTrayIcon::~ZTSysTrayIcon() {
  // The publisher was opened with the icon's handle, so it goes before the icon is destroyed.
  balloons_.reset();
  notifier_.reset();
  if (data_.icon) pal::destroyIcon(data_.icon);
}

pal::IconHandle ZTSysTrayIcon::loadIcon(uint32_t iconResourceId) const {
  // Full-colour icons are usable on every desktop this runs on.
  return pal::loadIconResource(ZTResourceLibrary::getModuleHandle(), iconResourceId,
                               pal::getSystemMetrics(SM_CXSMICON_), pal::getSystemMetrics(SM_CYSMICON_), 0);
}

ZTResult ZTSysTrayIcon::initialize(uint32_t iconId, uint32_t iconResourceId, const ZTString& tip) {
  if (newShell_) {
    data_.size = kNotifyIconDataSize_;
    data_.version = NOTIFYICON_VERSION_;
    pal::shellNotifyIcon(NIM_SETVERSION_, data_);
  } else {
    data_.size = kNotifyIconDataSizeV1_;
  }
  // A window that no longer exists is dropped here, and show then reports eNotInitialized.
  if (!pal::isWindow(data_.window)) data_.window = 0;
  data_.id = iconId;
  data_.flags = NIF_MESSAGE_ | NIF_ICON_ | NIF_TIP_;
  data_.callbackMessage = kCallbackMessage;
  // The record owns its icon, so a second initialize must release the first one.
  if (data_.icon) pal::destroyIcon(data_.icon);
  data_.icon = loadIcon(iconResourceId);
  if (!tip.empty()) {
    // Only fills the record; show hands it to the shell.
    const ZTResult r = setTip(tip, false);
    if (r.isError()) ztLogResultAt(ZTLogLevel::eDebug, r, ZT_HERE);
  }
  return ZTError::eNoError;
}

void ZTSysTrayIcon::setDesktopBus(const std::string& address) {
  busAddress_ = address;
  // The next balloon opens a connection on the new address. An icon already published stays where
  // it is until hide.
  balloons_.reset();
}

void ZTSysTrayIcon::setWindow(pal::WindowHandle window) {
  if (window != data_.window) balloons_.reset();
  data_.window = window;
}

ZTResult ZTSysTrayIcon::show() {
  if (!data_.window) return ZTError::eNotInitialized;
  if (!pal::shellNotifyIcon(NIM_ADD_, data_)) return ZTError::eSomeError;
  // The version applies to an icon the shell already has, so it is sent again after the add.
  if (newShell_) pal::shellNotifyIcon(NIM_SETVERSION_, data_);
  publish();
  return ZTError::eNoError;
}

ZTResult ZTSysTrayIcon::hide() {
  if (!data_.window) return ZTError::eNoError;
  pal::shellNotifyIcon(NIM_DELETE_, data_);
  notifier_.reset();
  balloons_.reset();
  data_.window = 0;
  return ZTError::eNoError;
}

ZTResult ZTSysTrayIcon::setIcon(uint32_t iconResourceId) {
  // Storing and comparing the id is one atomic step; a repeated id returns without loading an icon
  // or calling the shell.
  if (gTrayLastIconId.exchange(iconResourceId) == iconResourceId) return ZTError::eNoError;
  const pal::IconHandle previous = data_.icon;
  data_.icon = loadIcon(iconResourceId);
  if (data_.window) {
    pal::shellNotifyIcon(NIM_MODIFY_, data_);
    if (notifier_) notifier_->update(data_.icon, data_.tip);
  }
  // The old icon is released last, after the shell and the host have been given the new one.
  if (previous) pal::destroyIcon(previous);
  return ZTError::eNoError;
}

ZTResult ZTSysTrayIcon::setTip(const ZTString& text, bool update) {
  const size_t limit = newShell_ ? 127 : 63;
  const std::u16string tip = std::u16string(text.c_str()).substr(0, limit);
  // Clearing the whole field keeps the text terminated and removes the rest of a longer earlier
  // tip. A text of 200 characters is cut to 127, or to 63 for the older shell.
  std::fill(std::begin(data_.tip), std::end(data_.tip), u'\0');
  std::copy(tip.begin(), tip.end(), data_.tip);
  if (data_.window && update) {
    pal::shellNotifyIcon(NIM_MODIFY_, data_);
    if (notifier_) notifier_->update(data_.icon, data_.tip);
  }
  return ZTError::eNoError;
}

bool ZTSysTrayIcon::showBalloon(const ZTString& appName, int32_t kind, uint32_t timeoutMs, const ZTString& title,
                                const ZTString& text) {
  pal::DesktopNotification notice;
  notice.appName = appName.c_str();
  notice.summary = title.c_str();
  notice.body = text.c_str();
  notice.kind = kind;
  // The notice takes a signed time: 3000000000 ms is limited to 2147483647 instead of turning
  // negative.
  notice.timeoutMs = static_cast<int32_t>(std::min<uint32_t>(timeoutMs, std::numeric_limits<int32_t>::max()));
  // A failed open leaves this empty, so the next balloon tries again.
  if (!balloons_) balloons_ = pal::DesktopNotifier::open(busAddress_, data_.window, data_.id, data_.callbackMessage);
  return balloons_ && balloons_->show(notice);
}

void ZTSysTrayIcon::publish() {
  if (notifier_) return;
  notifier_ =
      pal::StatusNotifierItem::open(busAddress_, data_.window, data_.id, data_.callbackMessage, data_.icon, data_.tip);
  // A desktop without a host is no error: the shell has taken the icon by now, and show still
  // succeeds.
  if (!notifier_) ztLog(ZTLogLevel::eDebug, u"", u"", u"%s - no StatusNotifierItem host", u"ZTSysTrayIcon::show()");
}

}  // namespace uilib
