// The bases of the annotation tools (pen, highlighter, spotlight and the shared stamp derive from
// them), the annotation engine's forwarders to the local toolbox, and the transparent window's
// placement and visibility helpers. The rest of the engine and the toolbox live with screen
// sharing; they reach this code through the interfaces below.
#pragma once

#include <cstdint>
#include <memory>

#include "capture/image/ZTGeometry.h"
#include "runtime/core/ZTResult.h"

class ZTAnnotationTool {
 public:
  virtual ~ZTAnnotationTool() = default;
  virtual ZTResult init() { return ZTError::eNoError; }
  virtual ZTResult setColor(uint32_t color) {
    color_ = color;
    return ZTError::eNoError;
  }
  virtual ZTResult setActive(bool) { return ZTError::eNoError; }
  virtual bool paintsOnScreen() const { return true; }
  virtual ZTResult drawPoint(ZTPoint point) { return drawLine(point, point); }
  virtual ZTResult drawLine(ZTPoint, ZTPoint) { return ZTError::eNoError; }
  virtual ZTResult endStroke() { return ZTError::eNoError; }

  int32_t getWidth() const { return width_; }
  uint32_t getColor() const { return color_; }

 protected:
  int32_t width_ = 0;
  // 0x00BBGGRR, the system's byte order.
  uint32_t color_ = 0;
};

class ZTStampTool : public ZTAnnotationTool {
 public:
  // Matches no participant.
  static constexpr uint32_t kNoOwner = 0xFFFFFFFFu;

  ZTStampTool() {
    width_ = 1;
    color_ = 0x3232C8;
  }
  bool paintsOnScreen() const override { return false; }
  // Moves the stamp there and shows it; their results are ignored.
  ZTResult drawPoint(ZTPoint point) override;
  ZTResult drawLine(ZTPoint, ZTPoint) override { return ZTError::eNoError; }
  virtual ZTResult show(bool) { return ZTError::eNoError; }
  virtual ZTResult moveTo(ZTPoint) { return ZTError::eNoError; }
  virtual ZTResult setOwner(uint32_t participant, uint32_t color, bool redraw);
  uint32_t getOwner() const { return owner_; }

 private:
  uint32_t owner_ = kNoOwner;
};

class IZTLocalAnnotationToolbox {
 public:
  virtual ~IZTLocalAnnotationToolbox() = default;
  virtual ZTResult reset() = 0;
  virtual void setCaptureRect(const ZTRect& rect) = 0;
  virtual void setOwnerWindow(uint64_t window) = 0;
  virtual void setDisplayBPP(int32_t bitsPerPixel) = 0;
};

// The engine's operations that stand between it and the local toolbox; each does nothing for a
// member the engine's init has not made.
class ZTAnnotationEngine {
 public:
  // Keeps both; without a stamp it makes the shared window stamp (2004, eNoMemory, when that
  // cannot be set up). The local toolbox comes from screen sharing.
  ZTResult init(std::shared_ptr<IZTLocalAnnotationToolbox> toolbox, std::shared_ptr<ZTStampTool> stamp);
  ZTResult resetLocalAnnotation();
  // The engine's share of erasing a participant's annotations: the shared stamp is hidden when
  // that participant owns it. The annotators erase their own strokes.
  void eraseAnnotations(uint32_t participant);
  const std::shared_ptr<ZTStampTool>& stamp() const { return stamp_; }
  void setCaptureRect(const ZTRect& rect);
  void setOwnerWindow(uint64_t window);
  void setDisplayBPP(int32_t bitsPerPixel);

 private:
  std::shared_ptr<IZTLocalAnnotationToolbox> toolbox_;
  std::shared_ptr<ZTStampTool> stamp_;
};

// The annotation windows' form: a hidden top-most popup tool window of its own class (registered
// on first use) with `extraStyle` added, on `rect`; 0 when it cannot be made.
uint64_t ztCreateAnnotationWindow(const char16_t* className, const char16_t* title, uint32_t extraStyle,
                                  const ZTRect& rect);

class ZTTransparentWindow {
 public:
  ZTTransparentWindow() = default;
  // Places and shows a window it does not own.
  ZTTransparentWindow(uint64_t window, int32_t displayBpp) : window_(window), displayBpp_(displayBpp) {}
  ~ZTTransparentWindow();
  ZTTransparentWindow(const ZTTransparentWindow&) = delete;
  ZTTransparentWindow& operator=(const ZTTransparentWindow&) = delete;

  // Makes its own click-through, top-most tool window ("transparent", "seethru") over the
  // virtual screen, hidden, with the screen's depth.
  ZTResult init();
  void setRect(const ZTRect& rect);
  // Shown only on displays of more than 8 bits; hidden always.
  void show(bool visible);
  void setDisplayBPP(int32_t bits) { displayBpp_ = bits; }
  uint64_t window() const { return window_; }

 private:
  uint64_t window_ = 0;
  int32_t displayBpp_ = 0;
  bool owned_ = false;
};

// The channels manager of the chat and diagnostics plug-ins: three shared references (shared
// space, session, publisher) that its set-up fills; the teardown releases only those set, in the
// order publisher, shared space (stopped first), session.
class MulticastChannelsManager {
 public:
  struct Parts {
    std::shared_ptr<void> sharedSpace;
    std::shared_ptr<void> session;
    std::shared_ptr<void> publisher;
  };
  // How the shared space is stopped before it is released; set with the parts.
  using Stop = void (*)(const std::shared_ptr<void>& sharedSpace);

  MulticastChannelsManager() = default;
  virtual ~MulticastChannelsManager() { teardown(); }
  // Refuses to run twice (ePreconditionFailed).
  ZTResult init(Parts parts, Stop stop);
  virtual bool query() const { return true; }

 private:
  void teardown();
  Parts parts_;
  Stop stop_ = nullptr;
  bool initialised_ = false;
};
