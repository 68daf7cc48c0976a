/*
 * Fills an information dialog from resource strings and the texts handed to its constructor.
 * Initialization composes the heading and details once, so a later change of preference or
 * connection state does not reach an open dialog. The logo is painted separately, whenever the
 * owner-drawn control asks for it.
 */
#include "customerui/launcher/AboutDialog.h"

#include "customerui/launcher/LauncherDialogs.h"
#include "launcher/storage/Preferences.h"
#include "pal/base/PalLastError.h"
#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiDialog.h"
#include "pal/gui/PalGuiImage.h"
#include "pal/gui/PalGuiSystem.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/window/PalWindow.h"
#include "runtime/core/ZTLog.h"
#include "runtime/platform/ZTResourceLibrary.h"
#include "uilib/draw/BitmapDrawing.h"
#include "uilib/frame/FrameWindow.h"

namespace UICustomerLauncher {

namespace w = pal::win32;

namespace {

ZTString formatted(uint32_t formatId, const ZTString& value) {
  ZTString text;
  text.format(resourceText(formatId).c_str(), value.c_str());
  return text;
}

}  // namespace

ZTString CAboutDialog::detailsText(const ZTString& status, bool runAtLogon, const ZTString& state,
                                   const ZTString& gateways) {
  // The fallback text passes through the same comma replacement as a real list.
  ZTString list = gateways.empty() ? resourceText(218) : gateways;
  // Puts each gateway on its own indented line: "a,b" becomes "a", a line break, the indent, then
  // "b".
  list.replaceAll(u",", u"\n       \t\t");
  ZTString text = formatted(212, status.empty() ? resourceText(210) : status);
  text.append(formatted(213, resourceText(runAtLogon ? 216 : 217)));
  text.append(formatted(214, u"1.6 Build 309"));
  text.append(formatted(211, state));
  text.append(formatted(215, list));
  return text;
}

bool CAboutDialog::onInitialize() {
  const pal::WindowHandle heading = pal::getDlgItem(getHandle(), kHeading);
  // The control's own text serves as the format string, so it must be read before setWindowText
  // replaces it; at most 255 characters fit.
  char16_t format[256] = {};
  pal::getWindowText(heading, format, 256);
  ZTString title;
  title.format(format, resourceText(193).c_str());
  pal::setWindowText(heading, title.c_str());
  // Starting from false selects text 217 if the call leaves the variable untouched.
  bool runAtLogon = false;
  Preferences::getRunAtLogon(runAtLogon);
  const ZTString details = detailsText(status_, runAtLogon, state_, gateways_);
  pal::setWindowText(pal::getDlgItem(getHandle(), kDetails), details.c_str());
  return true;
}

bool CAboutDialog::onCommand(uint32_t code, int32_t id, pal::WindowHandle control) {
  if (code == w::BN_CLICKED_ && (id == w::IDOK_ || id == w::IDCANCEL_)) {
    closeWithResult(id);
    return true;
  }
  return CDialog::onCommand(code, id, control);
}

// The logo over the dialog's face, pure red being transparent.
bool CAboutDialog::onDrawItem(int32_t id, const pal::DrawItemStruct* drawn) {
  if (id != kLogo || !drawn) return CDialog::onDrawItem(id, drawn);
  // The face goes down first because the logo's red pixels let it show through.
  uilib::FrameWindow::drawDialogFace(drawn->itemRect, drawn->dc, getHandle(), u"CAboutDialog::onDrawItem()");
  const pal::BitmapHandle logo = pal::loadBitmapResource(ZTResourceLibrary::getModuleHandle(), kLogoBitmap, 0, 0);
  if (!logo) {
    ztLogResultAt(ZTLogLevel::eWarning,
                  ztResultFromWin32(u"LoadImage()", static_cast<int32_t>(pal::lastError())), ZT_HERE);
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"CAboutDialog::onDrawItem() error");
    // The face is already painted, so a missing logo leaves a blank area and the item still counts
    // as drawn.
    return true;
  }
  uilib::drawTransparentBitmap(drawn->dc, logo, drawn->itemRect.left, drawn->itemRect.top, pal::rgb(255, 0, 0));
  // The bitmap is loaded anew for each draw, so it must be released here or every repaint would
  // leak a GDI handle.
  pal::deleteObject(logo);
  return true;
}

}  // namespace UICustomerLauncher
