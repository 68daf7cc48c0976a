// ZTScreen: reads the desktop rectangle by rectangle and line by line for the capture engine,
// keeps the capture rectangle, the display and output depths and the capture statistics, and
// notices display changes. ZTScreenWin32 reads the pixels through the current display backend
// (ZTPlatformUtils::getDisplay). Capture thread only; no locks.
//
// While the display-changed mark is set (a new size, depth or external change not yet taken in by
// `refreshDisplayInfo`), `getRectangle`, `fillScanLine` and `fillColumn` answer 10002. A blit that
// fails answers 10003: try again (`captureScreenT` retries every 100 ms within its budget).
//
// Regions are in capture-rectangle coordinates and clip what a capture writes: pixels outside them
// keep the target's previous contents. Inside an opaque region the desktop is read without
// translucent (layered) windows, inside a transparent region with them; with neither, the capture
// region clips and the capture transparency decides.
#pragma once

#include <cstdint>
#include <memory>

#include "capture/image/ZTImage.h"
#include "capture/screen/ZTCaptureStatus.h"
#include "capture/screen/ZTDisplayInfo.h"
#include "capture/screen/ZTRegion.h"
#include "uilib/stats/ZTElapsedTimeAvg.h"

class ZTScreen {
 public:
  explicit ZTScreen(const ZTRect& requested);
  virtual ~ZTScreen();

  // `out` set only when the capture size or the depth changed.
  virtual ZTResult refreshDisplayInfo(std::shared_ptr<ZTDisplayInfo>& out);
  virtual void setScratchImage(const std::shared_ptr<ZTImage>& image, bool inPlace);
  virtual void setRequestedCaptureRect(const ZTRect& rect);
  virtual void setCaptureRegion(const std::shared_ptr<ZTRegion>& region) { captureRegion_ = region; }
  virtual void setCaptureRegions(const std::shared_ptr<ZTRegion>& opaque, const std::shared_ptr<ZTRegion>& transparent);
  virtual ZTRect getCaptureRect() const { return capture_; }
  virtual ZTResult createRowImage(std::shared_ptr<ZTImage>& out);
  virtual ZTResult createColumnImage(std::shared_ptr<ZTImage>& out);
  virtual ZTResult fillScanLine(ZTImage* line, int32_t y);
  virtual ZTResult fillColumn(ZTImage* column, int32_t x);
  // `rect` relative to the capture rectangle.
  virtual ZTResult getRectangle(const ZTRect& rect, std::shared_ptr<ZTImage>& image);
  virtual ZTResult captureScreenT(int32_t timeoutMs, std::shared_ptr<ZTImage>& image);
  virtual bool isDisplayChanged();
  virtual ZTResult setCaptureTransparency(bool) { return ZTError::eNoError; }
  virtual bool getCaptureTransparency() const { return false; }
  ZTPoint getCaptureOrigin() const { return {capture_.left, capture_.top}; }
  int32_t getWidth() const { return capture_.width(); }
  int32_t getHeight() const { return capture_.height(); }
  void setZeroAlpha(bool on) { zeroAlpha_ = on; }
  void logSettings();
  ZTResult getStats(uint32_t* values);
  int32_t getOutputBitsPerPixel() const { return outputBpp_; }
  const std::shared_ptr<ZTColorInfo>& getColorInfo() const { return colorInfo_; }

 protected:
  virtual ZTResult initialize_();
  virtual ZTResult captureRect_(ZTImage* image, const ZTRect& dst, ZTPoint srcOrigin) = 0;
  // Time and sleep of the retry loop; tests replace them.
  virtual uint64_t nowMicros();
  virtual void pause(int32_t ms);
  bool initCaptureRect_(const ZTRect& requested);
  void resetCollectors();

  int32_t displayBpp_ = 0;
  int32_t outputBpp_ = 0;
  bool displayChanged_ = true;
  ZTRect capture_, display_, requested_;
  std::shared_ptr<ZTRegion> captureRegion_, opaqueRegion_, transparentRegion_;
  ZTDisplayInfo stored_;
  std::shared_ptr<ZTColorInfo> colorInfo_;
  bool zeroAlpha_ = false;
  bool inPlace_ = false;
  std::shared_ptr<ZTImage> scratch_;
  // Row buffer of scan lines captured through both an opaque and a transparent region.
  std::shared_ptr<ZTImage> regionLine_;
  std::unique_ptr<uilib::ZTElapsedTimeAvg> rectTimer_, fullTimer_, lineTimer_;
};

class ZTScreenWin32 : public ZTScreen {
 public:
  explicit ZTScreenWin32(const ZTRect& requested) : ZTScreen(requested) {}
  static ZTResult create(const ZTRect& requested, std::shared_ptr<ZTScreen>& out);
  ZTResult setCaptureTransparency(bool on) override;
  bool getCaptureTransparency() const override { return (rop_ & 0x40000000u) != 0; }
  int32_t failedBlits() const { return failures_; }

 protected:
  ZTResult initialize_() override;
  ZTResult captureRect_(ZTImage* image, const ZTRect& dst, ZTPoint srcOrigin) override;

 private:
  // Reads the part of `dst` inside `clip` (all of it without one); false when a read failed.
  bool blitClipped_(ZTImage* image, const ZTRect& dst, ZTPoint srcOrigin, const ZTRegion* clip, bool withLayered);

  uint32_t rop_ = 0x00CC0020;
  int32_t failures_ = 0;
};
