/*
 * Turns events of the grabbed pointer into strokes for the selected annotation tool.
 * handleOverlayEvent sends Escape to its handler and everything else to the hook, which decides
 * under its own mutex whether an event belongs to a stroke and calls the toolbox's mouse methods.
 * setCurrentTool keeps the hook, the active tool, the cursor and the grabs in step. init makes the
 * brushes and attaches the hook, so it has to come before a tool is selected.
 */
#include "screenshare/annotation/ZTLocalAnnotationToolbox.h"

#include "runtime/core/ZTLog.h"
#include "screenshare/channels/ChannelLog.h"

namespace {

constexpr const char16_t* kToolboxCategory = channels::kLogCategory;

// Cursor theme names standing for the product's cursor resources.
const char* cursorOf(int32_t tool) {
  switch (tool) {
    case ztannotation::ePen: return "pencil";
    case ztannotation::eHighlighter: return "pencil";
    case ztannotation::eStamp: return "crosshair";
    // The spotlight falls here too; the callback given to it in init can replace this cursor
    // later.
    default: return "left_ptr";
  }
}

}  // namespace

// Expects mutex_ to be held by the caller. With resume true, the next move inside the rectangle
// opens a new stroke.
void ZTMouseAnnotationHook::endStroke_(bool resume) {
  drawing_ = false;
  resume_ = resume;
  if (listener_) listener_->mouseUp();
}

bool ZTMouseAnnotationHook::handle(const pal::OverlayEvent& e) {
  ZTGuard<ZTMutex> guard(&mutex_);
  if (!takeClicks_ || e.kind == pal::OverlayEvent::EscapeDown || e.kind == pal::OverlayEvent::EscapeUp) return false;
  int32_t x = e.x, y = e.y;
  // An empty rectangle confines nothing. Outside a set one, the first move of a stroke closes it
  // and marks it for resuming, while a release clears that mark, so a pointer coming back with the
  // button up draws nothing.
  if (!rect_.isEmpty() && !rect_.containsPoint({x, y})) {
    if (e.kind == pal::OverlayEvent::Move && drawing_) endStroke_(true);
    if (e.kind == pal::OverlayEvent::LeftUp) resume_ = false;
    return false;
  }
  const uint32_t flags = e.shift ? ztannotation::kShift : 0;
  switch (e.kind) {
    case pal::OverlayEvent::Move:
      if (drawing_ || resume_ || !listener_) {
        if (!listener_) return true;
        // A stroke that left the rectangle and comes back at (10, 20) starts with mouseDown(10,
        // 20); the next moves then arrive as mouseMove. Without the new mouseDown those moves
        // would belong to a stroke that has already ended.
        if (resume_) {
          listener_->mouseDown(x, y, flags);
          drawing_ = true;
          resume_ = false;
        } else {
          listener_->mouseMove(x, y, flags);
        }
      } else {
        listener_->moveCursor(x, y);
      }
      return true;
    case pal::OverlayEvent::LeftDown:
      drawing_ = true;
      resume_ = false;
      if (listener_) listener_->mouseDown(x, y, flags);
      return true;
    case pal::OverlayEvent::LeftUp:
      resume_ = false;
      // A release without a stroke is not taken, for example when the button went down outside the
      // rectangle and came up inside.
      if (!drawing_) return false;
      drawing_ = false;
      if (listener_) listener_->mouseUp();
      return true;
    case pal::OverlayEvent::RightDown:
      if (!listener_) return false;
      listener_->notifyRightClick({x, y});
      return true;
    default:
      return false;
  }
}

void ZTMouseAnnotationHook::setTakeMouseClicks(bool on) {
  ztLog(ZTLogLevel::eDebug, nullptr, kToolboxCategory, u"ZTMouseAnnotationHook::setTakeMouseClicks(%s)", channels::trueFalse(on));
  ZTGuard<ZTMutex> guard(&mutex_);
  takeClicks_ = on;
}

bool ZTMouseAnnotationHook::takesMouseClicks() {
  ZTGuard<ZTMutex> guard(&mutex_);
  return takeClicks_;
}

void ZTMouseAnnotationHook::setAnnotationRect(const ZTRect& rect) {
  ZTGuard<ZTMutex> guard(&mutex_);
  rect_ = rect;
}

void ZTMouseAnnotationHook::setListener(ZTLocalAnnotationToolboxWin32* listener) {
  ZTGuard<ZTMutex> guard(&mutex_);
  listener_ = listener;
}

// Forgets the stroke without sending mouseUp to the listener.
void ZTMouseAnnotationHook::resetDrawing() {
  ZTGuard<ZTMutex> guard(&mutex_);
  drawing_ = resume_ = false;
}

bool ZTMouseAnnotationHook::drawing() {
  ZTGuard<ZTMutex> guard(&mutex_);
  return drawing_;
}

bool ZTMouseAnnotationHook::resumePending() {
  ZTGuard<ZTMutex> guard(&mutex_);
  return resume_;
}

ZTLocalAnnotationToolboxWin32::ZTLocalAnnotationToolboxWin32(ZTScreenOverlayPtr screen)
    : ZTBaseAnnotationTools(std::move(screen)) {}

ZTLocalAnnotationToolboxWin32::~ZTLocalAnnotationToolboxWin32() {
  // Detached first, so that the hook cannot call into a toolbox that is being destroyed; selecting
  // no tool then gives back any grabs still held.
  hook_.setListener(nullptr);
  setCurrentTool(ztannotation::eNone);
}

ZTResult ZTLocalAnnotationToolboxWin32::init(const Configuration& config, bool preserveInputFocus) {
  ztLog(ZTLogLevel::eDebug, nullptr, kToolboxCategory, u"ZTLocalAnnotationToolboxWin32::init()");
  (void)preserveInputFocus;  // no tool window takes the focus on X
  config_ = config;
  pen_ = std::make_shared<ZTPenBrushWin32>(3, color_, screen_);
  highlighter_ = std::make_shared<ZTHighlighterBrushWin32>(16, 0x00FDF7, config.highlighterBitmap, screen_);
  // The hook takes nothing until setCurrentTool selects a tool.
  hook_.setTakeMouseClicks(false);
  hook_.setAnnotationRect(rect_);
  hook_.setListener(this);
  spotlight_ = std::make_shared<ZTSpotlightBrush>(
      [this](const std::string& cursor) {
        // Grabbing again is what makes a changed spotlight cursor visible while the pointer is
        // already grabbed.
        cursor_ = cursor;
        applyGrab_();
      },
      screen_ ? screen_->bitsPerPixel() : 32);
  spotlight_->init(config.spotlightLowCursor, config.spotlightHighCursor);
  ztLog(ZTLogLevel::eDebug, nullptr, kToolboxCategory, u"### Cursors [%p][%p][%p]", cursorOf(ztannotation::ePen),
        cursorOf(ztannotation::eHighlighter), cursorOf(ztannotation::eStamp));
  return ZTError::eNoError;
}

void ZTLocalAnnotationToolboxWin32::setCaptureRect(const ZTRect& rect) {
  rect_ = rect;
  // Without a screen the rectangle stays empty, which the hook treats as no limit.
  if (rect_.isEmpty() && screen_) {
    const pal::Rect s = screen_->screenRect();
    rect_ = {s.left, s.top, s.right, s.bottom};
  }
  hook_.setAnnotationRect(rect_);
}

void ZTLocalAnnotationToolboxWin32::setDisplayBPP(int32_t bits) {
  if (spotlight_) spotlight_->setDisplayBPP(bits);
}

// Brings the grabs in line with toolNumber_, with grabbed_ telling what is held now. Going from
// pen to highlighter repeats only the pointer grab; going to no tool releases pointer and Escape,
// and doing so again releases nothing.
void ZTLocalAnnotationToolboxWin32::applyGrab_() {
  const bool take = toolNumber_ != ztannotation::eNone;
  if (!screen_) return;
  if (take) {
    // Grabbing again while grabbed changes only the cursor.
    screen_->grabPointer(true, cursor_);
    if (!grabbed_) screen_->grabEscape(true);
  } else if (grabbed_) {
    screen_->grabPointer(false, {});
    screen_->grabEscape(false);
  }
  grabbed_ = take;
}

ZTResult ZTLocalAnnotationToolboxWin32::setCurrentTool(int32_t tool) {
  ztLog(ZTLogLevel::eDebug, nullptr, kToolboxCategory, u"ZTLocalAnnotationToolboxWin32::setCurrentTool(%d) current[%d]", tool,
        toolNumber_);
  if (tool == toolNumber_) return ZTError::eNoError;
  const bool take = tool != ztannotation::eNone;
  // Changing from one tool to another leaves the hook as it is.
  if ((toolNumber_ == ztannotation::eNone) != (tool == ztannotation::eNone)) hook_.setTakeMouseClicks(take);
  if (tool_) tool_->setActive(false);
  switch (tool) {
    case ztannotation::ePen:
      tool_ = pen_;
      break;
    case ztannotation::eHighlighter:
      tool_ = highlighter_;
      break;
    case ztannotation::eSpotlight:
      tool_ = spotlight_;
      break;
    case ztannotation::eStamp:
      tool_ = stamp_;
      break;
    default:
      tool = ztannotation::eNone;
      tool_.reset();
      // A stroke in progress is dropped here, so that the next tool does not start with the button
      // taken as held.
      buttonDown_ = false;
      hook_.resetDrawing();
  }
  cursor_ = tool == ztannotation::eNone ? std::string() : std::string(cursorOf(tool));
  // Number and cursor are set before applyGrab_, which reads both. The tool becomes active last,
  // so a cursor the spotlight reports while activating is not overwritten by the one chosen above.
  toolNumber_ = tool;
  applyGrab_();
  if (tool_) tool_->setActive(true);
  return ZTError::eNoError;
}

void ZTLocalAnnotationToolboxWin32::notifyRightClick(ZTPoint) {
  if (listener_) listener_->notifyListeners();
}

ZTResult ZTLocalAnnotationToolboxWin32::setup(int32_t participant, uint32_t color, const ZTString& name) {
  ZTBaseAnnotationTools::setup(participant, color, name);
  // Only the pen follows the participant's colour here; the highlighter is left with the one init
  // gave it.
  if (pen_) pen_->setColor(color);
  return ZTError::eNoError;
}

ZTResult ZTLocalAnnotationToolboxWin32::reset() {
  // Deselecting first gives up the grabs before the base class resets its state.
  setCurrentTool(ztannotation::eNone);
  return ZTBaseAnnotationTools::reset();
}

void ZTLocalAnnotationToolboxWin32::handleOverlayEvent(const pal::OverlayEvent& event) {
  if (event.kind == pal::OverlayEvent::EscapeDown || event.kind == pal::OverlayEvent::EscapeUp) {
    // The handler gets false for the press and true for the release.
    if (escape_) escape_(event.kind == pal::OverlayEvent::EscapeUp);
    return;
  }
  hook_.handle(event);
}
