/*
 * Presents one transfer as a window of its own, with caption, progress bar, detail line, name link
 * and a cancel or remove button. update() takes over the figures of a status and works out the
 * rate; finish() settles the final state, the path that can be opened and the visible buttons;
 * fail() records the error and ends in finish(). The caption, detail line, layout and colours are
 * all chosen by state_, so it has to be set before they are worked out. Cancel and remove clicks
 * are posted to the file-transfer window, since the row does not delete itself.
 */
#include "customerui/transfer/FTTransferItem.h"

#include <algorithm>
#include <vector>

#include "customerui/transfer/ChildClipping.h"
#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiDialog.h"
#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiShell.h"
#include "pal/gui/PalGuiText.h"
#include "pal/gui/PalGuiWindow.h"
#include "runtime/core/ZTLog.h"
#include "transfer/records/FileTransferNotification.h"
#include "uilib/draw/DrawingHelpers.h"
#include "uilib/draw/MemoryDC.h"
#include "uilib/window/WindowHelpers.h"

namespace {

using namespace pal::win32;
namespace ftn = FileTransferNotification;

// Indexed by state_, so the order must follow the state values. caption() clamps the state before
// the lookup and uses another text for an incoming transfer that is still waiting.
constexpr uint32_t kCaptionIds[8] = {0, 37664, 37666, 37665, 37669, 37667, 37668, 36804};
// loadTexts() reads exactly these ids, and text() gives an empty string for an id that was not
// loaded, so each text the row uses has to be listed here. The ids 36805 to 36811 belong to the
// error types 0 to 6.
constexpr uint32_t kTextIds[] = {37664, 37665, 37666, 37667, 37668, 37669, 36804, 37686, 37677, 37678, 37679,
                                 37683, 37684, 37681, 37682, 37685, 36814, 36805, 36806, 36807, 36808, 36809,
                                 36810, 36811, 38007, 37691};
constexpr uint32_t kFirstErrorText = 36805;
constexpr int32_t kErrorTypes = 7;
constexpr pal::Color kWhite = pal::rgb(255, 255, 255);
constexpr pal::Color kGrey = pal::rgb(128, 128, 128);
constexpr pal::Color kRed = pal::rgb(224, 64, 64);

// Parts of a path split at either separator, "." and ".." resolved; false when ".." leaves the root.
bool pathParts(const std::u16string& path, std::vector<std::u16string>& parts) {
  size_t start = 0;
  // start can equal the size once, for the empty part after a trailing separator; end + 1 then
  // passes it and the loop stops. "/a/./b/../c" gives a and c.
  while (start <= path.size()) {
    size_t end = path.find_first_of(u"/\\", start);
    if (end == std::u16string::npos) end = path.size();
    const std::u16string part = path.substr(start, end - start);
    if (part == u"..") {
      // "/../a" fails here. parts then holds only what was gathered so far, so callers use it only
      // after a true result.
      if (parts.empty()) return false;
      parts.pop_back();
    } else if (!part.empty() && part != u".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  return true;
}

bool isAbsolute(const std::u16string& path) { return !path.empty() && (path[0] == u'/' || path[0] == u'\\'); }

// Writes forward slashes whichever separator the input had; no parts at all give the root, "/".
std::u16string joined(const std::vector<std::u16string>& parts, size_t count) {
  std::u16string out;
  for (size_t i = 0; i < count; ++i) out += u"/" + parts[i];
  return out.empty() ? u"/" : out;
}

}  // namespace

FTTransferItem::FTTransferItem(const ZTContainer& init, uint32_t nowTick)
    : cookie_(ftn::getSendCookie(init)),
      incoming_(ftn::isReceiving(init)),
      single_(ftn::isSingleEntry(init)),
      folder_(ftn::getFolder(init)),
      lastTick_(nowTick) {
  // The row shows the folder until a status brings a file name.
  name_ = folder_;
}

FTTransferItem::~FTTransferItem() {
  // The window goes before the fonts, because its buttons were given normal_ through WM_SETFONT.
  // The isWindow() test covers a window already destroyed together with its parent.
  if (getHwnd() && pal::isWindow(getHwnd())) pal::destroyWindow(getHwnd());
  for (pal::FontHandle font : {bold_, normal_, small_})
    if (font) pal::deleteObject(font);
}

// ---- what the row shows ----

FTTransferItem::Sized FTTransferItem::sizeUnits(int64_t total, int64_t sent) {
  // The total picks the unit for both numbers so that they can be compared: 5242880 in total with
  // 1572864 sent becomes 5 and 1 in megabytes. The divisions drop the remainder, and a total of
  // 1023 is still counted in bytes.
  if (total > 1023) {
    if (total < 1048576) return Sized{total / 1024, sent / 1024, kKilobytesUnit};
    return Sized{total / 1048576, sent / 1048576, kMegabytesUnit};
  }
  return Sized{total, sent, kBytesUnit};
}

// The rate comes in bytes per millisecond, as update() computes it, which is the same as thousands
// of bytes per second. 0.5 becomes 500 in the byte unit, and 2.7 becomes 2 in the kilobyte unit.
void FTTransferItem::rateUnits(double rate, int64_t& value, uint32_t& unit) {
  unit = kKilobytesUnit;
  if (rate < 1.0) {
    rate *= 1000.0;
    unit = kBytesUnit;
  }
  value = static_cast<int64_t>(rate);
}

ZTString FTTransferItem::text(uint32_t id) const {
  const auto it = texts_.find(id);
  return it == texts_.end() ? ZTString(u"") : it->second;
}

void FTTransferItem::loadTexts() {
  for (uint32_t id : kTextIds) texts_[id].fromRes(id, u"");
  // The fallback text is set only while there is no name, so a later reload does not overwrite one
  // that a status has brought.
  if (name_.empty()) name_ = text(36814);
  uilib::redrawWindow(getHwnd(), RDW_INVALIDATE_ | RDW_ALLCHILDREN_);
}

ZTString FTTransferItem::caption() const {
  uint32_t id = kCaptionIds[std::clamp<int32_t>(state_, eWaiting, eFailed)];
  if (state_ == eWaiting && incoming_) id = 37666;
  return text(id) + text(37686);
}

ZTString FTTransferItem::detail() const {
  const auto number = [](int64_t n) {
    ZTString s;
    s.format(u"%I64d", n);
    return s;
  };
  const Sized sized = sizeUnits(total_, sent_);
  switch (state_) {
    case eReceiving:
    case eSending: {
      int64_t rate = 0;
      uint32_t rateUnit = 0;
      rateUnits(rate_, rate, rateUnit);
      return number(sized.sent) + u" " + text(37683) + u" " + number(sized.total) + u" " + text(sized.unit) + u" " +
             text(37684) + number(rate) + u" " + text(rateUnit) + text(37681) + text(37682) + text(37685);
    }
    case eReceived:
    case eSent:
      return number(sized.total) + u" " + text(sized.unit);
    case eFailed:
      // A type outside 0 to 6 leaves the line empty rather than reaching a text id that means
      // something else.
      return errorType_ >= 0 && errorType_ < kErrorTypes ? text(kFirstErrorText + static_cast<uint32_t>(errorType_))
                                                         : ZTString(u"");
    default:
      return ZTString(u"");
  }
}

int32_t FTTransferItem::percent() const {
  // A total of zero has no percentage and must not be divided by; paintProgress() takes the -1 as
  // a sign to draw only the empty bar.
  if (total_ == 0) return -1;
  return static_cast<int32_t>(static_cast<float>(static_cast<double>(sent_) / static_cast<double>(total_) * 100.0));
}

// Gives the topmost entry below the folder that holds the written file, or an empty string when
// there is none. Both paths are resolved before they are compared. For the folder "/home/in",
// "pics/a.jpg" yields "/home/in/pics", while "../x" resolves to "/home/x", which is no deeper than
// the folder, and yields nothing. A folder that is not absolute yields nothing either.
ZTString FTTransferItem::entryInside(const ZTString& folder, const ZTString& written) {
  const std::u16string base(folder.c_str()), path(written.c_str());
  std::vector<std::u16string> baseParts, pathParts_;
  if (!isAbsolute(base) || !pathParts(base, baseParts)) return ZTString(u"");
  const std::u16string full = isAbsolute(path) ? path : base + u"/" + path;
  // The length test has to come before std::equal(), which reads as many parts from the path as
  // the folder has and would run past the end of a shorter one.
  if (path.empty() || !pathParts(full, pathParts_) || pathParts_.size() <= baseParts.size()) return ZTString(u"");
  if (!std::equal(baseParts.begin(), baseParts.end(), pathParts_.begin())) return ZTString(u"");
  return ZTString(joined(pathParts_, baseParts.size() + 1).c_str());
}

ZTString FTTransferItem::openTarget() const {
  // name_ is a path to open only after finish() has set it for a received transfer. After fail()
  // it can hold the name taken from the error, and the state then keeps it from being opened.
  if (!finished_ || !incoming_ || state_ != eReceived) return ZTString(u"");
  return name_;
}

// ---- what happens to it ----

void FTTransferItem::update(const ZTContainer& status, uint32_t nowTick) {
  cookie_ = ftn::getSendCookie(status);
  incoming_ = ftn::isReceiving(status);
  state_ = incoming_ ? eReceiving : eSending;
  total_ = ftn::getTotalBytes(status);
  sent_ = ftn::getBytesSent(status);
  // The first count seen becomes the baseline, so bytes transferred before the row began to
  // measure do not show up as a burst of speed.
  if (lastBytes_ == 0) lastBytes_ = sent_;
  // Unsigned subtraction stays correct when the tick counter wraps: from 0xFFFFFF00 to 0x100 is
  // 512.
  const uint32_t elapsed = nowTick - lastTick_;
  if (elapsed >= 1000) {
    // Measured over at least a second, which steadies the figure and rules out a division by zero.
    // 3000000 bytes in 2000 ms give 1500.0 bytes per millisecond; between measurements the old
    // rate stays.
    rate_ = static_cast<double>(sent_ - lastBytes_) / static_cast<double>(elapsed);
    lastTick_ = nowTick;
    lastBytes_ = sent_;
  }
  ZTString file;
  // A status without a file name keeps the previous one. written_ is held apart from name_ because
  // finish() needs the name as it was reported.
  if (!status.getString(u"FileName", file).isError() && !file.empty()) {
    name_ = file;
    written_ = file;
  }
  uilib::redrawWindow(getHwnd(), RDW_INVALIDATE_ | RDW_ALLCHILDREN_);
}

// Can run a second time, since fail() calls it even for a row that is already done or cancelled.
// The three links share one place in the row, so the branches must leave exactly one of them
// visible.
void FTTransferItem::finish(int32_t outcome) {
  finished_ = true;
  showButton(kRunningLink, false);
  if (outcome == eOutcomeDone && incoming_) {
    state_ = eReceived;
    // Only what was written below the target folder is ever opened.
    const ZTString entry = single_ ? entryInside(folder_, written_) : ZTString(u"");
    // The entry is empty for a transfer of several files, when no file name was reported, or when
    // the name does not lie below the folder. The link then stands for the folder itself, in
    // resolved form where that is possible.
    if (!entry.empty()) {
      name_ = entry;
    } else {
      std::vector<std::u16string> parts;
      const std::u16string base(folder_.c_str());
      name_ = isAbsolute(base) && pathParts(base, parts) ? ZTString(joined(parts, parts.size()).c_str()) : folder_;
    }
    showButton(kOpenLink, true);
  } else {
    // A done outgoing transfer is the case left over, hence eSent.
    state_ = outcome == eOutcomeCancelled ? eCancelled : (outcome == eOutcomeFailed ? eFailed : eSent);
    showButton(kFinishedLink, true);
  }
  showButton(kCancelButton, false);
  showButton(kRemoveButton, true);
  // The caption has changed with state_ and the link begins where the caption ends, so the row has
  // to be measured again.
  layout();
  uilib::redrawWindow(getHwnd(), RDW_INVALIDATE_ | RDW_ALLCHILDREN_ | RDW_UPDATENOW_);
}

void FTTransferItem::fail(const ZTContainer& error) {
  // Set before finish(), which repaints at once and so makes detail() read the error type.
  errorType_ = ftn::getErrorType(error);
  CFileDescriptor descriptor;
  const ZTString description = ftn::getErrorDescription(error);
  if (!description.empty() && !descriptor.fromXml(description.c_str()).isError()) {
    const ZTString absName = descriptor.getAbsName();
    if (!absName.empty()) name_ = absName;
  }
  // A row that was received before it failed still shows its open link, and the failed branch of
  // finish() does not hide it.
  showButton(kOpenLink, false);
  finish(eOutcomeFailed);
}

// ---- the window ----

bool FTTransferItem::createWindow(uilib::ModuleInstance module, pal::WindowHandle parent, const pal::Rect& rect) {
  uilib::WindowCreateParams params;
  params.module = module;
  params.parent = parent;
  params.style = WS_CHILD_ | WS_VISIBLE_ | WS_CLIPCHILDREN_ | WS_TABSTOP_;
  params.x = rect.left;
  params.y = rect.top;
  params.width = rect.width();
  // The height of rect is ignored, which is why the list can pass a rectangle one pixel high.
  params.height = kHeight;
  params.className = u"QEL.PQT.FTTransferItem";
  params.menuOrId = kWindowId;
  return create(params);
}

bool FTTransferItem::onCreate(pal::WindowHandle window, const pal::CreateWindowArgs* args) {
  BaseWindow::onCreate(window, args);
  bold_ = uilib::createUIFont(11, 700);
  normal_ = uilib::createUIFont(11, 400);
  small_ = uilib::createUIFont(10, 400);
  if (!bold_ || !normal_ || !small_) return false;
  // The buttons are made without WS_VISIBLE and stay hidden until showButton() or the list shows
  // them. If one cannot be made, the fonts created above are still freed by the destructor.
  for (int32_t id : {kRunningLink, kFinishedLink, kOpenLink, kCancelButton, kRemoveButton}) {
    pal::CreateWindowArgs a;
    a.className = pal::kButtonClass;
    a.style = WS_CHILD_ | BS_OWNERDRAW_;
    a.parent = window;
    a.id = id;
    const pal::WindowHandle button = pal::createWindowEx(a);
    if (!button) return false;
    pal::sendMessage(button, WM_SETFONT_, static_cast<uint64_t>(normal_), 0);
  }
  showButton(kRunningLink, true);
  loadTexts();
  return true;
}

void FTTransferItem::showButton(int32_t id, bool show) {
  pal::showWindow(pal::getDlgItem(getHwnd(), id), show ? SW_SHOW_ : SW_HIDE_);
}

// The row's parent is the list panel, and the panel's parent is the file-transfer window.
pal::WindowHandle FTTransferItem::fileTransferWindow() const { return pal::getParent(pal::getParent(getHwnd())); }

void FTTransferItem::layout() {
  const pal::WindowHandle w = getHwnd();
  pal::Rect client;
  if (!w || !pal::getClientRect(w, client)) return;
  const pal::DcHandle dc = pal::getDC(w);
  pal::Size captionSize{0, 0};
  if (dc) {
    const pal::GdiObject old = pal::selectObject(dc, bold_);
    const ZTString c = caption();
    pal::getTextExtentPoint(dc, c.c_str(), c.length(), captionSize);
    pal::selectObject(dc, old);
    pal::releaseDC(w, dc);
  }
  // Must stay the same as the caption's top in paint(), or link and caption no longer line up. The
  // comparison relies on the waiting and running states having lower values than the finished
  // ones.
  const int32_t top = state_ <= eSending ? 5 : (state_ == eCancelled ? 21 : 12);
  const int32_t button = 16;
  const int32_t linkLeft = 26 + captionSize.cx + 4;
  // A running row keeps more room at the right. With a client width of 400 and a caption 60 wide,
  // the link starts at 90 and is 400 - 90 - 64 - 16 = 230 wide.
  const int32_t reserve = (state_ == eReceiving || state_ == eSending) ? 64 : 16;
  const int32_t linkWidth = std::max(0, client.right - linkLeft - reserve - button);
  for (int32_t id : {kRunningLink, kFinishedLink, kOpenLink})
    pal::moveWindow(pal::getDlgItem(w, id), linkLeft, top, linkWidth, 16, true);
  // Cancel and remove lie on the same spot; finish() swaps which of them is visible.
  for (int32_t id : {kCancelButton, kRemoveButton})
    pal::moveWindow(pal::getDlgItem(w, id), client.right - button - 8, (client.bottom - button) / 2, button, button,
                    true);
}

void FTTransferItem::onSize(uint64_t, int64_t) { layout(); }

void FTTransferItem::onCommand(uint64_t wParam, int64_t) {
  const int32_t id = static_cast<int32_t>(wParam & 0xFFFF);
  const pal::WindowHandle target = fileTransferWindow();
  switch (id) {
    case kCancelButton:
    case kRemoveButton:
      // Both buttons post the same request, with the direction in wParam and the cookie in lParam;
      // FTItemList::cancelOrRemove() tells the two cases apart by whether the row has finished.
      // Posting lets this handler return first, whereas a sent message could delete the row while
      // its own code is still running.
      pal::postWindowMessage(target, kCancelRequest, incoming_ ? 1 : 0, cookie_);
      break;
    case kOpenLink: {
      const ZTString path = openTarget();
      if (!path.empty() && !pal::openLocalPath(std::u16string(path.c_str())))
        ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - could not open '%s'", u"FTTransferItem::onCommand()",
              path.c_str());
      break;
    }
    case kRunningLink:
    case kFinishedLink:
      break;
    default:
      pal::postWindowMessage(target, WM_COMMAND_, wParam, 0);
      break;
  }
}

void FTTransferItem::onDrawItem(uint64_t, int64_t lParam) {
  const auto* item = reinterpret_cast<const pal::DrawItemStruct*>(lParam);
  if (!item) return;
  pal::Rect r = item->itemRect;
  const bool pressed = (item->itemState & ODS_SELECTED_) != 0;
  uiFillSolidRect(item->dc, &r, state_ <= eSending ? pal::rgb(34, 34, 40) : pal::rgb(28, 28, 32));
  pal::setBkMode(item->dc, TRANSPARENT_);
  const pal::GdiObject old = pal::selectObject(item->dc, item->controlId == kOpenLink ? normal_ : small_);
  if (item->controlId == kCancelButton || item->controlId == kRemoveButton) {
    const pal::GdiObject pen = pal::createPen(PS_SOLID_, 2, pressed ? kWhite : pal::rgb(170, 170, 170));
    const pal::GdiObject oldPen = pal::selectObject(item->dc, pen);
    uilib::drawLine(item->dc, r.left + 4, r.top + 4, r.right - 4, r.bottom - 4);
    uilib::drawLine(item->dc, r.right - 4, r.top + 4, r.left + 4, r.bottom - 4);
    // The pen has to be out of the device context before it is deleted.
    pal::selectObject(item->dc, oldPen);
    pal::deleteObject(pen);
  } else {
    pal::setTextColor(item->dc, item->controlId == kOpenLink ? pal::rgb(109, 175, 219) : pal::rgb(200, 200, 200));
    // The links have no window text of their own; they draw name_ directly, so a redraw is enough
    // to show a new name.
    pal::drawText(item->dc, name_.c_str(), name_.length(), r, DT_SINGLELINE_ | DT_PATH_ELLIPSIS_ | DT_NOPREFIX_);
  }
  pal::selectObject(item->dc, old);
}

void FTTransferItem::paint(const pal::PaintInfo& info) {
  customerui::excludeShownChildren(info.dc, getHwnd());
  pal::Rect client;
  pal::getClientRect(getHwnd(), client);
  uilib::MemoryDC buffer(info.dc, client);
  const pal::DcHandle dc = buffer.dc();
  const bool running = state_ <= eSending;
  uilib::gradientFill(dc, client, running ? pal::rgb(44, 44, 52) : pal::rgb(36, 36, 40),
                      running ? pal::rgb(30, 30, 36) : pal::rgb(24, 24, 28), false);
  pal::setBkMode(dc, TRANSPARENT_);
  const int32_t top = running ? 5 : (state_ == eCancelled ? 21 : 12);
  // Only this first selection is remembered. Later font changes ignore the return value, and the
  // one restore at the end brings back the original font.
  pal::GdiObject old = pal::selectObject(dc, bold_);
  pal::setTextColor(dc, kWhite);
  const ZTString c = caption();
  pal::Rect captionBox{client.left + 26, client.top + top, client.right - 40, client.top + top + 16};
  pal::drawText(dc, c.c_str(), c.length(), captionBox, DT_SINGLELINE_ | DT_NOPREFIX_);
  if (running) paintProgress(dc, client);
  const bool alarm = state_ == eCancelled || state_ == eFailed;
  pal::selectObject(dc, alarm ? bold_ : small_);
  pal::setTextColor(dc, alarm ? kRed : kGrey);
  const ZTString d = detail();
  // While running, the line moves down to clear the progress bar, which takes the pixels from 22
  // to 33.
  const int32_t detailTop = running ? 39 : 31;
  pal::Rect detailBox{client.left + 25, client.top + detailTop, client.right - 40, client.top + detailTop + 16};
  pal::drawText(dc, d.c_str(), d.length(), detailBox, DT_SINGLELINE_ | DT_END_ELLIPSIS_ | DT_NOPREFIX_);
  pal::selectObject(dc, old);
}

void FTTransferItem::paintProgress(pal::DcHandle dc, const pal::Rect& client) {
  const pal::Rect bar{client.left + 24, client.top + 22, client.right - 37 - 40, client.top + 33};
  uiFillSolidRect(dc, &bar, pal::rgb(70, 70, 78));
  const int32_t p = percent();
  if (p < 0) return;
  const int32_t inner = bar.width() - 2;
  // The clamp keeps the fill inside the bar's one-pixel border. With a client width of 417 the bar
  // runs from 24 to 340 and has 314 pixels inside, so 50 percent fills 157 of them, from 25 to
  // 182.
  const pal::Rect fill{bar.left + 1, bar.top + 1, bar.left + 1 + inner * std::clamp(p, 0, 100) / 100, bar.bottom - 1};
  if (fill.right > fill.left) uilib::gradientFill(dc, fill, pal::rgb(109, 175, 219), pal::rgb(37, 105, 150), false);
  ZTString label;
  label.format(u"%d%%", p);
  pal::Rect labelBox{bar.right + 4, bar.top - 3, client.right, bar.bottom + 3};
  pal::setTextColor(dc, kWhite);
  pal::drawText(dc, label.c_str(), label.length(), labelBox, DT_SINGLELINE_ | DT_NOPREFIX_);
}
