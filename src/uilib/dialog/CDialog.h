// CDialog: the controller of one dialog. It owns the dialog window object, receives every message
// of its window, turns them into virtual handlers for derived dialogs, keeps the result and is
// listed process-wide so that message loops can route keyboard navigation to the dialogs of
// their thread. Whether the window is a DialogFrame or a plain dialog is decided by the
// process-wide dialog-window factory.
//
// Threads: a dialog lives on its UI thread; the list is shared and every walk of it holds its
// mutex. closeAndWait may be called from another thread.
#pragma once

#include <cstdint>
#include <memory>

#include "pal/gui/PalGuiCodes.h"
#include "runtime/core/ZTString.h"
#include "runtime/sync/ZTEvent.h"
#include "uilib/dialog/IDialogWindow.h"

namespace uilib {

class CDialog;

class IDialogFactory {
 public:
  virtual ~IDialogFactory() = default;
  virtual std::shared_ptr<IDialogWindow> create(IMessageDispatcher* controller, int32_t templateId,
                                                int32_t creationFlag) = 0;
};

class IDialogClosedListener {
 public:
  virtual ~IDialogClosedListener() = default;
  virtual void onDialogClosed(int32_t templateId) = 0;
};

class CDialog : public IMessageDispatcher {
 public:
  static constexpr int32_t kIconControl = 1214;
  static constexpr uint32_t kTitleSuffixString = 193;
  static constexpr int32_t kCloseWaitMs = 30000;  // closeAndWait's limit

  CDialog(int32_t templateId, bool titleOption, int32_t iconType);
  ~CDialog() override;
  CDialog(const CDialog&) = delete;
  CDialog& operator=(const CDialog&) = delete;

  bool dispatchMessage(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam,
                       int64_t& result) override;
  bool attachWindow(pal::WindowHandle window) override;
  virtual bool close();
  virtual bool closeWithResult(int32_t result);
  // close, then waits at most `timeoutMs` for the controller to be destroyed on its thread.
  virtual bool closeAndWait(int32_t timeoutMs = kCloseWaitMs);
  virtual void finish();
  virtual bool onInitialize() { return false; }
  virtual bool canClose() { return true; }
  virtual bool onCommand(uint32_t code, int32_t id, pal::WindowHandle control);
  virtual bool onNotify(uint32_t code, int32_t id, const pal::NotifyHeader* header, int64_t& result);
  virtual bool onTimer(uint64_t timerId);
  virtual bool onDrawItem(int32_t id, const pal::DrawItemStruct* item);
  virtual bool onMessage(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam, int64_t& result);
  virtual std::shared_ptr<IDialogWindow> createDialogWindow(int32_t creationFlag);

  static void setDialogFactory(const std::shared_ptr<IDialogFactory>& factory);
  static std::shared_ptr<IDialogFactory> dialogFactory();

  std::shared_ptr<IDialogWindow> getDialogWindow(int32_t creationFlag = 0);
  int32_t runModal(pal::WindowHandle owner, int32_t creationFlag = 0);
  pal::WindowHandle createModeless(pal::WindowHandle owner, int32_t creationParameter, int32_t creationFlag = 0);
  pal::WindowHandle getHandle() const;
  bool show(bool visible);
  void setForegroundWindow();
  void setTitle(const ZTString& text);
  // A control text holding "%s" shows string resource 193 in its place (the text itself is
  // never used as a format).
  bool formatItemText(int32_t controlId);
  void setAlternateIcon(bool alternate) { alternateIcon_ = alternate; }
  int32_t getResult() const { return result_; }
  void setResult(int32_t result) { result_ = result; }
  int32_t getTemplateId() const { return templateId_; }
  int32_t getCreationParameter() const { return creationParameter_; }
  void setCreationParameter(int32_t parameter) { creationParameter_ = parameter; }
  void setClosedListener(IDialogClosedListener* listener) { closedListener_ = listener; }

  // The message-loop filter: IsDialogMessage for the dialogs of the calling thread (modeless
  // ones, or all with `all`).
  static bool isDialogMessage(const pal::Message& message, bool all);
  static bool closeAllOfThread();
  static bool hasDialogs();
  static bool isModelessDialog(pal::WindowHandle window);

 private:
  ZTEvent closed_;
  int32_t templateId_;
  bool titleOption_;
  int32_t iconType_;
  IDialogClosedListener* closedListener_ = nullptr;
  std::shared_ptr<IDialogWindow> window_;
  int32_t result_ = 2;  // IDCANCEL
  int32_t creationParameter_ = 0;
  bool alternateIcon_ = false;
};

}  // namespace uilib
