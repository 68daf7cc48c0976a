// CFileOpenSaveDlg: lets the user pick several files and folders at once (to send them to the
// expert). The toolkit's own dialog over the file system: template 2204 of the resource
// library (or a built-in one when the library has none) with the list of the current folder's
// entries 1121, the user's places 1139, the Up button 1138, the file-name box 1152, the accept
// button 6099 and the cancel button 2109. A double click (or Enter) on a folder enters it, on a
// file accepts it; a place enters its folder. The selected entries' names go into the box, one
// alone as it is, several each in double quotes. Names are typed alone or each in double quotes,
// taken in the current folder unless they hold a "\", and accepted only when they exist.
//
// Threads: show runs modally on the calling UI thread; closeDlg may come from any thread. The
// lock keeps a dialog from being ended while another show starts.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "pal/text/PalResources.h"
#include "uilib/fileopen/FolderEntries.h"
#include "pal/window/PalWindow.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

namespace uilib {

class CFileOpenSaveDlg {
 public:
  static constexpr uint32_t kTemplate = 2204;
  static constexpr int32_t kAcceptButton = 6099;
  static constexpr int32_t kCancelButton = 2109;
  static constexpr int32_t kItemList = 1121;
  static constexpr int32_t kFolderText = 1137;
  static constexpr int32_t kUpButton = 1138;
  static constexpr int32_t kPlacesList = 1139;
  static constexpr int32_t kFileNameLabel = 1090;
  static constexpr int32_t kTypeLabel = 1089;
  static constexpr int32_t kTypeList = 1136;
  static constexpr int32_t kFileNameBox = 1152;
  static constexpr uint32_t kTitleString = 38071;
  static constexpr uint32_t kNotFoundCaption = 38185;
  static constexpr uint32_t kNotFoundText = 38186;
  static constexpr int32_t kMessageTemplate = 10004;
  static constexpr int32_t kCloseWaitMs = 10000;  // the destructor's wait for a show elsewhere

  CFileOpenSaveDlg() = default;
  CFileOpenSaveDlg(const CFileOpenSaveDlg&) = delete;
  CFileOpenSaveDlg& operator=(const CFileOpenSaveDlg&) = delete;
  // A show that runs on another thread is ended, and waited for (at most kCloseWaitMs) until it
  // lets go of the object.
  ~CFileOpenSaveDlg();

  // 2000 when names were accepted, 2028 when the dialog was left without, 2009 while another
  // show of this object runs, 2002 without a template module.
  ZTResult show(pal::WindowHandle owner, const pal::ResourceModule* templateModule, bool centreOnMonitor,
                bool multiSelect);
  // Full paths of the chosen names, in order.
  std::vector<ZTString> getSelectedPaths();
  void closeDlg();
  void setAlternativeIcon(bool alternative) { alternativeIcon_ = alternative; }
  void setInitialFolder(const ZTString& folder) { initialFolder_ = folder; }

  pal::WindowHandle dialogWindow() const { return dialog_.load(); }
  const ZTString& currentFolder() const { return currentFolder_; }
  const std::vector<ZTString>& chosenNames() const { return chosen_; }

  // The names of a file-name text: each quoted name, or the whole text as one name.
  static std::vector<ZTString> splitNames(const ZTString& text);

 private:
  static int64_t dialogProc(pal::WindowHandle dialog, uint32_t message, uint64_t wParam, int64_t lParam);
  ZTResult run();
  void onInitDialog(pal::WindowHandle dialog);
  bool onNotify(int64_t lParam);
  void enterFolder(const std::u16string& folder);
  void onSelectionChanged();
  void onActivate(int32_t item);
  void centre(pal::WindowHandle dialog);
  void accept();
  bool acceptNames(const ZTString& text);
  void finish();
  void endDialog();

  std::vector<ZTString> chosen_;
  std::vector<ZTString> paths_;
  ZTString currentFolder_;
  bool accepted_ = false;
  ZTResult status_;
  pal::WindowHandle owner_ = 0;
  const pal::ResourceModule* module_ = nullptr;
  bool multiSelect_ = false;
  std::mutex lock_;  // "CFileOpenSaveDlg::_dlgClosedMutex"
  std::condition_variable closedChanged_;
  bool closed_ = true;
  std::atomic<pal::WindowHandle> dialog_{0};
  std::atomic<bool> ending_{false};
  std::vector<FolderEntry> entries_;  // what the list shows, in its order
  std::vector<UserPlace> places_;
  ZTString lastText_;  // the file-name text this object put into the box last
  ZTString initialFolder_;
  bool centreOnMonitor_ = true;
  bool alternativeIcon_ = false;
};

}  // namespace uilib
