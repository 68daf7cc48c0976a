/*
 * Runs the viewer side of a screen share: it builds the layers, forwards the caller's view
 * settings to them and reports what happens to registered listeners. setSession must come first,
 * since it creates the layer lock, the display stack and the receiver that the other calls depend
 * on. Pictures go from receiver through decompressor, canvas, cursor and transform to the display;
 * input goes the other way, from the scroll handler down to the sender. lock_ guards the layers,
 * while inputLock_ guards the decision whether the sender runs.
 */
#include "screenshare/viewer/CViewPlugin.h"

#include <new>

#include "processes/plugins/CPluginApplication.h"
#include "runtime/core/ZTLog.h"
#include "screenshare/annotation/ZTAnnotationInputHandler.h"
#include "screenshare/viewer/HandleDisplayChangeContainer.h"

namespace {

constexpr const char16_t* kCategory = u"QELCrypto";

std::shared_ptr<ZTDynamicThreadPool> applicationExecutor() {
  CPluginApplication* application = CPluginApplication::instance();
  // Without an application instance the listener list is built with a null executor.
  return application ? application->getExecutor() : nullptr;
}

// Log lines on entry and on exit of an operation.
class Trace {
 public:
  // Only the pointer is kept, so the text must outlive the object; callers pass literals. Because
  // the exit line is written by the destructor, early returns log it too.
  explicit Trace(const char16_t* text) : text_(text) { ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u">>> %s", text_); }
  ~Trace() { ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"<<< %s", text_); }

 private:
  const char16_t* text_;
};

// Adapts a closure to the thread pool's task type. The closure returns nothing, so run reports
// success once it has finished.
class FunctionTask : public ZTTask {
 public:
  explicit FunctionTask(std::function<void()> f) : ZTTask(u"CViewPlugin", 0), f_(std::move(f)) {}
  ZTResult run(ZTThread*) override {
    f_();
    return ZTError::eNoError;
  }

 private:
  std::function<void()> f_;
};

// The common answer when a needed layer has not been built or an argument is refused.
ZTResult missing() { return ZTError::ePreconditionFailed; }

const char16_t* yesNo(bool b) { return b ? u"true" : u"false"; }

ZTResult allocationFailed(const char16_t* text) {
  ztLog(ZTLogLevel::eError, nullptr, kCategory, u"%s", text);
  return ZTError::eUnexpected;
}

}  // namespace

CViewPlugin::CViewPlugin(std::shared_ptr<ZTDynamicThreadPool> executor)
    : listeners_(u"CViewPlugin::_listeners", executor ? std::move(executor) : applicationExecutor()) {}

// Order matters here. Playback is stopped first, which queues a task holding this object bare; the
// pool is then flushed and stopped before members are released. The listener registrations on the
// cache and the receiver are withdrawn last, as both hold a bare pointer to this object. If
// setSession never built a receiver, stopScreenPlayback answers with a precondition error, which
// is merely logged.
CViewPlugin::~CViewPlugin() {
  Trace trace(u"CViewPlugin::~CViewPlugin()");
  // firstHandler_ refers to the same scroll handler, so this gives up just one of its references;
  // the other goes further down.
  scroller_.reset();
  if (useFocusRect_ && transform_) transform_->removeFocusLayoutListener(this);
  ZTResult r = stopScreenPlayback();
  if (r.isError()) r.logError();
  pool_.flush(10000);
  pool_.stop();
  session_.reset();
  firstHandler_.reset();
  if (thumbnails_) thumbnails_->removeListener(this);
  if (receiver_) receiver_->removeListener(this);
}

ZTResult CViewPlugin::queryInterface(const pal::GUID& interfaceId, std::shared_ptr<IRemotable>& out) {
  // Cleared first, so that a caller asking for another interface is left with null rather than an
  // old pointer. The cast below shares ownership, which requires the plug-in itself to be held by
  // a shared_ptr.
  out.reset();
  if (interfaceId != kViewInterfaceId) return ztErrorAt(ZTError::eInvalidType, ZT_HERE);
  out = std::static_pointer_cast<IView>(shared_from_this());
  return ZTError::eNoError;
}

// Creates each layer after the ones its constructor needs: the transform layer takes the lock, the
// scroll handler takes the transform layer, and the receiver takes the decompressor. The receiver
// comes last, and its presence is what setSession reads as "already built", so a failure on the
// way leaves setSession open to another attempt.
ZTResult CViewPlugin::buildStack() {
  cursor_ = std::shared_ptr<ZTCursorLayer>(new (std::nothrow) ZTCursorLayer());
  if (!cursor_) return allocationFailed(u"CViewPlugin::init() failed to allocate _cursorLayer");
  if (!lock_) return allocationFailed(u"CViewPlugin::init() failed to allocate mutex _lock");
  transform_ = std::shared_ptr<ZTTransformLayer>(new (std::nothrow) ZTTransformLayer(lock_, 32));
  if (!transform_) return allocationFailed(u"CViewPlugin::init() failed to allocate _transformLayer");
  scroller_ = std::shared_ptr<ZTScrollHandler>(new (std::nothrow) ZTScrollHandler(transform_, 10));
  if (!scroller_) return allocationFailed(u"CViewPlugin::setSession() failed to allocate _scrollHandler");
  canvas_ = std::shared_ptr<ZTScreenCanvas>(new (std::nothrow) ZTScreenCanvas());
  if (!canvas_) return allocationFailed(u"CViewPlugin::init() failed to allocate _screenCanvasLayer");
  // A factory set on the plug-in takes the place of the platform's default display.
  ZTResult r = displayFactory_ ? displayFactory_(display_) : ZTScreenDisplayFactory::createInstance(display_);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  if (!display_) return allocationFailed(u"CViewPlugin::init() failed to allocate _screenDisplayLayer");
  // The decompressor gets plain pointers to the lock and the canvas, and the receiver below gets
  // one to the decompressor. The plug-in owns all three and must keep them alive as long as they
  // are used.
  decompressor_.reset(new (std::nothrow) CViewDecompressor(lock_.get(), canvas_.get()));
  if (!decompressor_) return allocationFailed(u"CViewPlugin::init() failed to allocate _decompressorLayer");
  // The cache is optional and is connected only here, so it has to be present before setSession.
  if (thumbnails_) {
    thumbnails_->addListener(this);
    decompressor_->setFrameObserver(thumbnails_);
  }
  receiver_.reset(new (std::nothrow) CViewReceiver(decompressor_.get(), screenChannel_));
  if (!receiver_) return allocationFailed(u"CViewPlugin::init() failed to allocate _mcTestReceiver");
  receiver_->addListener(this);
  return ZTError::eNoError;
}

// Ties the layers into two chains. Input passes from scroller to transform, annotation, host
// control and sender. Pictures pass from canvas to cursor, transform and display, with links back
// so that each can reach the layer before it. hostControl_ and sender_ are used unchecked and must
// exist by now.
void CViewPlugin::linkStack() {
  // An annotation handler that is already set is kept; otherwise a default one fills the gap, so
  // the input chain is unbroken.
  if (!annotation_) annotation_ = std::make_shared<ZTAnnotationInputHandler>();
  scroller_->setNextHandler(transform_);
  transform_->setNextHandler(annotation_);
  annotation_->setNextHandler(hostControl_);
  hostControl_->setNextHandler(sender_);
  firstHandler_ = scroller_;
  canvas_->setNextLayer(cursor_.get());
  cursor_->setUpperLayer(transform_.get());
  transform_->setNextLayer(display_.get());
  display_->setPreviousLayer(transform_.get());
  transform_->setPreviousLayer(cursor_.get());
  cursor_->setLowerLayer(canvas_.get());
}

ZTResult CViewPlugin::setSession(const std::shared_ptr<comm::mcapi::IMSession>& session, int32_t participantId) {
  Trace trace(u"CViewPlugin::setSession()");
  if (receiver_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);  // the stack is built once
  lock_ = std::shared_ptr<ZTMutex>(new (std::nothrow) ZTMutex(u"CViewPlugin"));
  // Held across building and linking, so that calls which take the lock cannot meet a half-linked
  // stack.
  ZTGuard<ZTMutex> guard(lock_.get());
  ZTResult r = buildStack();
  if (r.isError()) return r;
  linkStack();
  self_ = participantId;
  session_ = session;
  return ZTError::eNoError;
}

ZTResult CViewPlugin::setRemoteCursorType(int32_t type) {
  Trace trace(u"CViewPlugin::setRemoteCursorType()");
  ZTGuard<ZTMutex> guard(lock_.get());
  if (!cursor_) return missing();
  // Type 1 alone turns the cursor on. Setting 2, for instance, turns it off, and
  // getRemoteCursorType then answers 0.
  cursor_->setActive(type == 1);
  cursorActive_ = type == 1;
  return ZTError::eNoError;
}

// The cursor layer does not say how it draws: the answer is 1 while it draws the presenter's
// cursor, else 0.
ZTResult CViewPlugin::getRemoteCursorType(int32_t& type) {
  Trace trace(u"CViewPlugin::getRemoteCursorType()");
  ZTGuard<ZTMutex> guard(lock_.get());
  if (!cursor_) return missing();
  type = cursorActive_ ? 1 : 0;
  return ZTError::eNoError;
}

// The scale and rotation setters keep no copy here: the value lives in the transform layer's
// coordinates, and the getters read it back from there.
ZTResult CViewPlugin::setScaleMode(int32_t mode) {
  Trace trace(u"CViewPlugin::setScaleMode()");
  if (!transform_) return missing();
  ZTGuard<ZTMutex> guard(lock_.get());
  return transform_->setScaleMode(mode);
}

ZTResult CViewPlugin::getScaleMode(int32_t& mode) {
  Trace trace(u"CViewPlugin::getScaleMode()");
  if (!transform_) return missing();
  ZTGuard<ZTMutex> guard(lock_.get());
  mode = transform_->coordinates().getScaleMode();
  return ZTError::eNoError;
}

ZTResult CViewPlugin::setRotation(int32_t rotation) {
  Trace trace(u"CViewPlugin::setRotation()");
  if (!transform_) return missing();
  ZTGuard<ZTMutex> guard(lock_.get());
  return transform_->setRotation(rotation);
}

ZTResult CViewPlugin::getRotation(int32_t& rotation) {
  Trace trace(u"CViewPlugin::getRotation()");
  if (!transform_) return missing();
  ZTGuard<ZTMutex> guard(lock_.get());
  rotation = transform_->coordinates().getRotation();
  return ZTError::eNoError;
}

ZTResult CViewPlugin::setScale(double scale) {
  Trace trace(u"CViewPlugin::setScale()");
  if (!transform_) return missing();
  ZTGuard<ZTMutex> guard(lock_.get());
  return transform_->setScale(scale);
}

ZTResult CViewPlugin::getScale(double& scale) {
  if (!transform_) return missing();
  ZTGuard<ZTMutex> guard(lock_.get());
  scale = transform_->coordinates().getScale();
  return ZTError::eNoError;
}

ZTResult CViewPlugin::setDisplayRect(const ZTRect& rect) {
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"CViewPlugin::setDisplayRect(%s)", rect.toString().c_str());
  ZTGuard<ZTMutex> guard(lock_.get());
  if (!display_) return missing();
  ZTResult r = display_->setDisplayRect(rect);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  // Remembered only after the display has accepted the rectangle, because processInputEvent
  // subtracts this origin from mouse positions.
  displayOrigin_ = {rect.left, rect.top};
  return r;
}

ZTResult CViewPlugin::refreshDisplay() {
  ZTGuard<ZTMutex> guard(lock_.get());
  if (!display_) return missing();
  return display_->refreshDisplay();
}

ZTResult CViewPlugin::paintDirtyAreas() {
  ZTGuard<ZTMutex> guard(lock_.get());
  if (!display_) return missing();
  return display_->paintDirtyAreas();
}

ZTResult CViewPlugin::setDisplayContext(int32_t context) {
  Trace trace(u"CViewPlugin::setDisplayContext()");
  ZTGuard<ZTMutex> guard(lock_.get());
  if (!display_) return missing();
  // Going through uint32_t first stops sign extension: a context of -1 becomes 0xFFFFFFFF, with
  // zeros above it where the handle type is wider.
  return display_->setDisplayContext(static_cast<pal::WindowHandle>(static_cast<uint32_t>(context)));
}

// Feeds one event into the input chain. While input or playback is paused the event is dropped and
// the caller still gets success.
ZTResult CViewPlugin::processInputEvent(const ZTInputEvent& event) {
  if (!display_ || !firstHandler_) return missing();
  if (inputPaused_ || playbackPaused_) return ZTError::eNoError;
  ZTInputEvent copy = event;
  // Mouse positions are made relative to the display rectangle: with its origin at 100,50, a
  // position of 130,80 becomes 30,30. Other events pass unshifted. The work is done on a copy
  // because the caller's event is const.
  if (copy._eventType == ZTInputEvent::eMouse) {
    copy.x -= displayOrigin_.x;
    copy.y -= displayOrigin_.y;
  }
  ZTResult r = firstHandler_->handleInputEvent(copy);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult CViewPlugin::setLocalAnnotationMode(int32_t mode) {
  if (!annotation_) return missing();
  // Modes 1 to 4 pass through and anything else becomes 0, so both 5 and -1 select 0.
  annotation_->setLocalAnnotationMode(mode >= 1 && mode <= 4 ? mode : 0);
  return ZTError::eNoError;
}

ZTResult CViewPlugin::setThumbnailsEnabled(bool enabled) {
  // The thumbnail calls answer eNotInitialized without a cache, as it is an optional part and not
  // a missing layer.
  if (!thumbnails_) return ZTError::eNotInitialized;
  return thumbnails_->setIsActive(enabled);
}

ZTResult CViewPlugin::setThumbnailMaxSize(int32_t size) {
  if (!thumbnails_) return ZTError::eNotInitialized;
  return thumbnails_->setMaxThumbnailSize(size);
}

ZTResult CViewPlugin::setThumbnailHeight(int32_t height) {
  if (!thumbnails_) return ZTError::eNotInitialized;
  return thumbnails_->setThumbnailHeight(height);
}

ZTResult CViewPlugin::setThumbnailMinUpdateInterval(int32_t interval) {
  if (!thumbnails_) return ZTError::eNotInitialized;
  return thumbnails_->setMinUpdateInterval(interval);
}

ZTResult CViewPlugin::getThumbnail(int32_t epoch, std::shared_ptr<ZTImage>& image) {
  if (!thumbnails_) return ZTError::eNotInitialized;
  int32_t wanted = epoch;
  std::shared_ptr<ZTImage> found = thumbnails_->getThumbnail(wanted);
  if (!found) return ZTError::eNotInitialized;
  // A hit also tells the cache to discard, giving the number after the one found, so reading a
  // thumbnail changes the cache. A miss has returned before this and leaves the caller's image as
  // it was.
  thumbnails_->discardThumbnails(wanted + 1);
  image = found;
  return ZTError::eNoError;
}

ZTResult CViewPlugin::getScreenCanvasImage(std::shared_ptr<ZTImage>& image) {
  Trace trace(u"CViewPlugin::getScreenCanvasImage()");
  if (!canvas_) return missing();
  ZTGuard<ZTMutex> guard(lock_.get());
  std::shared_ptr<ZTImage> canvasImage = canvas_->getImage();
  if (!canvasImage) return ZTError::eNotInitialized;
  // The caller receives the live canvas image, not a copy. Tiles decoded later show up in it, and
  // the lock no longer covers it after the return.
  image = canvasImage;
  return ZTError::eNoError;
}

ZTResult CViewPlugin::resetTransformations() {
  Trace trace(u"CViewPlugin::resetTransformations()");
  if (!transform_) return missing();
  ZTGuard<ZTMutex> guard(lock_.get());
  ZTResult r = transform_->setRotation(0);
  // The scale mode is reset even if the rotation failed; the two results are merged into one.
  r.appendResult(transform_->setScaleMode(0), ZT_HERE);
  return r;
}

ZTResult CViewPlugin::setDimming(bool a, bool b) {
  Trace trace(u"CViewPlugin::setDimming()");
  if (!transform_) return missing();
  ZTGuard<ZTMutex> guard(lock_.get());
  return transform_->setDimming(a, b);
}

// Puts the viewer into a known state for a new presenter before the receiver is started: updates
// on, pause cleared, host control and annotation off. This is done ahead of initialize so that
// events from the receiver find the state ready. Listeners are told only when initialize
// succeeded.
ZTResult CViewPlugin::startScreenPlayback(int32_t presenterId) {
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"CViewPlugin::startScreenPlayback()- presenter: %d", presenterId);
  ZTGuard<ZTMutex> guard(lock_.get());
  if (!receiver_ || !session_ || !display_) return missing();
  display_->enableUpdates(true);
  playbackPaused_ = false;
  presenter_ = presenterId;
  hostControl_->setControl(false);
  annotation_->setCanAnnotate(false);
  display_->prepareForPlayback();
  ZTResult r = receiver_->initialize(session_, presenterId);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  listeners_.notify(&IViewListener::startScreenPlaybackEvent, presenterId);
  return r;
}

// Ends the presenter's stream and then gathers the outcome of every step, so that one failure does
// not skip the rest of the teardown. On an error, however, firstScreen_ stays as it was and
// listeners are not told.
ZTResult CViewPlugin::stopScreenPlayback() {
  Trace trace(u"CViewPlugin::stopScreenPlayback()");
  if (!receiver_) return missing();
  // From here on startSendingInput refuses, since it requires a presenter.
  presenter_ = -1;
  // The receiver is ended before the reset is queued, so that the stack is not cleared while a
  // stream is still feeding it.
  ZTResult r = receiver_->terminate();
  r.appendResult(stopSendingInput(), ZT_HERE);
  // The destructor flushes the pool before any member goes, so the task may hold the plug-in bare.
  CViewPlugin* self = this;
  r.appendResult(pool_.addTask(std::make_shared<FunctionTask>([self] { self->resetPlaybackStack(); })), ZT_HERE);
  hostControl_->setControl(false);
  // stopSendingInput leaves the sender running while annotation is on; with control already off,
  // this call then stops it. If annotation was off, the sender is terminated by both calls and has
  // to tolerate the second.
  setCanAnnotate(false);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  firstScreen_ = false;
  listeners_.notify(&IViewListener::stopScreenPlaybackEvent);
  return ZTError::eNoError;
}

// Runs as a pool task queued by stopScreenPlayback, which is why it takes the lock itself.
void CViewPlugin::resetPlaybackStack() {
  Trace trace(u"CViewPlugin::resetPlaybackStack()");
  ZTGuard<ZTMutex> guard(lock_.get());
  if (display_) display_->reset();
  if (decompressor_) decompressor_->releaseColorInfo();
}

ZTResult CViewPlugin::pauseScreenPlayback() {
  ZTGuard<ZTMutex> guard(lock_.get());
  if (!display_) return missing();
  // The flag does more than stop painting: it makes processInputEvent drop events and keeps a
  // first screen that arrives meanwhile from turning updates back on. The receiver is not stopped.
  playbackPaused_ = true;
  display_->enableUpdates(false);
  listeners_.notify(&IViewListener::pauseScreenPlaybackEvent);
  return ZTError::eNoError;
}

ZTResult CViewPlugin::resumeScreenPlayback() {
  ZTGuard<ZTMutex> guard(lock_.get());
  if (!display_) return missing();
  playbackPaused_ = false;
  // Updates must be on before the refresh, which brings the display up to date after the pause. A
  // failed refresh is only logged, and playback still counts as resumed.
  display_->enableUpdates(true);
  ZTResult r = display_->refreshDisplay();
  if (r.isError()) r.logDebug();
  listeners_.notify(&IViewListener::resumeScreenPlaybackEvent);
  return ZTError::eNoError;
}

// Callers hold inputLock_, here and in stopSender, so that the sender's state cannot change
// between their check and the call.
ZTResult CViewPlugin::startSender() {
  ZTResult r = sender_->start(session_, self_, presenter_, channelOffset_);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult CViewPlugin::stopSender() {
  ZTResult r = sender_->terminate();
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

// Host control and annotation share one sender, which runs while either is on. Taking control
// therefore starts it only if annotation has not done so already.
ZTResult CViewPlugin::startSendingInput() {
  std::lock_guard hold(inputLock_);
  const bool annotate = annotation_ && annotation_->canAnnotate();
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"CViewPlugin::startSendingInput() control[%s] annotate[%s]",
        yesNo(hostControl_->control()), yesNo(annotate));
  if (presenter_ == -1) return missing();
  if (hostControl_->control()) return ZTError::eNoError;
  hostControl_->setControl(true);
  if (annotate) return ZTError::eNoError;
  return startSender();
}

ZTResult CViewPlugin::stopSendingInput() {
  std::lock_guard hold(inputLock_);
  hostControl_->setControl(false);
  // Annotation still needs the sender, so only the control flag has been dropped.
  if (annotation_ && annotation_->canAnnotate()) return ZTError::eNoError;
  return stopSender();
}

ZTResult CViewPlugin::pauseSendingInput() {
  // Pausing sets just a flag read by processInputEvent; the sender and the control state stay as
  // they are, which makes resuming cheap.
  inputPaused_ = true;
  return ZTError::eNoError;
}

ZTResult CViewPlugin::resumeSendingInput() {
  inputPaused_ = false;
  return ZTError::eNoError;
}

ZTResult CViewPlugin::setCanAnnotate(bool canAnnotate) {
  std::lock_guard hold(inputLock_);
  if (!annotation_) return missing();
  // Enabling twice is a no-op. Disabling always goes on, so the sender is stopped even if
  // annotation was already off, unless host control still uses it.
  if (canAnnotate && annotation_->canAnnotate()) return ZTError::eNoError;
  annotation_->setCanAnnotate(canAnnotate);
  if (hostControl_->control()) return ZTError::eNoError;
  return canAnnotate ? startSender() : stopSender();
}

ZTResult CViewPlugin::setChannelOffset(int32_t offset) {
  Trace trace(u"CViewPlugin::setChannelOffset()");
  // An unchanged offset is refused like a negative one: with 2 in force, passing 2 gives the
  // precondition error, not success.
  if (offset < 0 || offset == channelOffset_) return missing();
  // Both locks are needed here, the layer lock first. Code that takes both has to keep this order,
  // or two threads could block each other.
  ZTGuard<ZTMutex> guard(lock_.get());
  std::lock_guard hold(inputLock_);
  channelOffset_ = offset;
  if (!hostControl_->control()) return ZTError::eNoError;
  // The sender is handed the offset in its start call, so one in use must be stopped and started
  // again to pick up the new value.
  ZTResult r = stopSender();
  if (r.isError()) return r;
  return startSender();
}

ZTResult CViewPlugin::setUseFocusRect(bool use, bool constrain) {
  if (!transform_ || !decompressor_) return missing();
  ZTGuard<ZTMutex> guard(lock_.get());
  // The listener is added or removed only on a real change, which keeps the calls paired and lets
  // the destructor rely on useFocusRect_ to know whether it is registered.
  if (use != useFocusRect_) {
    if (use) {
      transform_->addFocusLayoutListener(this);
      // This has to come before setFocusRectFlags, which at once passes the known monitor
      // rectangles to the layer it holds.
      decompressor_->setTransformLayer(transform_);
    } else {
      transform_->removeFocusLayoutListener(this);
    }
    useFocusRect_ = use;
  }
  decompressor_->setFocusRectFlags(use, constrain);
  return transform_->setUseFocusRect(-1, use, constrain, false);
}

// Passes the choice for one index to the transform layer. Unlike setUseFocusRect it leaves the
// listener registration and the decompressor's flags alone.
ZTResult CViewPlugin::useFocusRect(int32_t index, bool use, bool constrain, bool refresh) {
  if (!transform_) return missing();
  ZTGuard<ZTMutex> guard(lock_.get());
  return transform_->setUseFocusRect(index, use, constrain, refresh);
}

ZTResult CViewPlugin::transformDstToSrc(const ZTRect& dst, ZTRect& src) {
  if (!transform_) return missing();
  ZTGuard<ZTMutex> guard(lock_.get());
  // The conversion works in place, so the input is copied first and dst keeps its value.
  src = dst;
  transform_->coordinates().displayRectToSource(src);
  return ZTError::eNoError;
}

ZTResult CViewPlugin::enableAutoConstrainScrolling() {
  if (!transform_) return missing();
  ZTGuard<ZTMutex> guard(lock_.get());
  transform_->setAutoConstrainScrolling(true);
  return ZTError::eNoError;
}

ZTResult CViewPlugin::setTranslation(int32_t x, int32_t y) {
  if (!transform_) return missing();
  ZTGuard<ZTMutex> guard(lock_.get());
  transform_->setTranslation(x, y);
  return ZTError::eNoError;
}

ZTResult CViewPlugin::scroll(int32_t dx, int32_t dy) {
  if (!transform_) return missing();
  ZTGuard<ZTMutex> guard(lock_.get());
  transform_->scroll(dx, dy);
  return ZTError::eNoError;
}

ZTResult CViewPlugin::registerListener(const std::shared_ptr<IViewListener>& listener) {
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"CViewPlugin::registerListener()");
  if (!listener) return missing();
  ZTResult r = listeners_.registerListener(listener);
  // Registering the same listener again counts as success.
  if (r.isError() && r.getCode() != ZTError::eExists) return ztResultAt(r, ZT_HERE);
  // Makes up for a first screen that came before this registration. The call goes to the whole
  // list, so listeners registered earlier can hear the event more than once.
  if (firstScreen_) listeners_.notify(&IViewListener::firstScreenReadyEvent);
  return ZTError::eNoError;
}

ZTResult CViewPlugin::unregisterListener(const std::shared_ptr<IViewListener>& listener) {
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"CViewPlugin::unregisterListener()");
  return listeners_.removeListener(listener);
}

// Translates receiver events for the listeners. A display change becomes two notifications, first
// size and depth, then the monitor rectangles; a first screen also starts painting. Other kinds
// are ignored.
void CViewPlugin::handleViewReceiverEvent(const CViewReceiverEvent& event) {
  if (event.kind == CViewReceiverEvent::eDisplayInfo) {
    HandleDisplayChangeContainer display;
    display.setDisplayBPP(event.bitsPerPixel);
    display.setDisplaySizeX(event.width);
    display.setDisplaySizeY(event.height);
    listeners_.notify(&IViewListener::displayChangeEvent, static_cast<const ZTContainer&>(display));
    std::vector<ZTContainer> rects;
    for (const ZTRect& r : event.displayRects) {
      ZTContainer c;
      c.setInt32(u"left", r.left);
      c.setInt32(u"top", r.top);
      c.setInt32(u"right", r.right);
      c.setInt32(u"bottom", r.bottom);
      rects.push_back(c);
    }
    ZTContainer minimap;
    minimap.setContainerArray(u"displayRects", rects);
    ZTGuard<ZTMutex> guard(lock_.get());
    listeners_.notify(&IViewListener::minimapParameterChangeEvent, minimap);
    return;
  }
  if (event.kind != CViewReceiverEvent::eFirstScreen) return;
  listeners_.notify(&IViewListener::firstScreenReadyEvent);
  // Set even while playback is paused, so that listeners registered later still learn that a
  // screen exists.
  firstScreen_ = true;
  ZTGuard<ZTMutex> guard(lock_.get());
  // Updates stay off during a pause; resumeScreenPlayback does the enabling and the refresh
  // instead.
  if (playbackPaused_) return;
  if (!display_) {
    ztLogResultAt(ZTLogLevel::eWarning, ZTResult(ZTError::ePreconditionFailed), ZT_HERE);
    return;
  }
  display_->enableUpdates(true);
  ZTResult r = display_->refreshDisplay();
  if (r.isError()) r.logDebug();
}

// Passes on the epoch, the number a listener can hand to getThumbnail, and drops the first
// argument.
void CViewPlugin::handleThumbnailEvent(int32_t, int32_t epoch) {
  listeners_.notify(&IViewListener::newThumbnailEvent, epoch);
}

// Packs the neighbours on the four sides into one container for the listeners. A side without
// neighbours still gets its key, with an empty array, so a listener can read all four without
// testing for them.
void CViewPlugin::handleFocusLayout(const ZTFocusLayout& layout) {
  auto entries = [](const std::vector<ZTFocusNeighbour>& list) {
    std::vector<ZTContainer> out;
    for (const ZTFocusNeighbour& entry : list) {
      ZTContainer c;
      c.setInt32(u"focus", entry.index);
      c.setBool(u"activity", entry.updated);
      c.setBool(u"dominant", entry.first);
      out.push_back(c);
    }
    return out;
  };
  ZTContainer state;
  state.setContainerArray(u"Left", entries(layout.left));
  state.setContainerArray(u"Above", entries(layout.above));
  state.setContainerArray(u"Right", entries(layout.right));
  state.setContainerArray(u"Below", entries(layout.below));
  listeners_.notify(&IViewListener::adjacentFocusStateEvent, state);
}
