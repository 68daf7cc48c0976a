// FileTransferControls: the controller of the customer's file-transfer window. It owns the
// window's transfer list and status bar, the send dialog and the open incoming-file windows;
// drains the file-transfer UI model's events into the list; and asks the customer the questions
// of a transfer (which files to send, where to save offered files, whether to overwrite, whether
// to cancel), each of which an automation agent's configuration may answer instead.
//
// Threads: everything runs on the UI thread except requestTargetDirectoryEvent and
// preExistingFileEvent, which the model calls on pool threads: they only post the window a copy
// of the payload (owned by the message, destroyed by its handler).
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>

#include "customerui/session/CFileTransferUI.h"
#include "customerui/transfer/FTListPanel.h"
#include "customerui/transfer/FTStatusPanel.h"
#include "pal/gui/PalGuiMenu.h"
#include "uilib/events/INotificationSource.h"
#include "uilib/fileopen/CFileOpenSaveDlg.h"

class FTIncomingWindow;

// The automation agent's configuration message for the file-transfer questions; -1 where it
// gives no answer.
struct FileTransferDialogResponse {
  enum Incoming : int32_t { FT_SAVE = 0, FT_DECLINE = 1, FT_CHANGE = 2, FT_CLOSE = 3 };
  enum Overwrite : int32_t { FT_OVERWRITE_YES = 0, FT_OVERWRITE_YESTOALL = 1, FT_OVERWRITE_NO = 2 };
  enum YesNo : int32_t { QBN_YES = 0, QBN_NO = 1 };
  int32_t incomingWindowResponse = -1;
  int32_t overwriteResponse = -1;
  int32_t cancelResponse = -1;
};

// Asks the automation agent (application 202, module 45) for FileTransferDialogResponse; false
// when there is no agent or no answer, and the question goes to the customer.
class IFileTransferAutomation {
 public:
  static constexpr uint32_t kApplication = 202;
  static constexpr uint32_t kModule = 45;
  virtual ~IFileTransferAutomation() = default;
  virtual bool getAutomationResponse(FileTransferDialogResponse& out) = 0;
};

class FileTransferControls : public IFileTransferUIListener, public std::enable_shared_from_this<FileTransferControls> {
 public:
  static constexpr uint32_t kCancelRequest = 40968;
  static constexpr uint32_t kIncomingClosed = 40972;
  static constexpr uint32_t kTargetDirectoryRequest = 40973;
  static constexpr uint32_t kExistingFileQuestion = 40974;
  static constexpr uint32_t kLayout = 40981;
  static constexpr uint32_t kMenu = 7000;
  static constexpr int32_t kShowWindowItem = 7001;
  static constexpr int32_t kSendItem = 7002;
  static constexpr int32_t kCancelTemplate = 17101;
  static constexpr int32_t kOverwriteTemplate = 17105;
  // A message dialog of the resource library: its template, title and text; the answer is the
  // button's id (2 when closed).
  using Ask = std::function<int32_t(int32_t templateId, const ZTString& title, const ZTString& text, bool custom)>;

  FileTransferControls();
  ~FileTransferControls() override;
  FileTransferControls(const FileTransferControls&) = delete;
  FileTransferControls& operator=(const FileTransferControls&) = delete;

  // False without a module or a window; the status bar takes the area's bottom 25 pixels, the
  // list the rest.
  bool create(uilib::ModuleInstance module, pal::WindowHandle window, const pal::Rect& area);
  void setFileTransferUI(std::shared_ptr<IFileTransferUI> adapter);
  void setCustomStyle(bool custom) { customStyle_ = custom; }
  void setAutomation(std::shared_ptr<IFileTransferAutomation> automation) { automation_ = std::move(automation); }
  void setAsk(Ask ask) { ask_ = std::move(ask); }

  // IFileTransferUIListener (pool threads).
  ZTResult requestTargetDirectoryEvent(const ZTContainer& info) override;
  ZTResult preExistingFileEvent(const ZTContainer& info) override;

  // Menu 7000 of the resource library at (x, y), right-aligned: the chosen id, 0 for none.
  int32_t showMenu(pal::WindowHandle owner, int32_t x, int32_t y);
  bool onMenuInit(pal::MenuHandle menu);
  bool onMenuCommand(int32_t id, pal::WindowHandle window);
  void showOpenFileDialog();
  void sendFiles(const std::list<ZTString>& files);
  void setTargetDirectory(const ZTString& folder, int32_t sendCookie);
  void handleCancelRequest(int32_t sendCookie, bool incoming);
  void preExistingFileEventHandler(const ZTContainer& info);
  void requestTargetDirectoryEventHandler(const ZTContainer& info);
  void cancelAll(bool confirmed);
  void removeFinished();
  void removeIncomingWindow(const FTIncomingWindow* window);
  void closeIncomingWindows();
  void closeOpenFileDialog() { openFileDialog_.closeDlg(); }
  void layout();
  void showPanels(bool show);
  // The area changed (the window's size).
  void setArea(const pal::Rect& area);
  // The adapter's notification: the events since the last drain into the list.
  ZTResult drainEvents(void* event = nullptr);

  FTListPanel& listPanel() { return list_; }
  FTStatusPanel& statusPanel() { return status_; }
  uilib::CFileOpenSaveDlg& openFileDialog() { return openFileDialog_; }
  const ZTString& lastSendFolder() const { return lastSendFolder_; }
  const ZTString& lastSaveFolder() const { return lastSaveFolder_; }
  size_t incomingWindowCount() const { return incoming_.size(); }
  pal::WindowHandle window() const { return window_; }
  // The folder an offer is saved to unless the customer changes it.
  ZTString defaultSaveFolder() const;

 private:
  bool automationAnswer(FileTransferDialogResponse& out, const char16_t* logged);
  int32_t ask(int32_t templateId, uint32_t title, const ZTString& text);
  void cancelSend(int32_t cookie);
  void cancelReceive(int32_t cookie);

  uilib::ModuleInstance module_ = nullptr;
  pal::WindowHandle window_ = 0;
  pal::Rect area_;
  ZTString lastSendFolder_;
  ZTString lastSaveFolder_;
  FTListPanel list_;
  FTStatusPanel status_;
  std::shared_ptr<IFileTransferUI> adapter_;
  std::shared_ptr<uilib::INotificationListener> drain_;
  std::shared_ptr<uilib::INotificationListener> connect_;
  bool attached_ = false;
  bool customStyle_ = false;
  std::shared_ptr<IFileTransferAutomation> automation_;
  Ask ask_;
  uilib::CFileOpenSaveDlg openFileDialog_;
  std::list<std::shared_ptr<FTIncomingWindow>> incoming_;
};
