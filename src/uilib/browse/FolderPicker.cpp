#include "uilib/browse/FolderPicker.h"

#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiDialog.h"
#include "pal/gui/PalGuiStatic.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/window/PalMessageQueue.h"
#include "runtime/files/ZTDirectory.h"

namespace uilib {

using namespace pal::win32;

namespace {

constexpr int32_t kPickerPathCapacity = 260;

struct FolderPickerRun {
  bool done = false;
  int64_t button = IDCANCEL_;
  ZTString path;
};

pal::DialogTemplate pickerTemplate(const ZTString& title) {
  pal::DialogTemplate t;
  t.style = 0x90C80000u;  // popup, visible, caption, system menu
  t.rect = pal::Rect{100, 100, 100 + 420, 100 + 150};
  t.title = u"Browse For Folder";
  const uint32_t child = WS_CHILD_ | WS_VISIBLE_;
  t.items.push_back(
      {pal::kStaticClass, FolderPicker::kTitleControl, child, 0, pal::Rect{10, 10, 410, 40}, title.c_str()});
  t.items.push_back(
      {pal::kEditClass, FolderPicker::kPathControl, child | WS_TABSTOP_, 0, pal::Rect{10, 50, 410, 74}, u""});
  t.items.push_back({pal::kButtonClass, static_cast<int32_t>(IDOK_), child | WS_TABSTOP_ | BS_DEFPUSHBUTTON_, 0,
                     pal::Rect{230, 100, 310, 126}, u"OK"});
  t.items.push_back({pal::kButtonClass, static_cast<int32_t>(IDCANCEL_), child | WS_TABSTOP_, 0,
                     pal::Rect{320, 100, 400, 126}, u"Cancel"});
  return t;
}

int64_t pickerProc(pal::WindowHandle dialog, uint32_t message, uint64_t wParam, int64_t lParam) {
  if (message == WM_INITDIALOG_) {
    pal::setProp(dialog, u"FolderPicker", lParam);
    return 1;
  }
  if (message != WM_COMMAND_) return 0;
  const int64_t id = static_cast<int64_t>(wParam & 0xFFFF);
  if (id != IDOK_ && id != IDCANCEL_) return 0;
  auto* run = reinterpret_cast<FolderPickerRun*>(pal::getProp(dialog, u"FolderPicker"));
  if (!run) return 0;
  char16_t buffer[kPickerPathCapacity] = {};
  pal::getWindowText(pal::getDlgItem(dialog, FolderPicker::kPathControl), buffer, kPickerPathCapacity);
  run->path = buffer;
  run->button = id;
  run->done = true;
  return 1;
}

}  // namespace

FolderPicker::Outcome FolderPicker::run(pal::WindowHandle owner, const ZTString& title, ZTString& path,
                                        InitializedCallback callback, void* context) {
  FolderPickerRun state;
  const pal::WindowHandle dialog =
      pal::createDialogIndirectParam(pickerTemplate(title), owner, &pickerProc, reinterpret_cast<intptr_t>(&state));
  if (!dialog) return Outcome::eFailed;
  // The owner stays enabled: it runs on another thread and keeps serving its own messages.
  pal::setWindowText(pal::getDlgItem(dialog, kPathControl), path.c_str());
  pal::showWindow(dialog, SW_SHOW_);
  if (callback) callback(dialog, context);
  pal::Message message;
  bool quit = false;
  while (!state.done) {
    if (!pal::getMessage(message)) {
      quit = true;  // handed on to the caller's loop
      break;
    }
    if (!pal::isDialogMessage(dialog, message)) pal::dispatchMessage(message);
  }
  pal::removeProp(dialog, u"FolderPicker");
  pal::destroyWindow(dialog);
  if (quit) {
    pal::postQuit(static_cast<int32_t>(message.wParam));
    return Outcome::eCancelled;
  }
  if (state.button != IDOK_) return Outcome::eCancelled;
  path = state.path;
  return ZTDirectory::exists(path).getCode() == ZTStatus::eYes ? Outcome::eChosen : Outcome::eNoFolder;
}

}  // namespace uilib
