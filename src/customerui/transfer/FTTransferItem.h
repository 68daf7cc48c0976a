// FTTransferItem: one row of the file-transfer window, one per transfer, known by its send
// cookie and direction. It shows a caption, a progress bar with its percentage and a second line
// (sizes and rate while running, the size or the error at the end), and, once finished, a button
// to remove it and, for what was received, a link that opens it.
//
// States: 1 waiting, 2 receiving, 3 sending, 4 received, 5 sent, 6 cancelled, 7 failed. The first
// closing event finishes a row; a finished row still turns failed on an error.
//
// A received row opens what the transfer wrote: for a single entry the entry below the target
// folder that the last progress report named (the written path, normalised, and only when it lies
// inside the target folder), else the target folder itself. The sender's own folder name is
// shown nowhere and never opened: it is the peer's text.
//
// UI thread only. The row's buttons are owner-drawn children; their commands reach the row.
#pragma once

#include <cstdint>
#include <map>

#include "pal/gui/PalGuiTypes.h"
#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTString.h"
#include "uilib/window/BaseWindow.h"

class FTTransferItem : public uilib::BaseWindow {
 public:
  static constexpr int32_t kWindowId = 36800;
  static constexpr int32_t kRunningLink = 37692;
  static constexpr int32_t kFinishedLink = 37693;
  static constexpr int32_t kOpenLink = 37694;
  static constexpr int32_t kCancelButton = 37688;
  static constexpr int32_t kRemoveButton = 37690;
  static constexpr uint32_t kCancelRequest = 40968;  // to the file-transfer window: incoming, cookie
  static constexpr int32_t kHeight = 58;
  static constexpr uint32_t kBytesUnit = 37677, kKilobytesUnit = 37678, kMegabytesUnit = 37679;

  enum State : int32_t { eWaiting = 1, eReceiving, eSending, eReceived, eSent, eCancelled, eFailed };
  enum Outcome : int32_t { eOutcomeCancelled = 0, eOutcomeDone = 1, eOutcomeFailed = 2 };

  // From a prepare payload: "SendCookie", "IsReceiving", "Folder", "IsSingleEntry".
  explicit FTTransferItem(const ZTContainer& init, uint32_t nowTick);
  ~FTTransferItem() override;

  bool createWindow(uilib::ModuleInstance module, pal::WindowHandle parent, const pal::Rect& rect);
  void loadTexts();

  // A progress payload ("TotalBytes", "BytesSent", "FileName"); the tick is the time of arrival.
  void update(const ZTContainer& status, uint32_t nowTick);
  void finish(int32_t outcome);
  // An error payload: "ErrorType", and "ErrorDescription" as a file descriptor whose "ABSNAME"
  // becomes the name.
  void fail(const ZTContainer& error);
  // Lays the buttons out for the current state and size.
  void layout();

  int32_t sendCookie() const { return cookie_; }
  bool isIncoming() const { return incoming_; }
  bool isFinished() const { return finished_; }
  int32_t state() const { return state_; }
  const ZTString& name() const { return name_; }
  int64_t totalBytes() const { return total_; }
  int64_t bytesSent() const { return sent_; }
  double rate() const { return rate_; }
  ZTString caption() const;
  ZTString detail() const;
  // The percentage the bar shows; -1 without a total.
  int32_t percent() const;
  // What the open link opens (empty: nothing).
  ZTString openTarget() const;

  // Sizes of the second line: both values in the unit of the total.
  struct Sized {
    int64_t total;
    int64_t sent;
    uint32_t unit;
  };
  static Sized sizeUnits(int64_t total, int64_t sent);
  // The rate (bytes per millisecond) as the second line shows it: whole kilobytes a second, or
  // whole bytes below one.
  static void rateUnits(double rate, int64_t& value, uint32_t& unit);
  // The entry below `folder` that `written` names (its first part under the folder), normalised;
  // empty when `written` does not lie inside `folder`.
  static ZTString entryInside(const ZTString& folder, const ZTString& written);

  // BaseWindow.
  bool onCreate(pal::WindowHandle window, const pal::CreateWindowArgs* args) override;
  void onCommand(uint64_t wParam, int64_t lParam) override;
  void onDrawItem(uint64_t wParam, int64_t lParam) override;
  void onSize(uint64_t wParam, int64_t lParam) override;
  void paint(const pal::PaintInfo& info) override;

 private:
  ZTString text(uint32_t id) const;
  void paintProgress(pal::DcHandle dc, const pal::Rect& client);
  void showButton(int32_t id, bool show);
  pal::WindowHandle fileTransferWindow() const;

  int32_t cookie_ = -1;
  bool incoming_ = false;
  bool single_ = false;
  ZTString folder_;
  ZTString name_;
  ZTString written_;
  int64_t total_ = 0;
  int64_t sent_ = 0;
  double rate_ = 0.0;
  std::map<uint32_t, ZTString> texts_;
  pal::FontHandle bold_ = 0;
  pal::FontHandle normal_ = 0;
  pal::FontHandle small_ = 0;
  uint32_t lastTick_ = 0;
  int64_t lastBytes_ = 0;
  bool finished_ = false;
  int32_t errorType_ = 0;
  int32_t state_ = eWaiting;
};
