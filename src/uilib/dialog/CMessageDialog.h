// The toolkit's message dialogs: CMessageDialog with a plain title and message, CMessageDialogEx
// whose message is drawn as HTML-subset text and which can answer itself for the test
// automation. The template decides the buttons; any button ends the dialog with its id.
#pragma once

#include <cstdint>
#include <functional>

#include "uilib/dialog/CDialog.h"

namespace uilib {

class CMessageDialog : public CDialog {
 public:
  static constexpr int32_t kMessageControl = 2009;
  static constexpr int32_t kSecondTextControl = 1216;

  using CDialog::CDialog;
  bool onInitialize() override;
  bool onCommand(uint32_t code, int32_t id, pal::WindowHandle control) override;

  // The result: the button's id, 2 (IDCANCEL) without a button, 0 when no window could be made.
  static int32_t show(pal::WindowHandle owner, int32_t templateId, int32_t creationFlag, bool titleOption,
                      int32_t iconType);
  static int32_t show(pal::WindowHandle owner, int32_t templateId, const ZTString& title, const ZTString& message,
                      int32_t creationFlag, bool titleOption, int32_t iconType);

 protected:
  // Steps shared by both dialogs: the close item grayed, the texts put in and formatted.
  void initializeTexts(const ZTString& title, const ZTString& message);
};

class CMessageDialogEx : public CMessageDialog {
 public:
  static constexpr uint32_t kAutomationApplication = 202;
  static constexpr uint32_t kAutomationModule = 21;
  // Asks the automation agent for a request to (application, module); a code of 2000 or below
  // means the exchange succeeded.
  using AutomationQuery = std::function<int32_t(uint32_t application, uint32_t module)>;

  using CMessageDialog::CMessageDialog;
  bool onInitialize() override;
  bool onDrawItem(int32_t id, const pal::DrawItemStruct* item) override;
  void setMessage(const ZTString& message);
  void setTitle(const ZTString& title);
  const ZTString& message() const { return message_; }

  // The automation agent a dialog asks; none by default.
  static void setAutomationQuery(AutomationQuery query);
  // The self-answer under the automation agent is for tests only and off unless enabled here.
  static void enableAutoAnswerForTests(bool enabled);

 private:
  ZTString message_;
  ZTString title_;
};

int32_t showMessageEx(pal::WindowHandle owner, int32_t templateId, const ZTString& title, const ZTString& message,
                      int32_t creationFlag, bool titleOption, int32_t iconType);

}  // namespace uilib
