// MainWindow: the customer's session window at the bottom right of the screen. Compact mode shows
// the caption, the four main buttons and the status title; full mode adds the chat (transcript,
// the expert's typing line, the input box with its send button, the status panel). It asks the
// session's questions (approve the session, screen sharing, reboot, end the session, the
// diagnostics consent) and runs entirely on the UI thread: the plug-in reaches it through posted
// messages and the feature UIs through their notifications.
//
// The transcript, the typing line and the input box are the toolkit's rich edit boxes; each
// transcript line is "name: text" in the author's two colours. Sending waits for the owner's
// session context to allow chat input.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "customerui/session/ChatStatusPanel.h"
#include "pal/gui/PalGuiRichEdit.h"
#include "pal/gui/PalGuiTypes.h"
#include "uilib/button/BitmapButton.h"
#include "uilib/button/ButtonEx.h"
#include "uilib/caption/VistaStyleCaptionBar.h"
#include "uilib/draw/BitmapDrawing.h"
#include "uilib/frame/FrameWindow.h"
#include "uilib/richedit/XRichEdit.h"
#include "uilib/spinner/SpinningProgress.h"

class CChatUI;
class CScreenSharingUI;
class CustomerViewer;
class FileTransferControls;
class FileTransferWindow;
class CSessionUI;
class IFileTransferUI;
class IUICustomerHost;
namespace uilib {
class CMessageDialogEx;
class DesktopPreferences;
class INotificationListener;
class SessionContextBase;
class SystemMessage;
}

class MainWindow : public uilib::FrameWindow {
 public:
  static constexpr const char16_t* kClassName = u"QEL.PQT.CustomerMainUI";
  static constexpr uint32_t kShowMessage = 0x81E1;   // show the window (from another thread)
  static constexpr uint32_t kResetMessage = 0x81E2;  // the plug-in's reset, on the UI thread
  static constexpr uint32_t kFocusInput = 40982;
  static constexpr uint32_t kRestorePending = 39268;
  // Show the chat (the viewer's chat button, the automation's chat launch).
  static constexpr int32_t kShowChatCommand = 36064;
  static constexpr int32_t kInputLimit = 512;
  static constexpr int32_t kBannerHeight = 35;
  // The heights full mode can be sized between.
  static constexpr int32_t kFullMinHeight = 280;
  static constexpr int32_t kFullMaxHeight = 9999;
  static constexpr int32_t kTranscriptId = 38042;
  static constexpr int32_t kTypingId = 38041;
  static constexpr int32_t kInputId = 38043;
  static constexpr int32_t kSendId = 36791;
  static constexpr int32_t kStatusBarId = 37687;
  static constexpr int32_t kLinkId = 38123;
  static constexpr int32_t kLinkHeight = 26;
  // The first of the twelve images of the send button's four looks.
  static constexpr uint32_t kButtonLooks = 12906;
  // The main buttons, left to right, and their captions' resource strings.
  static constexpr int32_t kButtonIds[4] = {36055, 12680, 36082, 12664};
  static constexpr uint32_t kCaptionIds[4] = {36021, 36023, 36027, 12665};
  // The main buttons' size (the size of their pictures).
  static constexpr int32_t kMainButtonWidth = 55, kMainButtonHeight = 40;

  struct Line {
    ZTString name;
    ZTString text;
    pal::Color nameColor;
    pal::Color textColor;
  };

  // `onReset` runs on the UI thread when the plug-in resets the UI.
  MainWindow(IUICustomerHost* plugin, std::function<void()> onReset);
  ~MainWindow() override;

  bool createWindow(uilib::ModuleInstance module, int32_t x, int32_t y, int32_t width, int32_t height);
  ZTResult setScreenSharing(std::shared_ptr<CScreenSharingUI> ui);
  ZTResult setSession(std::shared_ptr<CSessionUI> ui);
  ZTResult setChat(std::shared_ptr<CChatUI> ui);
  void setFileTransfer(std::shared_ptr<IFileTransferUI> ui) { fileTransfer_ = std::move(ui); }
  // The file-transfer window with its controls and the viewer window (all owned by the customer
  // UI object); the main window opens them on its commands and the sharing's start and end.
  void setFeatureWindows(std::shared_ptr<FileTransferControls> transfer, FileTransferWindow* transferWindow,
                         CustomerViewer* viewer);
  // The owner's session context (the customer UI object's file-transfer context, which outlives
  // the window); its readiness gates sending. Without one nothing is sent.
  void setOwnerContext(const uilib::SessionContextBase* context) { context_ = context; }
  std::shared_ptr<CSessionUI> sessionUI() const { return session_; }
  void releaseSessionUI();
  // Asks whether the expert may collect and send this computer's diagnostics: true for Yes.
  bool askDiagnosticsConsent();

  // The fixed width: the four columns (each the larger of its caption, measured in a 9-pixel
  // font, and the button bitmap), one pixel between neighbours, both frames and 65; 430 without
  // a screen device context.
  static int32_t preferredWidth();
  static int32_t widthFromColumns(const int32_t columns[4], int32_t frameWidth);
  // Moves x, y of a w by h window off the taskbar, by 16 pixels.
  static void avoidTaskbar(const pal::Rect& taskbar, int32_t w, int32_t h, int32_t& x, int32_t& y);

  // The height of the frame's borders, top and bottom together: the compact heights are it plus
  // the face's own rows, so the face keeps its rows whatever the platform's border.
  int32_t frameBordersHeight() const { return 2 * frameBorderHeight(); }
  // The face: the client area inside the borders and below the caption bar.
  pal::Rect face() const;
  // The caption bar the window draws in place of a system caption.
  uilib::VistaStyleCaptionBar& captionBar() { return captionBar_; }

  bool isCompact() const { return compact_; }
  bool isBannerShown() const { return bannerShown_; }
  bool isRestorePending() const { return restorePending_; }
  bool holdsDesktopPreferences() const { return desktopPreferences_ != nullptr; }
  // The balloon over the viewer that tells who controls the screen; null until first shown.
  const uilib::SystemMessage* controlNotice() const { return controlNotice_.get(); }
  const std::vector<Line>& transcript() const { return lines_; }
  // The first http:// or https:// word of a text; empty when it has none.
  static ZTString findWebAddress(const ZTString& text);
  const ZTString& typingLine() const { return typing_; }
  const ZTString& title() const { return title_; }
  // The compact title's font: its size and weight follow the session state.
  pal::FontHandle titleFont() const { return titleFont_; }
  // The busy indicator beside the title while the session connects.
  uilib::SpinningProgress& spinner() { return spinnerControl_; }

  // BaseWindow.
  bool onCreate(pal::WindowHandle window, const pal::CreateWindowArgs* args) override;
  void onCommand(uint64_t wParam, int64_t lParam) override;
  void onTimer(uint64_t wParam, int64_t lParam) override;
  void onSize(uint64_t wParam, int64_t lParam) override;
  // The dropped files go to the file transfer.
  void onDropFiles(uint64_t drop) override;
  int64_t onNcHitTest(uint64_t wParam, int64_t lParam) override;
  // Activation: the caption bar follows; activated, the input box gets the focus soon.
  int64_t onActivate(uint64_t wParam, int64_t lParam, bool& handled) override;
  int64_t filterMessage(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled) override;
  int64_t onMessage(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled) override;
  // The main, send and link buttons draw themselves.
  void onDrawItem(uint64_t wParam, int64_t lParam) override;
  void paint(const pal::PaintInfo& info) override;

 private:
  ZTResult onSessionChanged(void* event);
  ZTResult onChatLines(void* event);
  ZTResult onChatInitialize(void* event);
  ZTResult onTyping(void* event);
  ZTResult onViewingStarted(void* event);
  ZTResult onViewingEnded(void* event);
  ZTResult onScreenSharingRequest(void* event);
  ZTResult onPresentingStarted(void* event);
  ZTResult onPresentingEnded(void* event);
  ZTResult onPreferencesChanged(void* event);
  ZTResult onControllerChanged(void* event);
  void applyHostPreferences();

  void enterCompact();
  void enterFull();
  // The height and tracking sizes of the mode, inside the work area; `bannerOnly` when only the
  // banner came or went (compact mode then keeps its minimum).
  void resize(bool bannerOnly = false);
  void layout();
  bool createCaptionBar(pal::WindowHandle window);
  void setBanner(bool show);
  void approveSession();
  void screenSharingRequest();
  void rebootPrompt(bool safeMode);
  void close(bool withoutAsking);
  void send();
  void inputChanged();
  void drawAttention();
  void restoreAfterSystemCommand();
  // Restores a minimised viewer and shows the chat: compact mode flips the chat button (full
  // mode), full mode focuses the input box from the front soon (timer 17193).
  void openChat();
  bool chatInputAllowed() const;
  void openLink(const ZTString& text);
  // A click on a link in the transcript (EN_LINK).
  void onLink(const pal::ENLink& link);
  bool createChatBoxes(pal::WindowHandle window);
  // The transcript holds its first line (resource 36505) and a line break again.
  void resetTranscript();
  void appendRun(uilib::XRichEdit& box, const ZTString& text, pal::Color colour);
  void appendLine(const ZTString& author, const ZTString& text);
  ZTString expertName(uint32_t fallbackId) const;
  pal::WindowHandle child(int32_t id) const;
  void clipShownChildren(pal::DcHandle dc, const pal::Rect& client);
  void paintChat(pal::DcHandle dc, const pal::Rect& client);
  void paintCompact(pal::DcHandle dc, const pal::Rect& client);
  bool createButtons(pal::WindowHandle window);
  bool createMainButtons(pal::WindowHandle window);
  std::array<uilib::BitmapButtonBase*, 4> mainButtons() { return {&stopButton_, &chatButton_, &filesButton_, &endButton_}; }
  void paintStrip(pal::DcHandle dc, int32_t top);
  bool createSpinner(pal::WindowHandle window);
  // Places the spinner beside the title and shows and runs it as the session and mode say.
  void placeSpinner();
  pal::Rect titleArea() const;
  void setTitleFont(int32_t height, int32_t weight);

  // Each tick of the spinner repaints its area through the window's own double-buffered paint, so
  // the frame is drawn on a fresh background and not over the frame before it.
  class SpinnerRepaint : public uilib::GraphicControl {
   public:
    explicit SpinnerRepaint(const uilib::SpinningProgress& spinner) : element_(spinner) {}
    void paint(pal::DcHandle dc, const pal::Rect& area) override;

   private:
    const uilib::SpinningProgress& element_;
  };

  IUICustomerHost* plugin_;
  std::function<void()> onReset_;
  uilib::VistaStyleCaptionBar captionBar_;
  std::shared_ptr<CScreenSharingUI> screenSharing_;
  std::shared_ptr<CSessionUI> session_;
  std::shared_ptr<CChatUI> chat_;
  std::shared_ptr<IFileTransferUI> fileTransfer_;
  std::shared_ptr<FileTransferControls> transferControls_;
  FileTransferWindow* transferWindow_ = nullptr;
  CustomerViewer* viewer_ = nullptr;
  // Held while this computer's screen is shared: releasing it puts the display effects back.
  std::shared_ptr<uilib::DesktopPreferences> desktopPreferences_;
  std::unique_ptr<uilib::SystemMessage> controlNotice_;
  std::vector<std::shared_ptr<uilib::INotificationListener>> subscriptions_;
  ChatStatusPanel statusBar_;
  uilib::Button stopButton_;
  uilib::ToggleButton chatButton_;
  uilib::Button filesButton_;
  uilib::Button endButton_;
  // The backgrounds at the top and above the status bar, the separator between the main buttons
  // and the banner's mark.
  uilib::Bitmap topBackground_, bottomBackground_, separator_, bannerMark_;
  // Where the last layout put the main buttons' columns (left, width), client coordinates.
  std::array<std::pair<int32_t, int32_t>, 4> columns_{};
  uilib::XRichEdit transcriptBox_;
  uilib::XRichEdit typingBox_;
  uilib::XRichEdit inputBox_;
  const uilib::SessionContextBase* context_ = nullptr;
  uilib::ButtonEx sendButton_;
  uilib::ButtonEx linkButton_;
  uilib::CMessageDialogEx* approveDialog_ = nullptr;
  uilib::CMessageDialogEx* requestDialog_ = nullptr;
  std::vector<Line> lines_;
  ZTString typing_;
  ZTString title_;
  pal::FontHandle font_ = 0;
  pal::FontHandle titleFont_ = 0;
  pal::FontHandle captionFont_ = 0;  // the main buttons' captions
  pal::BitmapHandle grip_ = 0;       // the status bar's grip, premultiplied
  bool compact_ = true;
  bool bannerShown_ = false;
  bool restorePending_ = false;
  bool buttonsChosen_ = false;
  bool buttonsPending_ = false;
  bool spinner_ = true;
  uilib::SpinningProgress spinnerControl_;
  SpinnerRepaint spinnerRepaint_{spinnerControl_};
  int32_t fullHeight_ = 400;
};
