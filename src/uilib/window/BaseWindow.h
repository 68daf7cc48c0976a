// BaseWindow: the toolkit's wrapper of one window. It registers the window class, creates the
// window, binds the handle to the object (the window's user data points back at it) and turns
// each message into one virtual handler; frames, dialogs, panels and caption bars derive from it.
//
// Dispatch: filterMessage sees every message first and may answer it alone. Then one handler per
// message; the notification handlers (onMove, onSize, onCommand, ...) never stop the default
// processing that follows them: onMessage, then the window system's default. Only filterMessage,
// onActivate and onMessage can stop it, through their handled flag. WM_ERASEBKGND answers -1 and
// erases nothing, so a background must be drawn by paint.
//
// Threads: everything runs on the thread that created the window. The destructor unbinds the
// object first, so messages that still arrive fall through to the default procedure.
#pragma once

#include <cstdint>

#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/text/PalResources.h"
#include "runtime/core/ZTString.h"
#include "uilib/window/IWinControl.h"

namespace uilib {

// The module a class is registered for and whose resources it uses; null is no module.
using ModuleInstance = const pal::ResourceModule*;

// What BaseWindow::create takes, in its order.
struct WindowCreateParams {
  bool customFrame = false;  // the window answers its non-client messages itself
  ModuleInstance module = nullptr;
  pal::WindowHandle parent = 0;
  uint32_t exStyle = 0;
  uint32_t style = 0;
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  pal::Size minTrackSize;
  pal::Size maxTrackSize;
  ZTString className;
  ZTString windowText;
  int32_t iconId = 0;
  intptr_t menuOrId = 0;
  uint32_t styleValue = 2;
  pal::Color background = 0;
  bool layered = false;
  uint8_t alpha = 255;
  int32_t showCommand = pal::win32::SW_SHOW_;
};

class BaseWindow : public IWinControl {
 public:
  static constexpr int32_t kCornerZone = 8;  // pixels of a resizing corner of a custom frame
  static constexpr int32_t kEdgeZone = 4;    // pixels of a resizing edge
  static constexpr int32_t kRegionCorner = 13;

  BaseWindow();
  ~BaseWindow() override;
  BaseWindow(const BaseWindow&) = delete;
  BaseWindow& operator=(const BaseWindow&) = delete;

  // IWinControl
  pal::WindowHandle getHwnd() const override { return hwnd_; }
  void setParent(pal::WindowHandle parent) override;
  pal::WindowHandle getParent() const override;
  void show(bool visible) override;
  bool isVisible() const override;
  void setBounds(const pal::Rect& bounds) override;
  pal::Rect getBounds() const override { return bounds_; }
  void redraw() override;
  int32_t getId() const override;
  bool isTabStop() const override;
  void refreshTexts() override {}

  // Keeps the text in the object; the window's own text is left alone.
  virtual void setText(const ZTString& text) { text_ = text; }
  // Whether the window is maximised; derived windows answer their own maximised or full-screen
  // state here, and the region follows this answer.
  virtual bool isMaximized() const;
  virtual void onPaint();
  virtual void onRegisterClass(pal::WindowClassInfo& info) { (void)info; }
  virtual void onActivateApp(uint64_t wParam, int64_t lParam);
  virtual int64_t onActivate(uint64_t wParam, int64_t lParam, bool& handled);
  virtual void onCommand(uint64_t wParam, int64_t lParam) { (void)wParam, (void)lParam; }
  virtual bool onCreate(pal::WindowHandle window, const pal::CreateWindowArgs* args);
  virtual void onSettingChange(uint64_t wParam, int64_t lParam) { (void)wParam, (void)lParam; }
  virtual void onDropFiles(uint64_t drop) { (void)drop; }
  virtual void onDrawItem(uint64_t wParam, int64_t lParam) { (void)wParam, (void)lParam; }
  virtual void onKillFocus(uint64_t wParam, int64_t lParam) { (void)wParam, (void)lParam; }
  virtual void onLButtonUp(uint64_t wParam, int64_t lParam) { (void)wParam, (void)lParam; }
  virtual void onMoving(uint64_t wParam, int64_t lParam) { (void)wParam, (void)lParam; }
  virtual void onMove(uint64_t wParam, int64_t lParam) { (void)wParam, (void)lParam; }
  virtual int64_t onNcHitTest(uint64_t wParam, int64_t lParam);
  virtual void onNcLButtonDblClk(uint64_t wParam, int64_t lParam) { (void)wParam, (void)lParam; }
  virtual void onSetFocus(uint64_t wParam, int64_t lParam) { (void)wParam, (void)lParam; }
  virtual void onSizing(uint64_t edge, pal::Rect* proposed);
  virtual void onSize(uint64_t wParam, int64_t lParam) { (void)wParam, (void)lParam; }
  virtual void onTimer(uint64_t wParam, int64_t lParam) { (void)wParam, (void)lParam; }
  virtual int64_t onMessage(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled);
  virtual int64_t filterMessage(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled);
  virtual void paint(const pal::PaintInfo& info) { (void)info; }

  // Registers a class unless the window system knows the name already (true, the first
  // registration stays). `procedure` null: the base window procedure. `window`, when given, sees
  // the record last through onRegisterClass.
  static bool registerClass(intptr_t menuOrId, ModuleInstance module, const ZTString& className, int32_t iconId,
                            uint32_t classStyle, int32_t windowExtraBytes, pal::WindowProc procedure,
                            BaseWindow* window);
  // False, leaving no window, when anything fails. The size is raised to the minimum tracking
  // size and then cut to the maximum (the maximum wins a conflict).
  bool create(const WindowCreateParams& params);
  void getText(ZTString& out) const { out = text_; }
  void redrawAll();
  // A round-cornered region, or none while isMaximized answers true.
  void updateWindowRegion(pal::WindowHandle window);
  // The window (or with useRoot its root parent) is the active window of the foreground.
  bool isForeground(bool useRoot) const;
  void makeLayered();

  // The outermost parent that still has the window as a child; 0 without a parent.
  static pal::WindowHandle getRootParent(pal::WindowHandle window);
  static void uiFillSolidRect(pal::DcHandle dc, const pal::Rect* rect, pal::Color color);

  // The base window procedure and the dispatch of one message to an object (also used by the
  // dialog frame, which binds its object itself).
  static int64_t windowProc(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam);
  static int64_t dispatch(BaseWindow* self, pal::WindowHandle window, uint32_t message, uint64_t wParam,
                          int64_t lParam);

  bool isCustomFrame() const { return customFrame_; }
  bool isApplicationActive() const { return appActive_; }
  pal::Color getBackgroundColor() const { return background_; }
  pal::Size getMinTrackSize() const { return minTrack_; }
  pal::Size getMaxTrackSize() const { return maxTrack_; }
  // The sizes that sizing by the frame keeps the window between (a window changing its mode).
  void setTrackSizes(pal::Size minimum, pal::Size maximum) {
    minTrack_ = minimum;
    maxTrack_ = maximum;
  }
  uint32_t getStyleValue() const { return styleValue_; }
  pal::RegionHandle getWindowRegion() const { return region_; }
  bool isLayered() const { return layered_; }
  ModuleInstance getModule() const { return module_; }

 protected:
  void setBackgroundColor(pal::Color color) { background_ = color; }
  // For windows that bind their object themselves (the dialog frame).
  void bindHandle(pal::WindowHandle window) { hwnd_ = window; }
  void setCustomFrame(bool customFrame) { customFrame_ = customFrame; }
  const ZTString& className() const { return className_; }

 private:
  // Messages whose handler answers them; false leaves the message to the default steps.
  bool dispatchAnswered(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam,
                        int64_t& result);
  // Messages that are only told to a handler before the default steps.
  void dispatchNotification(uint32_t message, uint64_t wParam, int64_t lParam);
  int64_t defaultSteps(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam);
  void printClient(uint64_t dc);

  ModuleInstance module_ = nullptr;
  pal::WindowHandle hwnd_ = 0;
  ZTString className_;
  ZTString text_;
  pal::Color background_ = 0;
  uint8_t alpha_ = 0;
  bool layered_ = false;
  uint32_t styleValue_ = 2;
  bool appActive_ = false;
  pal::Size minTrack_;
  pal::Size maxTrack_;
  bool customFrame_ = false;
  pal::Rect bounds_;
  pal::RegionHandle region_ = 0;
};

}  // namespace uilib
