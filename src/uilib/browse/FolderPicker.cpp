#include "uilib/browse/FolderPicker.h"

#include <string>
#include <vector>

#include "pal/files/PalFiles.h"
#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiDialog.h"
#include "pal/gui/PalGuiFileIcons.h"
#include "pal/gui/PalGuiListView.h"
#include "pal/gui/PalGuiStatic.h"
#include "pal/gui/PalGuiTreeView.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/window/PalMessageQueue.h"
#include "runtime/files/ZTDirectory.h"
#include "uilib/fileopen/FolderEntries.h"

namespace uilib {

using namespace pal::win32;

namespace {

constexpr int32_t kPickerPathCapacity = 260;
constexpr const char16_t* kPickerProperty = u"FolderPicker";

struct FolderPickerRun {
  bool done = false;
  int64_t button = IDCANCEL_;
  ZTString path;
  std::vector<std::u16string> folders;  // a tree item's param indexes its folder here
};

pal::DialogTemplate pickerTemplate(const ZTString& title) {
  pal::DialogTemplate t;
  t.style = 0x90C80000u;  // popup, visible, caption, system menu
  t.rect = pal::Rect{100, 100, 100 + 420, 100 + 372};
  t.title = u"Browse For Folder";
  const uint32_t child = WS_CHILD_ | WS_VISIBLE_;
  t.items = {
      {pal::kStaticClass, FolderPicker::kTitleControl, child, 0, pal::Rect{10, 10, 410, 30}, title.c_str()},
      {pal::kTreeViewClass, FolderPicker::kTreeControl, child | WS_TABSTOP_, 0, pal::Rect{10, 36, 410, 290}, u""},
      {pal::kEditClass, FolderPicker::kPathControl, child | WS_TABSTOP_, 0, pal::Rect{10, 300, 410, 324}, u""},
      {pal::kButtonClass, static_cast<int32_t>(IDOK_), child | WS_TABSTOP_ | BS_DEFPUSHBUTTON_, 0,
       pal::Rect{230, 336, 310, 362}, u"OK"},
      {pal::kButtonClass, static_cast<int32_t>(IDCANCEL_), child | WS_TABSTOP_, 0, pal::Rect{320, 336, 410, 362},
       u"Cancel"},
  };
  return t;
}

uint64_t addFolder(pal::WindowHandle tree, FolderPickerRun& run, uint64_t parent, const std::u16string& label,
                   const std::u16string& path, pal::FileIcon icon) {
  run.folders.push_back(path);
  pal::TreeViewItem item;
  item.parent = parent;
  item.text = label;
  item.image = static_cast<int32_t>(icon);
  item.param = static_cast<int64_t>(run.folders.size() - 1);
  item.hasChildren = true;  // found out when it expands
  return static_cast<uint64_t>(pal::sendMessage(tree, TVM_INSERTITEMW_, 0, reinterpret_cast<intptr_t>(&item)));
}

// The subfolders of `item`, read the first time it expands.
void fillChildren(pal::WindowHandle tree, FolderPickerRun& run, uint64_t item, int64_t param) {
  if (pal::sendMessage(tree, TVM_GETNEXTITEM_, TVGN_CHILD_, static_cast<int64_t>(item))) return;
  if (param < 0 || static_cast<size_t>(param) >= run.folders.size()) return;
  const std::u16string folder = run.folders[static_cast<size_t>(param)];
  for (const FolderEntry& entry : readFolderEntries(folder, u"*", true))
    addFolder(tree, run, item, entry.name, pathInFolder(folder, entry.name), pal::FileIcon::eFolder);
}

// The child of `parent` (0: the roots) whose folder is `path`, or 0.
uint64_t childFor(pal::WindowHandle tree, const FolderPickerRun& run, uint64_t parent, const std::u16string& path) {
  for (auto item =
           static_cast<uint64_t>(pal::sendMessage(tree, TVM_GETNEXTITEM_, TVGN_CHILD_, static_cast<int64_t>(parent)));
       item;
       item = static_cast<uint64_t>(pal::sendMessage(tree, TVM_GETNEXTITEM_, TVGN_NEXT_, static_cast<int64_t>(item)))) {
    pal::TreeViewItem got;
    got.item = item;
    pal::sendMessage(tree, TVM_GETITEMW_, 0, reinterpret_cast<intptr_t>(&got));
    if (got.param >= 0 && static_cast<size_t>(got.param) < run.folders.size() &&
        run.folders[static_cast<size_t>(got.param)] == path)
      return item;
  }
  return 0;
}

// BFFM_SETSELECTION and BFFM_SETEXPANDED: down from the deepest place that holds `path`, each
// folder on the way expanded; nothing when the tree does not reach it.
void selectInitial(pal::WindowHandle tree, FolderPickerRun& run, const std::u16string& path) {
  std::u16string full;
  if (path.empty() || !pal::fullPathName(path, full)) return;
  while (full.size() > 3 && (full.back() == u'\\' || full.back() == u'/')) full.pop_back();
  std::vector<std::u16string> chain;  // full, its parent, ..., the drive
  for (std::u16string at = full;; at = parentFolder(at)) {
    chain.push_back(at);
    if (parentFolder(at) == at) break;
  }
  uint64_t item = 0;
  size_t level = chain.size();
  for (size_t i = 0; i < chain.size() && !item; ++i)  // the deepest place first
    if ((item = childFor(tree, run, 0, chain[i]))) level = i;
  if (!item) return;
  while (level > 0) {
    pal::sendMessage(tree, TVM_EXPAND_, TVE_EXPAND_, static_cast<int64_t>(item));
    const uint64_t next = childFor(tree, run, item, chain[level - 1]);
    if (!next) return;
    item = next;
    --level;
  }
  pal::sendMessage(tree, TVM_SELECTITEM_, TVGN_CARET_, static_cast<int64_t>(item));
  pal::sendMessage(tree, TVM_EXPAND_, TVE_EXPAND_, static_cast<int64_t>(item));
}

void finish(pal::WindowHandle dialog, FolderPickerRun& run, int64_t button) {
  char16_t buffer[kPickerPathCapacity] = {};
  pal::getWindowText(pal::getDlgItem(dialog, FolderPicker::kPathControl), buffer, kPickerPathCapacity);
  run.path = buffer;
  run.button = button;
  run.done = true;
  pal::postWindowMessage(dialog, 0, 0, 0);  // wakes the loop when this came as a sent message
}

void onTreeNotice(pal::WindowHandle dialog, FolderPickerRun& run, const pal::TreeViewNotify& n) {
  const pal::WindowHandle tree = n.header.from;
  if (n.header.code == TVN_ITEMEXPANDINGW_) {
    fillChildren(tree, run, n.itemNew, n.paramNew);
  } else if (n.header.code == TVN_SELCHANGEDW_ && n.itemNew && n.paramNew >= 0 &&
             static_cast<size_t>(n.paramNew) < run.folders.size()) {
    pal::setWindowText(pal::getDlgItem(dialog, FolderPicker::kPathControl),
                       run.folders[static_cast<size_t>(n.paramNew)].c_str());
  } else if (n.header.code == NM_RETURN_) {
    finish(dialog, run, IDOK_);
  }
}

int64_t pickerProc(pal::WindowHandle dialog, uint32_t message, uint64_t wParam, int64_t lParam) {
  if (message == WM_INITDIALOG_) {
    pal::setProp(dialog, kPickerProperty, lParam);
    return 1;
  }
  auto* run = reinterpret_cast<FolderPickerRun*>(pal::getProp(dialog, kPickerProperty));
  if (!run) return 0;
  if (message == WM_NOTIFY_) {
    const auto* header = reinterpret_cast<const pal::NotifyHeader*>(lParam);
    if (header && header->idFrom == FolderPicker::kTreeControl)
      onTreeNotice(dialog, *run, *reinterpret_cast<const pal::TreeViewNotify*>(lParam));
    return 0;
  }
  if (message != WM_COMMAND_) return 0;
  const int64_t id = static_cast<int64_t>(wParam & 0xFFFF);
  if (id != IDOK_ && id != IDCANCEL_) return 0;
  finish(dialog, *run, id);
  return 1;
}

void fillTree(pal::WindowHandle dialog, FolderPickerRun& state, const ZTString& path) {
  const pal::WindowHandle tree = pal::getDlgItem(dialog, FolderPicker::kTreeControl);
  for (const UserPlace& place : userPlaces())
    addFolder(tree, state, 0, place.label, place.path, static_cast<pal::FileIcon>(place.icon));
  selectInitial(tree, state, path.c_str());
  // The initial text stands, whether or not the tree reached it.
  pal::setWindowText(pal::getDlgItem(dialog, FolderPicker::kPathControl), path.c_str());
}

}  // namespace

FolderPicker::Outcome FolderPicker::run(pal::WindowHandle owner, const ZTString& title, ZTString& path,
                                        InitializedCallback callback, void* context) {
  FolderPickerRun state;
  const pal::WindowHandle dialog =
      pal::createDialogIndirectParam(pickerTemplate(title), owner, &pickerProc, reinterpret_cast<intptr_t>(&state));
  if (!dialog) return Outcome::eFailed;
  // The owner stays enabled: it runs on another thread and keeps serving its own messages.
  fillTree(dialog, state, path);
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
  pal::removeProp(dialog, kPickerProperty);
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
