#include "uilib/browse/CDirectoryBrowse.h"

#include <atomic>

#include "pal/gui/PalGuiDialog.h"
#include "pal/gui/PalGuiWindow.h"
#include "uilib/browse/FolderPicker.h"

namespace uilib {

namespace {

std::atomic<pal::WindowHandle> gOpenFolderPicker{0};

}  // namespace

CDirectoryBrowse::CDirectoryBrowse(pal::WindowHandle owner, const ZTString& title, const ZTString& initialPath,
                                   ZTEvent* doneEvent)
    : ZTThread(u"BrowseThread", 2), _owner(owner), _path(initialPath), _title(title), _doneEvent(doneEvent) {}

CDirectoryBrowse::~CDirectoryBrowse() {
  const pal::WindowHandle picker = gOpenFolderPicker.load();
  if (picker) pal::postWindowMessage(picker, pal::win32::WM_CLOSE_, 0, 0);
  join(kJoinMs, false, false);
}

pal::WindowHandle CDirectoryBrowse::openPicker() { return gOpenFolderPicker.load(); }

void CDirectoryBrowse::onPickerInitialized(pal::WindowHandle picker, void* context) {
  (void)context;
  gOpenFolderPicker = picker;
}

ZTResult CDirectoryBrowse::run() {
  _result = browse();
  pal::postWindowMessage(_owner, kBrowseDone, 0, 0);
  if (_doneEvent) _doneEvent->set();
  return ZTResultCode(ZTError::eNoError);
}

ZTResult CDirectoryBrowse::browse() {
  ZTString chosen = _path;
  const FolderPicker::Outcome outcome = FolderPicker::run(_owner, _title, chosen, &onPickerInitialized, this);
  gOpenFolderPicker = 0;
  switch (outcome) {
    case FolderPicker::Outcome::eChosen: _path = chosen; return ZTResultCode(ZTError::eNoError);
    case FolderPicker::Outcome::eCancelled: return ZTResultCode(ZTError::eIncomplete);
    case FolderPicker::Outcome::eNoFolder:
      return ZTResult(ZTError::eNotFound, u"SHGetPathFromIDList failed to convert folder ID to path");
    case FolderPicker::Outcome::eFailed: break;
  }
  return ztErrorAt(ZTResultCode(ZTError::eNoMemory), ZT_HERE);
}

}  // namespace uilib
