// The viewer canvas's view menu: its items by state and its commands.
#include "customerui/viewer/ViewerCanvas.h"

#include <memory>

#include "customerui/session/CScreenSharingUI.h"
#include "customerui/session/CSessionUI.h"
#include "customerui/viewer/ViewerStates.h"
#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiMenuItem.h"
#include "pal/gui/PalGuiMenuResource.h"
#include "pal/gui/PalGuiPopupMenu.h"
#include "pal/gui/PalGuiWindow.h"
#include "runtime/core/ZTLog.h"
#include "uilib/zoom/CustomZoomDialog.h"

namespace {

using namespace pal::win32;
// The custom zoom dialog's view of the screen-sharing model: it applies each percentage at once.
class ZoomTarget : public uilib::ICustomZoomViewer {
 public:
  // Shared ownership keeps the screen-sharing model alive for as long as the dialog holds this
  // target.
  explicit ZoomTarget(std::shared_ptr<CScreenSharingUI> ui) : ui_(std::move(ui)) {}
  double zoomFactor() override { return ui_->getScale(); }
  void setZoom(int32_t mode, int32_t percent) override { ui_->setScaleMode(mode, percent); }

 private:
  std::shared_ptr<CScreenSharingUI> ui_;
};


}  // namespace

// Brings the checks, grayed items and host items in line with the current state; showViewMenu runs
// it just before the popup appears.
void ViewerCanvas::initViewMenu(pal::WindowHandle, pal::MenuHandle menu, bool fullScreen) {
  const uint32_t first = pal::getMenuItemID(menu, 0);
  // A menu whose first item lies outside 6000 to 6021 is not this one and stays untouched.
  // 0xFFFFFFFF, which Win32 returns for an item that opens a submenu or does not exist, is let
  // through.
  if (first != 0xFFFFFFFFu && (first < 6000 || first > 6021)) return;
  const bool offers = host_ && host_->offersHostItems();
  // Without a model the check falls on 6013, the item that handleCommand maps to scale mode 1.
  const int32_t checked = ui_ ? viewerstates::scaleItem(ui_->getScaleMode(), customZoomItem_) : 6013;
  // Going over the whole range also clears the check left by an earlier scale.
  for (int32_t item = 6012; item <= 6021; ++item)
    pal::checkMenuItem(menu, static_cast<uint32_t>(item), MF_BYCOMMAND_ | (item == checked ? MF_CHECKED_ : 0));
  const bool playing = isPlaying();
  const bool scaling = playing && ui_->getState() != 10;
  for (int32_t item = 6008; item <= 6011; ++item)
    pal::enableMenuItem(menu, static_cast<uint32_t>(item), MF_BYCOMMAND_ | (playing ? MF_ENABLED_ : MF_GRAYED_));
  for (int32_t item = 6012; item <= 6021; ++item)
    pal::enableMenuItem(menu, static_cast<uint32_t>(item), MF_BYCOMMAND_ | (scaling ? MF_ENABLED_ : MF_GRAYED_));
  pal::checkMenuItem(menu, 6011, MF_BYCOMMAND_ | (fullScreen ? MF_CHECKED_ : 0));
  pal::checkMenuItem(menu, 6010, MF_BYCOMMAND_ | (fullScreen ? 0 : MF_CHECKED_));
  // These two calls must follow the loop over 6008 to 6011, whose result they narrow. While
  // playing in full screen, 6010 is enabled and 6011 is checked but grayed; in a window it is the
  // other way round.
  pal::enableMenuItem(menu, 6010, MF_BYCOMMAND_ | (playing && fullScreen ? MF_ENABLED_ : MF_GRAYED_));
  pal::enableMenuItem(menu, 6011, MF_BYCOMMAND_ | (playing && !fullScreen ? MF_ENABLED_ : MF_GRAYED_));
  if (!offers) {
    pal::deleteMenu(menu, 6005, MF_BYCOMMAND_);
    pal::deleteMenu(menu, 6006, MF_BYCOMMAND_);
  }
}

// Returns the chosen item's id, or 0 when nothing was chosen or the menu could not be shown. The
// command is not run here: TPM_RETURNCMD hands the id back instead of posting WM_COMMAND.
int32_t ViewerCanvas::showViewMenu(pal::WindowHandle window, int32_t x, int32_t y) {
  if (!window || !pal::isWindow(window)) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - UI not initialized", u"ViewerCanvas::showViewMenu()");
    return 0;
  }
  const pal::MenuHandle menu = pal::loadMenuResource(getModule() ? getModule() : ZTString::getInstance(), kViewMenu);
  const pal::MenuHandle popup = menu ? pal::getSubMenu(menu, 0) : 0;
  if (!popup) return 0;
  initViewMenu(window, popup, false);
  const int32_t chosen = pal::trackPopupMenuEx(popup, TPM_RIGHTALIGN_ | TPM_RETURNCMD_, x, y, window, nullptr);
  // Destroying the loaded menu destroys its submenu too, so popup must not be used after this.
  pal::destroyMenu(menu);
  return chosen;
}

// Returns true when the id belongs to this menu, even if the state leaves nothing to do, as with
// 6009 while not playing.
bool ViewerCanvas::handleCommand(int32_t id) {
  if (!ui_) return false;
  if (const int32_t percent = viewerstates::zoomPercent(id)) {
    // The preset is remembered so that initViewMenu can check the same item the next time.
    customZoomItem_ = id;
    ui_->setScaleMode(4, percent);
    return true;
  }
  switch (id) {
    case 6012: case 6013: case 6014:
      // The ids run in step with the modes: 6012 gives 0, 6013 gives 1 and 6014 gives 2.
      ui_->setScaleMode(id - 6012);
      return true;
    case 6021:
      customZoom();
      return true;
    case 6008:
      ui_->getState() == 9 ? ui_->pauseScreenSharing() : ui_->resumeScreenSharing();
      return true;
    case 6009:
      if (isPlaying()) {
        ui_->clearAnnotations();
        ui_->stopAnnotating();
        ui_->stopScreenSharing();
      }
      return true;
    case 6010: case 6011:
      // Full screen belongs to the top window, so the request goes there as a system command, the
      // same codes ViewerFrame::onSystemCommand handles.
      pal::sendMessage(getRootParent(getHwnd()), WM_SYSCOMMAND_, id == 6010 ? SC_RESTORE_ : SC_MAXIMIZE_, 0);
      return true;
    case 6005:
      ui_->menuAction6005();
      return true;
    case 6006:
      if (host_) host_->hostItemHook();
      ui_->menuAction6006();
      return true;
    default:
      return false;
  }
}

// Needs ui_ to be set; handleCommand checks it before coming here.
void ViewerCanvas::customZoom() {
  // The dialog applies its percentage live as mode 3; a cancel puts back what was there.
  const int32_t mode = ui_->getScaleMode();
  // Mode and scale must be read before the dialog opens, since it changes both while it runs. The
  // scale is a factor: 1.25 goes back as 125 percent.
  const double scale = ui_->getScale();
  const int32_t flag = host_ && host_->zoomDialogFlag() ? 1 : 0;
  const int32_t answer = zoomDialog_ ? zoomDialog_(pal::getParent(getHwnd()), std::make_shared<ZoomTarget>(ui_), flag)
                                     : uilib::CustomZoomDialog::runCustomZoomDialog(pal::getParent(getHwnd()),
                                                                                    std::make_shared<ZoomTarget>(ui_), flag);
  // Any other answer leaves the last percentage the dialog applied.
  if (answer == 2) ui_->setScaleMode(mode, static_cast<int32_t>(scale * 100));
}
