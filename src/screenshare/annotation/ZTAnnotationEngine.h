// ZTAnnotationEngine: the host's annotation link of its input chain (between the cloak filter and
// the contention layer). It takes annotation commands (kind 5) and marked mouse events (kind 3
// with flag 0x80) out of the stream and routes them to one ZTRemoteAnnotator per annotating
// participant; every other event passes. It owns the local user's annotator and the stamp that
// all annotators share.
//
// Erasing repaints the whole screen, which removes everyone's annotations. Repaints are spaced
// at least `kEraseInterval` ms apart: one asked for sooner runs on the engine's own eraser
// thread when the interval has passed, so that a participant sending erase after erase neither
// floods the screen with repaints nor holds up the input thread.
//
// Threads: events on the host's input thread, operations on its call threads, the local
// annotator's events on the screen overlay's thread. The engine mutex guards erasing and
// restoring; a lock of its own guards the map of remote annotators.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/sync/ZTMutex.h"
#include "screenshare/annotation/ZTAnnotationTools.h"
#include "screenshare/annotation/ZTLocalAnnotationToolbox.h"
#include "screenshare/annotation/ZTStampToolWin32.h"
#include "screenshare/host/ZTInputHandler.h"

class ZTRemoteAnnotator : public ZTBaseAnnotationTools {
 public:
  explicit ZTRemoteAnnotator(ZTScreenOverlayPtr screen) : ZTBaseAnnotationTools(std::move(screen)) {}
  // 1 pen, 2 highlighter, 4 the shared stamp; another number 2005 (eBadParameter), the old tool
  // left deactivated.
  ZTResult setCurrentTool(int32_t tool);
  ZTResult configure(const ZTLocalAnnotationToolboxWin32::Configuration& config);
  // A marked mouse event: begins a stroke when one is pending, else continues one.
  ZTResult handleMouseEvent(const ZTInputEvent& event);
  bool startPending() const { return startPending_; }
  void setStartPending(bool on) { startPending_ = on; }

 private:
  std::shared_ptr<ZTPenBrushWin32> pen_;
  std::shared_ptr<ZTHighlighterBrushWin32> highlighter_;
  bool startPending_ = false;
};

class IZTAnnotationEngineListener {
 public:
  virtual ~IZTAnnotationEngineListener() = default;
  // The local user right-clicked while annotating.
  virtual void annotationNotify() = 0;
};

class ZTAnnotationEngine : public ZTInputHandler, public IZTLocalAnnotatorListener {
 public:
  using Configuration = ZTLocalAnnotationToolboxWin32::Configuration;
  static constexpr uint32_t kEraseInterval = 500;

  // `screen` null: nothing is drawn and no repaint happens (the bookkeeping still does).
  explicit ZTAnnotationEngine(ZTScreenOverlayPtr screen);
  ~ZTAnnotationEngine() override;

  ZTResult handleInputEvent(const ZTInputEvent& event) override;
  void setNextHandler(const std::shared_ptr<ZTInputHandler>& next) override { next_ = next; }
  // Makes the shared stamp (2004 when it cannot be made) and the local annotator.
  ZTResult init(const Configuration& config);
  // Hides the stamp and resets the local annotator.
  ZTResult resetLocalAnnotation();
  void setCaptureRect(const ZTRect& rect);
  void setOwnerWindow(uint64_t window);
  void setDisplayBPP(int32_t bits);
  // -1: everyone's; otherwise that participant's (which repaints, so removes everyone's too).
  ZTResult eraseAnnotations(int32_t participant);
  ZTResult restoreAnnotations();
  ZTResult setupLocalAnnotator(int32_t participant, uint32_t color, const ZTString& name);
  ZTResult initLocalAnnotator(int32_t participant, uint32_t color, const ZTString& name, uint64_t window);
  ZTResult setLocalAnnotationTool(int32_t tool);
  int32_t getLocalAnnotationTool() const;
  ZTResult addRemoteAnnotator(int32_t participant, uint32_t color, const ZTString& name);
  ZTResult removeRemoteAnnotator(int32_t participant);
  ZTResult setToolOption(int32_t value);
  void notifyListeners() override;
  void addListener(IZTAnnotationEngineListener* listener);
  void removeListener(IZTAnnotationEngineListener* listener);
  ZTResult setStampTool(const std::shared_ptr<ZTStampTool>& stamp);
  std::shared_ptr<ZTStampTool> getStampTool() const { return stamp_; }
  ZTResult eraseAnnotator(ZTBaseAnnotationTools* annotator);
  // Escape presses and releases of the local user while a local tool is selected.
  void setEscapeHandler(std::function<void(bool release)> handler);
  // What the overlay reads while the local annotator's grabs hold.
  void handleOverlayEvent(const pal::OverlayEvent& event);

  // For tests.
  std::shared_ptr<ZTRemoteAnnotator> remoteAnnotator(int32_t participant) const;
  const std::shared_ptr<ZTLocalAnnotationToolboxWin32>& localAnnotator() const { return local_; }
  void setClock(std::function<uint32_t()> clock) { clock_ = std::move(clock); }
  // Runs a repaint that waits for its interval now; false when none waits.
  bool runPendingRepaint();

 private:
  void repaint_();
  std::vector<std::shared_ptr<ZTRemoteAnnotator>> remoteAnnotators_() const;
  void eraserLoop_();

  std::map<int32_t, std::shared_ptr<ZTRemoteAnnotator>> remote_;
  // The map only: the input thread reads it while call threads add and remove.
  mutable std::mutex mapLock_;
  std::shared_ptr<ZTInputHandler> next_;
  std::shared_ptr<ZTLocalAnnotationToolboxWin32> local_;
  ZTMutex mutex_{u"ZTAnnotationEngine"};
  std::shared_ptr<ZTStampTool> stamp_;
  Configuration config_;
  ZTScreenOverlayPtr screen_;
  std::vector<IZTAnnotationEngineListener*> listeners_;
  std::mutex listenersLock_;
  std::function<void(bool)> escape_;

  // The spacing of repaints.
  std::function<uint32_t()> clock_;
  std::mutex repaintLock_;
  std::condition_variable repaintWake_;
  bool repainted_ = false;
  uint32_t lastRepaint_ = 0;
  bool repaintPending_ = false;
  bool stopping_ = false;
  std::thread eraser_;
};
