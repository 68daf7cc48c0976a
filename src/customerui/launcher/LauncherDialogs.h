// The launcher's small dialogs on the launcher UI thread: the meeting-id entry, the count-down
// message (the session-ended notice and the unattended connection prompt) and the progress of a
// self-update download. The join and login dialogs come to the front when made and whenever
// activated put the focus back into themselves.
#pragma once

#include <cstdint>
#include <functional>

#include <memory>

#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTString.h"
#include "uilib/dialog/CDialog.h"
#include "uilib/wait/WaitDialog.h"

namespace UICustomerLauncher {

// A text of the resource library; empty when it has none.
ZTString resourceText(uint32_t id);

// Opens a page of the launcher's web site in the user's browser (tests record them instead).
using PageOpener = std::function<void(const ZTString& url)>;
void setPageOpener(PageOpener opener);
void openPage(const ZTString& url);

// The toolkit's "Button" draws no check boxes: owner-drawn buttons whose state the dialog keeps
// draw a square, ticked when set, and their text beside it.
void drawCheckBox(const pal::DrawItemStruct& item, bool on);

class ForegroundDialog : public uilib::CDialog {
 public:
  static constexpr uint32_t kRefocusMessage = 40969;
  using CDialog::CDialog;
  bool attachWindow(pal::WindowHandle window) override;
  bool onMessage(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam, int64_t& result) override;

 protected:
  pal::WindowHandle item(int32_t id) const;
  ZTString itemText(int32_t id, int32_t maxChars) const;
  // OK, as the customer would press it once the dialog is up (an automation agent's answers).
  void pressOkWhenShown();
};

class UIGetMeetingID : public ForegroundDialog {
 public:
  static constexpr int32_t kTemplate = 422;
  static constexpr int32_t kNameControl = 3016;
  static constexpr int32_t kMeetingIdControl = 3047;
  static constexpr int32_t kMeetingIdLength = 11;
  // Runs on OK with a valid id; the main UI asks the launcher to verify it and closes the dialog.
  using Callback = std::function<void(UIGetMeetingID& dialog)>;

  UIGetMeetingID(bool captionOption, Callback callback, const ZTString& name);

  int64_t getMeetingId() const { return meetingId_; }
  const ZTString& getName() const { return name_; }
  const ZTString& formattedId() const { return formatted_; }

  bool onInitialize() override;
  bool onCommand(uint32_t code, int32_t id, pal::WindowHandle control) override;

 private:
  void reformat();
  void accept();

  int64_t meetingId_ = -1;
  ZTString formatted_;
  Callback callback_;
  ZTString name_;
};

// The account login that unattended setup needs. OK checks the entries, then hands the payload
// with "Email" and "Password" to the main UI under a wait box, which the main UI closes once the
// launcher answered.
class UILogin : public ForegroundDialog {
 public:
  static constexpr int32_t kTemplate = 2201;
  static constexpr int32_t kEmail = 1002;
  static constexpr int32_t kPassword = 1003;
  static constexpr int32_t kForgotLink = 3019;
  static constexpr int32_t kHeading = 16049;
  static constexpr int32_t kTitleText = 2009;
  static constexpr int32_t kTabStop = 207;
  static constexpr int32_t kMessageTemplate = 2202;
  using Callback = std::function<void(const ZTContainer& payload)>;
  // The message of a refused entry, by text and heading id.
  using MessageShower = std::function<void(pal::WindowHandle owner, uint32_t textId, uint32_t headingId)>;

  UILogin(bool captionOption, const ZTContainer& payload, Callback callback);
  ~UILogin() override;
  void setMessageShower(MessageShower shower) { showMessage_ = std::move(shower); }
  // Ends the wait, keeping the dialog.
  void closeWaitBox();
  bool waiting() const { return wait_ != nullptr; }

  bool onInitialize() override;
  bool onCommand(uint32_t code, int32_t id, pal::WindowHandle control) override;

 private:
  void accept();

  ZTContainer payload_;
  Callback callback_;
  MessageShower showMessage_;
  std::unique_ptr<uilib::WaitDialog> wait_;
};

// A message that ends itself after its count-down with result 3; any button ends it with its id.
class TimedDialog : public uilib::CDialog {
 public:
  static constexpr int32_t kTextControl = 2009;
  static constexpr uint64_t kTimer = 100;
  static constexpr int32_t kTimedOut = 3;

  TimedDialog(int32_t templateId, int32_t creationFlags);
  ~TimedDialog() override;
  void setSeconds(int32_t seconds) { seconds_ = seconds; }
  int32_t seconds() const { return seconds_; }
  // printf-style, with one integer: the seconds left.
  void setFormat(const ZTString& format) { format_ = format; }
  ZTString text() const;
  // What the caller passes on to runModal or createModeless.
  int32_t creationFlags() const { return creationFlags_; }

  bool onInitialize() override;
  bool onCommand(uint32_t code, int32_t id, pal::WindowHandle control) override;
  bool onTimer(uint64_t timerId) override;

 private:
  int32_t creationFlags_;
  int32_t seconds_ = 0;
  bool secondsSet_ = false;
  bool timing_ = false;
  ZTString format_;
};

class DownloadProgressDialog : public uilib::CDialog {
 public:
  static constexpr int32_t kTemplate = 17104;
  static constexpr int32_t kBar = 1104;
  static constexpr int32_t kTitleControl = 2009;

  DownloadProgressDialog();
  // Clamped to 0..100 and shown on the bar.
  void setProgress(int32_t percent);
  int32_t progress() const { return percent_; }

  bool onInitialize() override;
  bool onCommand(uint32_t code, int32_t id, pal::WindowHandle control) override;

 private:
  int32_t percent_ = 0;
};

}  // namespace UICustomerLauncher
