// FTIncomingWindow: where the customer decides about files the expert offers. It lists the
// offered files and folders with their icons, shows the folder they would be saved to, and
// offers to change that folder, to save or to decline. Save hands the folder to the controls,
// which answer FILETRANSFER; decline and close answer nothing (FILETRANSFER keeps waiting).
//
// display runs the window modally on the UI thread: the thread's other windows are disabled and
// its own message loop runs until the window closes. Changing the folder runs the folder picker
// on its own thread; the window keeps pumping its thread's messages while it waits, so it still
// paints and serves messages sent to it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/containers/ZTContainer.h"
#include "runtime/sync/ZTEvent.h"
#include "uilib/button/ButtonEx.h"
#include "uilib/caption/VistaStyleCaptionBar.h"
#include "uilib/frame/FrameWindow.h"

class FileTransferControls;
class IFileTransferAutomation;
namespace uilib {
class CDirectoryBrowse;
}

class FTIncomingWindow : public uilib::FrameWindow {
 public:
  static constexpr int32_t kChangeButton = 37918;
  static constexpr int32_t kSaveButton = 37920;
  static constexpr int32_t kDeclineButton = 37922;
  static constexpr int32_t kClose = 37699;
  static constexpr int32_t kFileList = 38001;
  static constexpr uint32_t kButtonLooks = 12906;  // the first of the buttons' twelve images
  static constexpr uint32_t kClosedMessage = 40972;

  FTIncomingWindow();
  ~FTIncomingWindow() override;

  // Hidden, owned by the file-transfer window, at (600, 192), 350 by 300 (DPI-scaled).
  bool createWindow(uilib::ModuleInstance module, pal::WindowHandle owner, bool customStyle);
  void setAutomation(std::shared_ptr<IFileTransferAutomation> automation) { automation_ = std::move(automation); }
  // Fills the window from the offer and runs it until it closes: false when the window or its
  // list does not exist.
  bool display(FileTransferControls* controls, const ZTContainer& offer, const ZTString& defaultFolder);
  // Fills the window from the offer (display's first steps, without the modal loop).
  bool fill(FileTransferControls* controls, const ZTContainer& offer, const ZTString& defaultFolder);
  // The caption bar's other look (its second icon), then a new layout.
  void setCustomCaption(bool custom);
  void reloadTexts();

  const ZTString& targetFolder() const { return folder_; }
  int32_t sendCookie() const { return cookie_; }
  bool isClosed() const { return closed_; }
  pal::WindowHandle fileList() const { return list_; }
  // The caption bar over the top of the client area inside the borders, with its close button.
  uilib::VistaStyleCaptionBar& captionBar() { return captionBar_; }
  // The shown items: text and icon.
  struct Item {
    std::u16string text;
    int32_t icon;
  };
  std::vector<Item> items() const;

  // FrameWindow.
  bool onCreate(pal::WindowHandle window, const pal::CreateWindowArgs* args) override;
  void onCommand(uint64_t wParam, int64_t lParam) override;
  void onSize(uint64_t wParam, int64_t lParam) override;
  // The three buttons draw themselves.
  void onDrawItem(uint64_t wParam, int64_t lParam) override;
  int64_t onMessage(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled) override;
  // Activation: the caption bar shows the active or inactive look.
  int64_t onActivate(uint64_t wParam, int64_t lParam, bool& handled) override;
  int64_t filterMessage(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled) override;
  void paint(const pal::PaintInfo& info) override;

 private:
  bool createCaptionBar(pal::WindowHandle window);
  void setCaptionActive(bool active);
  void changeFolder();
  void layout();
  void runLoop();

  pal::FontHandle headingFont_ = 0;
  pal::FontHandle labelFont_ = 0;
  pal::FontHandle textFont_ = 0;
  ZTString heading_;
  ZTString label_;
  ZTString folder_;
  uilib::VistaStyleCaptionBar captionBar_;
  uilib::ButtonEx buttons_[3];  // change, save, decline
  pal::WindowHandle change_ = 0;
  pal::WindowHandle save_ = 0;
  pal::WindowHandle decline_ = 0;
  pal::WindowHandle list_ = 0;
  std::shared_ptr<uilib::CDirectoryBrowse> browser_;
  ZTEvent browseEvent_;
  FileTransferControls* controls_ = nullptr;
  int32_t cookie_ = -1;
  bool closed_ = false;
  bool customStyle_ = false;
  std::shared_ptr<IFileTransferAutomation> automation_;
};
