// The two halves of a toolkit dialog: the controller (IMessageDispatcher, CDialog) that every
// message of the dialog's window is offered to, and the dialog window (IDialogWindow) it owns:
// a DialogFrame in the toolkit's own frame or a CWinDialog run by the dialog manager.
#pragma once

#include <cstdint>

#include "pal/window/PalWindow.h"
#include "runtime/core/ZTString.h"

namespace uilib {

class IMessageDispatcher {
 public:
  virtual ~IMessageDispatcher() = default;
  // True when the controller handled the message; `result` is then its answer.
  virtual bool dispatchMessage(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam,
                               int64_t& result) = 0;
  // Once, when the dialog's window exists; answers the dialog's own initialisation.
  virtual bool attachWindow(pal::WindowHandle window) = 0;
};

class IDialogWindow {
 public:
  virtual ~IDialogWindow() = default;
  virtual pal::WindowHandle getHwnd() const = 0;
  virtual bool isModeless() const = 0;
  virtual int32_t runModal(pal::WindowHandle owner) = 0;
  virtual pal::WindowHandle createModeless(pal::WindowHandle owner) = 0;
  virtual void endDialog(int32_t result) = 0;
  virtual void setTitle(const ZTString& title) = 0;
  virtual void setOwner(pal::WindowHandle owner) = 0;
  virtual pal::WindowHandle getOwner() const = 0;
  virtual pal::WindowHandle createDialog(pal::WindowHandle owner) = 0;
  virtual int32_t getBorderWidth() const = 0;
  virtual int32_t getBorderHeight() const = 0;
  virtual int32_t getCaptionHeight() const = 0;
  virtual void drawCustomBorders(pal::DcHandle dc) = 0;
  virtual void setDialogBackground(bool dialogBackground) = 0;
};

}  // namespace uilib
