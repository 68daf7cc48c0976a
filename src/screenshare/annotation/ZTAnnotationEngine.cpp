/*
 * Splits annotation input from ordinary input and turns it into strokes, erases and spaced screen
 * repaints. A start command picks the annotator's tool and marks a stroke as pending, the next
 * marked mouse event puts the pen down, later ones extend the stroke, and a stop command lifts it.
 * Erases go through repaint_(), which paints at once or leaves the request to eraserLoop_().
 * init() comes before addRemoteAnnotator(), because new remote annotators take the shared stamp
 * and the stored configuration from the engine. Without a local annotator, the calls meant for it
 * succeed and do nothing.
 */
#include "screenshare/annotation/ZTAnnotationEngine.h"

#include <algorithm>

#include "runtime/core/ZTClock.h"
#include "runtime/core/ZTLog.h"
#include "screenshare/channels/ChannelLog.h"

namespace {

constexpr const char16_t* kEngineCategory = channels::kLogCategory;
// 16 and 17 are the codes that ZTAnnotationInputHandler sends around a drag, so the values have to
// stay equal on both sides.
constexpr uint8_t kStart = 16, kStop = 17, kErase = 18;
// In 0x00BBGGRR order this is blue 0, green 0xFD, red 0xF7: used as an AND mask it clears blue and
// leaves red and green almost whole.
constexpr uint32_t kHighlighterColor = 0x00FDF7;

}  // namespace

ZTResult ZTRemoteAnnotator::setCurrentTool(int32_t tool) {
  // Each start command comes through here, so the usual case of an unchanged tool must not switch
  // it off and on between strokes.
  if (tool == toolNumber_) return ZTError::eNoError;
  ztLog(ZTLogLevel::eDebug, nullptr, kEngineCategory, u"### ZTRemoteAnnotator::setCurrentTool(%d) user=%d", tool,
        participant_);
  if (tool_) tool_->setActive(false);
  std::shared_ptr<ZTAnnotationTool> next;
  switch (tool) {
    case ztannotation::ePen: next = pen_; break;
    case ztannotation::eHighlighter: next = highlighter_; break;
    case ztannotation::eStamp: next = stamp_; break;
    default: return ztErrorAt(ZTError::eBadParameter, ZT_HERE);
  }
  tool_ = next;
  toolNumber_ = tool;
  if (tool_) tool_->setActive(true);
  return ZTError::eNoError;
}

// Needs setup() first, because the pen takes color_. Adding a participant again lands here a
// second time; the existing pen is then recoloured in place, so a tool_ that points to it stays
// valid.
ZTResult ZTRemoteAnnotator::configure(const ZTLocalAnnotationToolboxWin32::Configuration& config) {
  if (pen_) {
    pen_->setColor(color_);
  } else {
    pen_ = std::make_shared<ZTPenBrushWin32>(3, color_, screen_);
  }
  if (!highlighter_)
    highlighter_ = std::make_shared<ZTHighlighterBrushWin32>(16, kHighlighterColor, config.highlighterBitmap, screen_);
  return ZTError::eNoError;
}

// The sign matters for points left of or above the origin: a low half of 0xFFF6 becomes -10, not
// 65526.
ZTResult ZTRemoteAnnotator::handleMouseEvent(const ZTInputEvent& event) {
  // Shared-screen coordinates: the low 16 bits, signed.
  int32_t x = static_cast<int16_t>(event.x & 0xFFFF), y = static_cast<int16_t>(event.y & 0xFFFF);
  if (!tool_) return ZTError::eNoError;
  // The flag is cleared before the press is handled, so one start command gives exactly one
  // mouseDown() and the events after it count as moves.
  if (startPending_) {
    startPending_ = false;
    return mouseDown(x, y, event.mouseFlags);
  }
  // Marked events outside a stroke are dropped here, since mouseMove() reports an error when the
  // button is not down.
  return buttonDown_ ? mouseMove(x, y, event.mouseFlags) : ZTResult(ZTError::eNoError);
}

ZTAnnotationEngine::ZTAnnotationEngine(ZTScreenOverlayPtr screen) : screen_(std::move(screen)), clock_(ztGetTickCount) {}

ZTAnnotationEngine::~ZTAnnotationEngine() {
  {
    // Set under the lock, so that the eraser thread cannot test stopping_, miss the change and
    // then wait for a wake-up that has already passed.
    std::lock_guard hold(repaintLock_);
    stopping_ = true;
  }
  repaintWake_.notify_all();
  // The lock is released by now, as the loop needs it to finish. Joining here keeps the members it
  // uses alive until it has ended; a repaint still waiting is dropped.
  if (eraser_.joinable()) eraser_.join();
  // The local annotator is shared and may outlive the engine, while its listener is a plain
  // pointer to the engine.
  if (local_) local_->setListener(nullptr);
}

ZTResult ZTAnnotationEngine::handleInputEvent(const ZTInputEvent& event) {
  const bool command = event._eventType == ZTInputEvent::eAnnotation;
  const bool marked = event._eventType == ZTInputEvent::eMouse && (event.mouseFlags & ZTInputEvent::kMouseAnnotation);
  if (!command && !marked) {
    if (!next_) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
    ZTResult r = next_->handleInputEvent(event);
    return r.isError() ? ztResultAt(r, ZT_HERE) : r;
  }
  // The shared pointer keeps the annotator alive for this event even if a call thread removes it
  // from the map meanwhile. Annotation input from an unregistered participant ends here with
  // success and is not passed on.
  const std::shared_ptr<ZTRemoteAnnotator> annotator = remoteAnnotator(event.participantId);
  if (!annotator) return ZTError::eNoError;
  if (marked) {
    ZTAnnotationActivity::record();
    annotator->handleMouseEvent(event);
    return ZTError::eNoError;
  }
  switch (event.annotationCommand) {
    case kStart:
      annotator->setCurrentTool(event.annotationData);
      // The start command brings no position; the next marked mouse event supplies the first
      // point.
      annotator->setStartPending(true);
      return ZTError::eNoError;
    case kStop:
      // Covers a start followed directly by a stop: a flag left set would turn a later marked
      // event into a new stroke.
      annotator->setStartPending(false);
      annotator->mouseUp();
      return ZTError::eNoError;
    case kErase:
      eraseAnnotations(event.participantId);
      return ZTError::eNoError;
    default: {
      const ZTString text = ZTString::formatFromString(u"Invalid _annotationCmd %d", event.annotationCommand);
      return ztErrorAt(ZTError::eUnexpected, text.c_str(), ZT_HERE);
    }
  }
}

ZTResult ZTAnnotationEngine::init(const Configuration& config) {
  config_ = config;
  // A stamp given earlier through setStampTool() is kept. A new one is stored only after its
  // init() succeeds, so a failed call can be repeated.
  if (!stamp_) {
    auto stamp = std::make_shared<ZTStampToolWin32>(screen_);
    if (screen_ && stamp->init().isError()) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
    stamp_ = std::move(stamp);
  }
  if (!local_) {
    local_ = std::make_shared<ZTLocalAnnotationToolboxWin32>(screen_);
    local_->setListener(this);
    local_->setStampTool(stamp_);
    local_->init(config_, true);
    // A handler set before the toolbox existed was only stored in escape_, so it is handed over
    // here.
    local_->setEscapeHandler(escape_);
  }
  return ZTError::eNoError;
}

ZTResult ZTAnnotationEngine::resetLocalAnnotation() {
  if (stamp_) stamp_->show(false);
  if (local_) local_->reset();
  return ZTError::eNoError;
}

void ZTAnnotationEngine::setCaptureRect(const ZTRect& rect) {
  if (local_) local_->setCaptureRect(rect);
}

void ZTAnnotationEngine::setOwnerWindow(uint64_t window) {
  if (local_) local_->setOwnerWindow(window);
}

void ZTAnnotationEngine::setDisplayBPP(int32_t bits) {
  if (local_) local_->setDisplayBPP(bits);
}

void ZTAnnotationEngine::repaint_() {
  ZTAnnotationActivity::record();
  std::unique_lock hold(repaintLock_);
  const uint32_t now = clock_();
  if (repaintPending_) return;  // the waiting repaint comes after this erase
  // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFF00 to 0x100 gives 512,
  // which is past the interval. repainted_ lets the first repaint through, when lastRepaint_ holds
  // no real time yet.
  if (!repainted_ || now - lastRepaint_ >= kEraseInterval) {
    repainted_ = true;
    lastRepaint_ = now;
    // Painting happens outside the lock, so that it does not block the eraser thread or another
    // caller.
    hold.unlock();
    if (screen_) screen_->repaintScreen();
    return;
  }
  repaintPending_ = true;
  // The thread is started by the first repaint that has to wait, and then serves all later ones.
  if (!eraser_.joinable()) eraser_ = std::thread([this] { eraserLoop_(); });
  repaintWake_.notify_all();
}

void ZTAnnotationEngine::eraserLoop_() {
  std::unique_lock hold(repaintLock_);
  while (!stopping_) {
    // Both waits go back to the loop's tests, so a spurious wake-up, or a request already served
    // by runPendingRepaint(), causes no extra repaint.
    if (!repaintPending_) {
      repaintWake_.wait(hold);
      continue;
    }
    // With the last repaint at 1000 and a request at 1200, 200 ms have passed, so the thread
    // sleeps 300 ms more and paints at about 1500.
    const uint32_t waited = clock_() - lastRepaint_;
    if (waited < kEraseInterval) {
      repaintWake_.wait_for(hold, std::chrono::milliseconds(kEraseInterval - waited));
      continue;
    }
    // Cleared before painting: an erase that arrives during the repaint sets the flag again and
    // gets a repaint of its own, one interval later.
    repaintPending_ = false;
    lastRepaint_ = clock_();
    hold.unlock();
    if (screen_) screen_->repaintScreen();
    hold.lock();
  }
}

bool ZTAnnotationEngine::runPendingRepaint() {
  {
    std::lock_guard hold(repaintLock_);
    if (!repaintPending_) return false;
    repaintPending_ = false;
    // The next interval counts from this repaint, just as if the eraser thread had run it.
    lastRepaint_ = clock_();
  }
  if (screen_) screen_->repaintScreen();
  return true;
}

ZTResult ZTAnnotationEngine::eraseAnnotations(int32_t participant) {
  // eraseAnnotator() and restoreAnnotations() lock mutex_ again on the same thread, so this relies
  // on ZTMutex being re-entrant.
  ZTGuard<ZTMutex> guard(&mutex_);
  if (participant == -1) {
    repaint_();
    // False, because repaint_() has already asked for the one repaint; true would let annotators
    // that have drawn repaint on their own, outside the spacing.
    if (local_) local_->erase(false);
    for (auto& annotator : remoteAnnotators_()) annotator->erase(false);
    if (stamp_) stamp_->show(false);
    return ZTError::eNoError;
  }
  if (local_ && participant == local_->participant()) return eraseAnnotator(local_.get());
  const std::shared_ptr<ZTRemoteAnnotator> annotator = remoteAnnotator(participant);
  return annotator ? eraseAnnotator(annotator.get()) : ZTResult(ZTError::eNoError);
}

ZTResult ZTAnnotationEngine::eraseAnnotator(ZTBaseAnnotationTools* annotator) {
  if (!annotator) return ztErrorAt(ZTError::eBadParameter, ZT_HERE);
  ZTGuard<ZTMutex> guard(&mutex_);
  // No wait for the repaint here: repaint_ spaces repaints on the eraser thread instead.
  repaint_();
  annotator->erase(false);
  // The stamp is shared, so it is hidden only if this participant was the last to take it.
  if (stamp_ && stamp_->getOwner() == static_cast<uint32_t>(annotator->participant())) stamp_->show(false);
  return restoreAnnotations();
}

ZTResult ZTAnnotationEngine::restoreAnnotations() {
  ZTGuard<ZTMutex> guard(&mutex_);
  if (local_) local_->restore();
  for (auto& annotator : remoteAnnotators_()) annotator->restore();
  return ZTError::eNoError;
}

ZTResult ZTAnnotationEngine::setupLocalAnnotator(int32_t participant, uint32_t color, const ZTString& name) {
  if (local_) local_->setup(participant, color, name);
  return ZTError::eNoError;
}

ZTResult ZTAnnotationEngine::initLocalAnnotator(int32_t participant, uint32_t color, const ZTString& name,
                                                uint64_t window) {
  if (!local_) return ZTError::eNoError;
  local_->setup(participant, color, name);
  local_->setOwnerWindow(window);
  return ZTError::eNoError;
}

ZTResult ZTAnnotationEngine::setLocalAnnotationTool(int32_t tool) {
  return local_ ? local_->setCurrentTool(tool) : ZTResult(ZTError::eNoError);
}

int32_t ZTAnnotationEngine::getLocalAnnotationTool() const { return local_ ? local_->getCurrentTool() : 0; }

ZTResult ZTAnnotationEngine::addRemoteAnnotator(int32_t participant, uint32_t color, const ZTString& name) {
  // An unnamed participant 7 is shown as "Part: 7".
  const ZTString shown = name.empty() ? ZTString::formatFromString(u"Part: %d", participant) : name;
  std::shared_ptr<ZTRemoteAnnotator> annotator = remoteAnnotator(participant);
  if (!annotator) {
    annotator = std::make_shared<ZTRemoteAnnotator>(screen_);
    annotator->setStampTool(stamp_);
    std::lock_guard hold(mapLock_);
    remote_[participant] = annotator;
  }
  // setup() stores the colour that configure() then gives to the pen, so the order matters.
  annotator->setup(participant, color, shown);
  ZTResult r = annotator->configure(config_);
  return r.isError() ? ztResultAt(r, ZT_HERE) : ZTResult(ZTError::eNoError);
}

ZTResult ZTAnnotationEngine::removeRemoteAnnotator(int32_t participant) {
  size_t removed = 0;
  {
    std::lock_guard hold(mapLock_);
    // Only the map entry goes: strokes already on the screen stay until a repaint.
    removed = remote_.erase(participant);
  }
  ztLog(ZTLogLevel::eInfo, nullptr, kEngineCategory, u"ZTAnnotationEngine::removeRemoteAnnotator(%d) removed[%d]",
        participant, static_cast<int32_t>(removed));
  return ZTError::eNoError;
}

ZTResult ZTAnnotationEngine::setToolOption(int32_t value) {
  return local_ ? local_->setToolOption(value) : ZTResult(ZTError::eNoError);
}

void ZTAnnotationEngine::notifyListeners() {
  std::vector<IZTAnnotationEngineListener*> listeners;
  {
    std::lock_guard hold(listenersLock_);
    // Listeners are called from a copy, without the lock, so that one may add or remove listeners
    // from inside its callback.
    listeners = listeners_;
  }
  for (IZTAnnotationEngineListener* l : listeners) l->annotationNotify();
}

void ZTAnnotationEngine::addListener(IZTAnnotationEngineListener* listener) {
  std::lock_guard hold(listenersLock_);
  // Null and repeated pointers are ignored, so a listener added twice still gets one call per
  // notification.
  if (listener && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
    listeners_.push_back(listener);
}

void ZTAnnotationEngine::removeListener(IZTAnnotationEngineListener* listener) {
  std::lock_guard hold(listenersLock_);
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

ZTResult ZTAnnotationEngine::setStampTool(const std::shared_ptr<ZTStampTool>& stamp) {
  // Annotators that already exist keep the stamp they were given; those created afterwards get
  // this one.
  stamp_ = stamp;
  return ZTError::eNoError;
}

void ZTAnnotationEngine::setEscapeHandler(std::function<void(bool release)> handler) {
  escape_ = std::move(handler);
  if (local_) local_->setEscapeHandler(escape_);
}

void ZTAnnotationEngine::handleOverlayEvent(const pal::OverlayEvent& event) {
  if (local_) local_->handleOverlayEvent(event);
}

std::shared_ptr<ZTRemoteAnnotator> ZTAnnotationEngine::remoteAnnotator(int32_t participant) const {
  std::lock_guard hold(mapLock_);
  auto it = remote_.find(participant);
  return it == remote_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<ZTRemoteAnnotator>> ZTAnnotationEngine::remoteAnnotators_() const {
  // Copying lets erase and restore work without holding mapLock_, which the input thread needs for
  // each lookup.
  std::lock_guard hold(mapLock_);
  std::vector<std::shared_ptr<ZTRemoteAnnotator>> all;
  for (const auto& [id, annotator] : remote_) all.push_back(annotator);
  return all;
}
