// CViewPlugin: the plug-in "View" that shows a presenter's screen to this participant and sends
// this participant's input back. setSession builds the display stack
//   decompressor -> screen canvas -> cursor layer -> transform layer -> screen display
// and the input chain
//   processInputEvent -> scroll handler -> transform layer -> local annotation -> host control
//   -> input sender.
//
// Threads: calls come from any thread (across processes, from the binding's call threads); the
// receiver's events from its dispatcher thread; the playback reset from the plug-in's worker.
// The layer lock serialises every display-stack operation with the decompressor. Input control
// and processInputEvent do not take it; the input sender has a lock of its own. Listeners are
// told through ordered tasks on the executor.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "capture/thumbnail/ZTScreenThumbnailCache.h"
#include "processes/listeners/ListenersManagerBase.h"
#include "processes/plugins/IPlugin.h"
#include "runtime/threads/ZTThreadPool.h"
#include "screenshare/viewer/CViewDecompressor.h"
#include "screenshare/viewer/CViewReceiver.h"
#include "screenshare/viewer/IView.h"
#include "screenshare/viewer/ViewInputHandlers.h"
#include "screenshare/viewer/ZTInputUnicastSend.h"
#include "screenshare/viewer/ZTScreenCanvas.h"
#include "screenshare/viewer/ZTScreenDisplay.h"
#include "screenshare/viewer/ZTScrollHandler.h"
#include "screenshare/viewer/ZTTransformLayer.h"

class ZTDynamicThreadPool;

class CViewPlugin : public CRemotableObject<IPlugin>,
                    public CRemotableObject<IView>,
                    public IViewReceiverListener,
                    private IZTThumbnailListener,
                    private IZTFocusLayoutListener,
                    public std::enable_shared_from_this<CViewPlugin> {
 public:
  using DisplayFactory = std::function<ZTResult(std::shared_ptr<ZTScreenDisplay>&)>;

  // Listeners are told on `executor` (the plug-in application's when null).
  explicit CViewPlugin(std::shared_ptr<ZTDynamicThreadPool> executor = nullptr);
  ~CViewPlugin() override;

  using CRemotableObject<IPlugin>::isProxy;
  using CRemotableObject<IPlugin>::isAlive;
  using CRemotableObject<IPlugin>::getObjectId;
  using CRemotableObject<IPlugin>::getProcessId;
  using CRemotableObject<IPlugin>::cloneIpcPointer;

  // IView for its id, 2026 for any other.
  ZTResult queryInterface(const pal::GUID& interfaceId, std::shared_ptr<IRemotable>& out) override;

  // Before setSession.
  void setScreenChannelNumber(int32_t number) { screenChannel_ = number; }
  void setThumbnailCache(std::shared_ptr<ZTScreenThumbnailCache> cache) { thumbnails_ = std::move(cache); }
  void setDisplayFactory(DisplayFactory factory) { displayFactory_ = std::move(factory); }
  // Another annotation link of the input chain in place of the plug-in's own; before setSession.
  void setAnnotationHandler(std::shared_ptr<IViewAnnotationHandler> handler) { annotation_ = std::move(handler); }

  ZTResult setChannelOffset(int32_t offset) override;
  ZTResult setRemoteCursorType(int32_t type) override;
  ZTResult getRemoteCursorType(int32_t& type) override;
  ZTResult setScaleMode(int32_t mode) override;
  ZTResult getScaleMode(int32_t& mode) override;
  ZTResult setRotation(int32_t rotation) override;
  ZTResult getRotation(int32_t& rotation) override;
  ZTResult setScale(double scale) override;
  ZTResult getScale(double& scale) override;
  ZTResult setDisplayRect(const ZTRect& rect) override;
  ZTResult refreshDisplay() override;
  ZTResult paintDirtyAreas() override;
  ZTResult setDisplayContext(int32_t context) override;
  ZTResult processInputEvent(const ZTInputEvent& event) override;
  ZTResult setLocalAnnotationMode(int32_t mode) override;
  ZTResult setThumbnailsEnabled(bool enabled) override;
  ZTResult setThumbnailMaxSize(int32_t size) override;
  ZTResult setThumbnailHeight(int32_t height) override;
  ZTResult setThumbnailMinUpdateInterval(int32_t interval) override;
  ZTResult getThumbnail(int32_t epoch, std::shared_ptr<ZTImage>& image) override;
  ZTResult getScreenCanvasImage(std::shared_ptr<ZTImage>& image) override;
  ZTResult resetTransformations() override;
  ZTResult setDimming(bool a, bool b) override;
  ZTResult setSession(const std::shared_ptr<comm::mcapi::IMSession>& session, int32_t participantId) override;
  ZTResult startScreenPlayback(int32_t presenterId) override;
  ZTResult stopScreenPlayback() override;
  ZTResult pauseScreenPlayback() override;
  ZTResult resumeScreenPlayback() override;
  ZTResult startSendingInput() override;
  ZTResult stopSendingInput() override;
  ZTResult pauseSendingInput() override;
  ZTResult resumeSendingInput() override;
  ZTResult setCanAnnotate(bool canAnnotate) override;
  ZTResult setUseFocusRect(bool use, bool constrain) override;
  ZTResult useFocusRect(int32_t index, bool use, bool constrain, bool refresh) override;
  ZTResult transformDstToSrc(const ZTRect& dst, ZTRect& src) override;
  ZTResult enableAutoConstrainScrolling() override;
  ZTResult setTranslation(int32_t x, int32_t y) override;
  ZTResult scroll(int32_t dx, int32_t dy) override;
  ZTResult registerListener(const std::shared_ptr<IViewListener>& listener) override;
  ZTResult unregisterListener(const std::shared_ptr<IViewListener>& listener) override;

  // For the canvas window and tests.
  const std::shared_ptr<ZTScreenDisplay>& screenDisplay() const { return display_; }
  const std::shared_ptr<ZTScreenCanvas>& screenCanvas() const { return canvas_; }
  const std::shared_ptr<ZTTransformLayer>& transformLayer() const { return transform_; }
  const std::shared_ptr<ZTInputUnicastSend>& inputSender() const { return sender_; }
  CViewReceiver* receiver() const { return receiver_.get(); }
  CViewDecompressor* decompressor() const { return decompressor_.get(); }
  int32_t presenter() const { return presenter_; }
  bool hostControl() const { return hostControl_->control(); }

  // The receiver's events, on its dispatcher thread.
  void handleViewReceiverEvent(const CViewReceiverEvent& event) override;

 private:
  void handleThumbnailEvent(int32_t kind, int32_t epoch) override;
  // The monitors around the view, on the scroll timer's thread: adjacentFocusStateEvent.
  void handleFocusLayout(const ZTFocusLayout& layout) override;
  ZTResult buildStack();
  void linkStack();
  void resetPlaybackStack();
  ZTResult startSender();
  ZTResult stopSender();

  std::shared_ptr<ZTMutex> lock_;
  std::shared_ptr<ZTCursorLayer> cursor_;
  std::shared_ptr<ZTTransformLayer> transform_;
  std::shared_ptr<ZTScrollHandler> scroller_;
  std::shared_ptr<ZTScreenCanvas> canvas_;
  std::shared_ptr<ZTScreenDisplay> display_;
  std::unique_ptr<CViewDecompressor> decompressor_;
  std::unique_ptr<CViewReceiver> receiver_;
  ListenersManagerBase<IViewListener> listeners_;
  std::shared_ptr<comm::mcapi::IMSession> session_;
  int32_t self_ = 0;
  std::atomic<int32_t> presenter_{-1};
  std::atomic<int32_t> channelOffset_{0};
  int32_t screenChannel_ = 0;
  ZTPoint displayOrigin_;
  std::atomic<bool> playbackPaused_{false};
  std::atomic<bool> inputPaused_{false};
  std::atomic<bool> firstScreen_{false};
  bool useFocusRect_ = false;
  bool cursorActive_ = true;
  std::shared_ptr<IViewAnnotationHandler> annotation_;
  std::shared_ptr<HostControlInputHandler> hostControl_ = std::make_shared<HostControlInputHandler>();
  std::shared_ptr<ZTInputUnicastSend> sender_ = std::make_shared<ZTInputUnicastSend>();
  std::shared_ptr<ZTInputHandler> firstHandler_;
  std::shared_ptr<ZTScreenThumbnailCache> thumbnails_;
  DisplayFactory displayFactory_;
  ZTThreadPool pool_{u"CViewPlugin", 1, 5};
  // Input control (the control and annotate flags with the sender's start and end).
  std::recursive_mutex inputLock_;
};
