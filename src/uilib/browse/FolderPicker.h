// FolderPicker: the toolkit's own folder picker, a small modal dialog over the file system: a
// title, the tree of folders under the user's places and the drive (each folder's subfolders
// read when it expands; hidden ones left out), the folder path (the selected folder's, or typed
// or edited by the user), OK and Cancel. The initial folder is selected and expanded when the
// tree reaches it. It runs on the calling thread until the user leaves it or it is sent
// WM_CLOSE.
#pragma once

#include <cstdint>

#include "pal/window/PalWindow.h"
#include "runtime/core/ZTString.h"

namespace uilib {

class FolderPicker {
 public:
  static constexpr int32_t kTitleControl = 100;
  static constexpr int32_t kPathControl = 101;
  static constexpr int32_t kTreeControl = 102;

  enum class Outcome { eChosen, eCancelled, eNoFolder, eFailed };

  // Called on the picker's thread once its window exists (BFFM_INITIALIZED).
  using InitializedCallback = void (*)(pal::WindowHandle picker, void* context);

  // `path` holds the initial folder on entry and the chosen text on eChosen and eNoFolder
  // (the text named no existing folder).
  static Outcome run(pal::WindowHandle owner, const ZTString& title, ZTString& path, InitializedCallback callback,
                     void* context);
};

}  // namespace uilib
