// CUIObj: the toolkit's handle on a standard control whose window class it does not own: the
// control's window, its bounds and, when the toolkit replaced the control's window procedure,
// the procedure it replaced. Bitmap buttons, tips, the trackbar, the viewer buttons, the rich
// edit box and the state button derive from it. UI thread only.
#pragma once

#include <cstdint>

#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiRegion.h"
#include "pal/gui/PalGuiWindow.h"
#include "uilib/window/BaseWindow.h"
#include "uilib/window/IWinControl.h"

namespace uilib {

class CUIObj : public IWinControl {
 public:
  CUIObj() = default;
  // Puts the replaced procedure back; destroys the window only when it is a child.
  ~CUIObj() override;
  CUIObj(const CUIObj&) = delete;
  CUIObj& operator=(const CUIObj&) = delete;

  pal::WindowHandle getHwnd() const override { return hwnd_; }
  void setParent(pal::WindowHandle parent) override;
  pal::WindowHandle getParent() const override { return pal::getParent(hwnd_); }
  void show(bool visible) override;
  bool isVisible() const override { return pal::isWindowVisible(hwnd_); }
  // Remembers the rectangle even when the window cannot be moved.
  void setBounds(const pal::Rect& bounds) override;
  pal::Rect getBounds() const override { return bounds_; }
  void redraw() override;
  int32_t getId() const override { return id_; }
  bool isTabStop() const override;
  void refreshTexts() override {}
  virtual bool isDisabled() const { return false; }
  virtual bool isHovering() const { return false; }
  virtual int32_t getWidth() const { return 0; }
  virtual int32_t getHeight() const { return 0; }

  pal::WindowProc previousProcedure() const { return previous_; }
  // Passes a message on to the replaced procedure, else to the default one.
  int64_t callPrevious(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) const;

  // What the replaced procedures of the toolkit's controls share:
  // WM_DRAWITEM_'s record when it names `window`, else null;
  static const pal::DrawItemStruct* ownDrawItem(pal::WindowHandle window, int64_t lParam);
  // WM_CONTEXTMENU_ sent on to the outermost parent: true when that answered non-zero;
  static bool contextMenuToRoot(pal::WindowHandle window, uint64_t wParam, int64_t lParam);
  // hover and leave notices asked for, with a hover time of 1 ms.
  static void trackHoverAndLeave(pal::WindowHandle window);

 protected:
  // Keeps the window's procedure, stores the object in the window's user data and installs
  // `procedure`; false (nothing installed) when the previous procedure cannot be read.
  bool subclass(pal::WindowProc procedure);
  // The object a replaced procedure serves (from the window's user data), or null.
  template <typename T>
  static T* fromWindow(pal::WindowHandle window) {
    return reinterpret_cast<T*>(pal::getWindowLongPtr(window, pal::win32::GWLP_USERDATA_));
  }
  bool isTabStopWindow(pal::WindowHandle window) const;

  pal::Rect bounds_;
  ModuleInstance module_ = nullptr;
  pal::WindowHandle parent_ = 0;
  pal::WindowHandle hwnd_ = 0;
  pal::WindowProc previous_ = nullptr;
  int32_t id_ = 0;
  bool shaped_ = false;
  pal::RegionHandle region_ = 0;
};

}  // namespace uilib
