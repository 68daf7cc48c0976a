// CDirectoryBrowse: asks the user for a folder on a thread of its own ("BrowseThread"), so that
// the owner window keeps running its message loop. When the picker closes, path() and result()
// hold the outcome, message kBrowseDone is posted to the owner and the done event (if any) is
// set; the owner reads the outcome only after one of those.
//
// One picker per process is open at a time. Destroying the object while the picker is open
// closes the picker and waits up to 10 s for the thread.
#pragma once

#include <cstdint>

#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"
#include "runtime/sync/ZTEvent.h"
#include "runtime/threads/ZTThread.h"

namespace uilib {

class CDirectoryBrowse : public ZTThread {
 public:
  static constexpr uint32_t kBrowseDone = 0x8168;  // WM_APP + 0x168
  static constexpr int32_t kJoinMs = 10000;

  CDirectoryBrowse(pal::WindowHandle owner, const ZTString& title, const ZTString& initialPath, ZTEvent* doneEvent);
  ~CDirectoryBrowse() override;

  ZTResult run() override;
  // 2000 with path() the chosen folder; 2013 when cancelled (path() unchanged); 2008 when the
  // chosen text names no folder.
  ZTResult browse();

  const ZTString& path() const { return _path; }
  const ZTResult& result() const { return _result; }
  // The picker that is open in this process, 0 when none.
  static pal::WindowHandle openPicker();

 private:
  static void onPickerInitialized(pal::WindowHandle picker, void* context);

  pal::WindowHandle _owner;
  ZTString _path;
  ZTString _title;
  ZTResult _result;
  ZTEvent* _doneEvent;
};

}  // namespace uilib
