/*
 * Runs one rename attempt after another in the same dialog until one succeeds or the customer
 * cancels. Edits go through evaluate(), which alone enables OK after resetForEntry() has disabled
 * it; onOK() then hands a copy of the payload to the callback from inside a wait box. The outcome
 * does not come back from that call but through computerRenamed(), which ends the wait box first
 * and then closes the dialog, switches to duplicate mode or shows a message. The dialog ends with
 * 0 when it could not be set up, 1 when renamed and 2 when cancelled.
 */
#include "customerui/launcher/RenameComputerDialog.h"

#include <string_view>
#include <vector>

#include "customerui/launcher/UnattendedDialogs.h"
#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiDialog.h"
#include "pal/gui/PalGuiEditCommands.h"
#include "pal/gui/PalGuiIcon.h"
#include "pal/gui/PalGuiStatic.h"
#include "pal/gui/PalGuiText.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/window/PalWindow.h"
#include "runtime/core/ZTLog.h"
#include "runtime/desktop/ZTWin32Utils.h"
#include "uilib/dialog/CMessageDialog.h"
#include "uilib/edit/EditMenuRenderer.h"
#include "uilib/frame/FrameWindow.h"
#include "uilib/html/CDrawHtml.h"

namespace UICustomerLauncher {

namespace w = pal::win32;

namespace {

constexpr const char16_t* kRenameFn = u"RenameComputerDialog";
constexpr int32_t kGap = 12;

// A child's rectangle in the dialog's client coordinates.
pal::Rect childRect(pal::WindowHandle dialog, pal::WindowHandle child) {
  pal::Rect r{};
  pal::getWindowRect(child, r);
  pal::Point a{r.left, r.top}, b{r.right, r.bottom};
  pal::screenToClient(dialog, a);
  pal::screenToClient(dialog, b);
  return pal::Rect{a.x, a.y, b.x, b.y};
}

void moveTo(pal::WindowHandle child, int32_t x, int32_t y) {
  // The zero size and the zero window before it are ignored because of the flags, so the control
  // keeps its size and its place in the tab order.
  pal::setWindowPos(child, 0, x, y, 0, 0, w::SWP_NOSIZE_ | w::SWP_NOZORDER_ | w::SWP_NOACTIVATE_);
}

// Fits a plain function to the wait box. run() reports success whatever the function did, since
// the result of the rename arrives separately in computerRenamed().
class RenameWork : public uilib::IWaitWork {
 public:
  explicit RenameWork(std::function<void()> work) : work_(std::move(work)) {}
  ZTResult run() override {
    work_();
    return ZTError::eNoError;
  }

 private:
  std::function<void()> work_;
};

}  // namespace

RenameComputerDialog::RenameComputerDialog(Callback callback)
    : ForegroundDialog(kTemplate, true, 0), notice_(resourceText(33002)), callback_(std::move(callback)) {
  showMessage_ = [](pal::WindowHandle owner, const ZTString& text) {
    uilib::showMessageEx(owner, 10004, resourceText(38165), text, 0, true, 4);
  };
}

RenameComputerDialog::~RenameComputerDialog() {
  // Only onOK() frees the wait box; here and elsewhere it is merely told to end.
  if (wait_) wait_->closeWithResult(1);
}

void RenameComputerDialog::setPayload(const ZTContainer& payload) {
  payload_ = payload;
  ZTString name;
  payload_.getString(u"Nickname", name);
  // Before the window exists the payload is just kept, and onInitialize() fills the name box from
  // it.
  if (getHandle()) pal::setWindowText(item(kName), name.c_str());
}

bool RenameComputerDialog::onInitialize() {
  pal::setWindowText(item(kNotice), notice_.c_str());
  pal::sendMessage(item(kIcon), w::STM_SETICON_, reinterpret_cast<uint64_t>(pal::loadSystemIcon(w::IDI_EXCLAMATION_)), 0);
  std::shared_ptr<uilib::EditMenuRenderer> menu(new (std::nothrow) uilib::EditMenuRenderer());
  if (!menu) {
    ztLogResultAt(ZTLogLevel::eWarning, ZTResultCode(ZTError::eNoMemory), ZT_HERE);
    closeWithResult(0);
    return false;
  }
  menu->attach(item(kName));
  nameEdit_.setHandler(menu);
  nameEdit_.attach(item(kName), true, static_cast<uint32_t>(kName));
  ZTString name;
  payload_.getString(u"Nickname", name);
  pal::setWindowText(item(kName), name.c_str());
  duplicate_ = false;
  layout();
  resetForEntry();
  return false;
}

// Starts a fresh entry, both at first and after a name was taken. OK stays disabled until the
// customer edits the name or clicks the replace box, as both lead to evaluate().
void RenameComputerDialog::resetForEntry() {
  changed_ = false;
  replace_ = false;
  pal::enableWindow(item(w::IDOK_), false);
  pal::invalidateRect(item(kReplace), nullptr, true);
  pal::setFocus(item(kName));
  // Selects the whole name, so that typing replaces it.
  pal::sendMessage(item(kName), w::EM_SETSEL_, 0, -1);
  ZTWin32Utils::forceForegroundWindow(getHandle(), false);
}

// Normal mode: the name under the dialog's top; duplicate mode: under the notice, with the
// replace box below it. The dialog ends 12 pixels under its buttons.
void RenameComputerDialog::layout() {
  const pal::WindowHandle dialog = getHandle();
  // The notice is never moved, so it serves as the fixed anchor and a repeated call gives the same
  // places. With a notice from 10 to 50 and a name box and a replace box each 20 high, the buttons
  // start at 16 + 20 + 12 = 48 in normal mode and at 56 + 20 + 12 + 20 + 12 = 120 in duplicate
  // mode.
  const pal::Rect notice = childRect(dialog, item(kNotice));
  const pal::Rect name = childRect(dialog, item(kName));
  const int32_t nameTop = duplicate_ ? notice.bottom + 6 : notice.top + 6;
  const int32_t nameBottom = nameTop + (name.bottom - name.top);
  moveTo(item(kName), name.left, nameTop);
  moveTo(item(kLabel), notice.left, nameTop + 3);
  const int32_t show = duplicate_ ? w::SW_SHOW_ : w::SW_HIDE_;
  for (const int32_t id : {kNotice, kReplace, kIcon}) pal::showWindow(item(id), show);
  // Read before the box is moved; only its left edge and its height are used, and the move changes
  // neither.
  const pal::Rect box = childRect(dialog, item(kReplace));
  if (duplicate_) moveTo(item(kReplace), box.left, nameBottom + kGap);
  int32_t buttonsTop = nameBottom + kGap;
  if (duplicate_) buttonsTop += (box.bottom - box.top) + kGap;
  int32_t bottom = buttonsTop;
  for (const int32_t id : {int32_t(w::IDOK_), int32_t(w::IDCANCEL_)}) {
    const pal::Rect button = childRect(dialog, item(id));
    moveTo(item(id), button.left, buttonsTop);
    bottom = buttonsTop + (button.bottom - button.top);
  }
  pal::Rect window{};
  pal::getWindowRect(dialog, window);
  pal::setWindowPos(dialog, 0, 0, 0, window.right - window.left, bottom + kGap,
                    w::SWP_NOMOVE_ | w::SWP_NOZORDER_ | w::SWP_NOACTIVATE_);
  pal::invalidateRect(dialog, nullptr, true);
}

// Also sets changed_ and the state of the OK button, so a call is more than a check. `name`
// receives the trimmed text even when it fails.
bool RenameComputerDialog::evaluate(bool tip, ZTString& name) {
  name = trimmedNickname(itemText(kName, 128));
  ZTString current;
  payload_.getString(u"Nickname", current);
  // Compared with the nickname from setPayload(), not with the name sent last: onOK() changes a
  // copy and leaves payload_ as it was.
  changed_ = std::u16string_view(name.c_str()) != current.c_str();
  bool passes = !name.empty() && name.length() <= kMaxName;
  if (!passes && tip) {
    ZTString text;
    if (name.empty()) {
      text = resourceText(16031);
    } else {
      text.format(resourceText(33004).c_str(), kMaxName);
      text.append(u" ");
      text.append(resourceText(33005));
    }
    showEditTip(getHandle(), kName, name.empty() ? 16030 : 33004, text);
  }
  // An unchanged name is worth sending only in duplicate mode with the replace box ticked. A name
  // of 1 to 32 characters that differs from the current one passes in either mode.
  const bool ok = passes && (changed_ || (duplicate_ && replace_));
  pal::enableWindow(item(w::IDOK_), ok);
  return ok;
}

bool RenameComputerDialog::onCommand(uint32_t code, int32_t id, pal::WindowHandle control) {
  ZTString name;
  if (code == w::EN_CHANGE_ && id == kName) {
    evaluate(true, name);
    return true;
  }
  if (code != w::BN_CLICKED_) return ForegroundDialog::onCommand(code, id, control);
  switch (id) {
    case kReplace:
      // The box is drawn by onDrawItem() from replace_, so the flag is the state itself and a
      // repaint is needed to show the change.
      replace_ = !replace_;
      pal::invalidateRect(item(kReplace), nullptr, true);
      evaluate(false, name);
      return true;
    case w::IDOK_:
      onOK();
      return true;
    case w::IDCANCEL_:
      if (wait_) wait_->closeWithResult(1);
      closeWithResult(2);
      return true;
    default:
      return ForegroundDialog::onCommand(code, id, control);
  }
}

void RenameComputerDialog::onOK() {
  ZTString name;
  // Checks again on OK and takes the trimmed name from this call, which is the one sent.
  if (!evaluate(true, name)) return;
  const bool replace = duplicate_ && replace_;
  ZTString text = resourceText(33003);
  text.append(u"\n");
  text.append(resourceText(33000));
  wait_ = std::make_unique<uilib::WaitDialog>();
  // Name and replace choice are captured by value, so the work sends what was in the dialog when
  // OK was pressed.
  wait_->run(getHandle(), std::make_shared<RenameWork>([this, name, replace] {
               if (!callback_) {
                 ztLogResultAt(ZTLogLevel::eError, ztErrorAt(ZTError::eNotInitialized, ZT_HERE), ZT_HERE);
                 return;
               }
               ZTContainer sent = payload_;
               if (duplicate_) sent.setBool(u"ReplaceNickname", replace);
               sent.setString(u"Nickname", name);
               callback_(sent);
             }),
             resourceText(38165), text, 0);
  // run() has returned, so the box can be freed. Until here wait_ is set, which is what waiting()
  // reports and what lets the answer or Cancel end the box.
  wait_.reset();
}

void RenameComputerDialog::computerRenamed(const ZTContainer& result) {
  if (wait_) wait_->closeWithResult(1);
  // Starts as success, so an answer from which getResult() sets nothing counts as renamed.
  ZTResult outcome = ZTError::eNoError;
  result.getResult(u"Result", outcome);
  const int32_t code = outcome.getCode();
  if (code == ZTError::eNoError) {
    ZTString name;
    result.getString(u"Nickname", name);
    ztLog(ZTLogLevel::eInfo, nullptr, u"QELCrypto", u"%s - Renamed successfully: %s", kRenameFn, name.c_str());
    closeWithResult(1);
    return;
  }
  // The dialog stays open, now with the notice and the replace box. The layout comes first, then
  // the entry starts over with the box unticked.
  if (code == kNameTaken) {
    duplicate_ = true;
    layout();
    resetForEntry();
    return;
  }
  ZTString text;
  // Code 2024 has a reason text of its own; other failures share 33006. Either one is set into the
  // sentence of 33007, and the dialog stays open.
  text.format(resourceText(33007).c_str(), resourceText(code == 2024 ? 33001 : 33006).c_str());
  if (showMessage_) showMessage_(getHandle(), text);
}

bool RenameComputerDialog::onDrawItem(int32_t id, const pal::DrawItemStruct* drawn) {
  if (id == kReplace && drawn) {
    drawCheckBox(*drawn, replace_);
    return true;
  }
  if (id != kNotice || !drawn) return ForegroundDialog::onDrawItem(id, drawn);
  uilib::FrameWindow::drawDialogFace(drawn->itemRect, drawn->dc, getHandle(), u"RenameComputerDialog::onDrawItem()");
  pal::Rect box = drawn->itemRect;
  uilib::CDrawHtml::drawHtml(notice_.c_str(), notice_.length(), &box, w::DT_WORDBREAK_ | w::DT_NOPREFIX_, drawn->dc);
  return true;
}

}  // namespace UICustomerLauncher
