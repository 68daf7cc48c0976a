// The three stages of finding a change: detectors compare single captured scan lines with the
// reference image (ZTDumbDetector in bit-reversed row order, ZTHotSpotDetector at learned spots),
// the estimator grows one differing span into an estimated rectangle by probing rows and columns,
// and the perfector captures that rectangle and trims it to the exact differing pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "capture/screen/ZTScreen.h"

// Keeps `line` when it matches the reference's width (a row) or height (a column) and depth, else
// asks the screen for a new one.
ZTResult ztMatchLineImage(ZTScreen& screen, const ZTImage& reference, bool row, std::shared_ptr<ZTImage>& line);

class ZTDetector {
 public:
  explicit ZTDetector(int32_t linesPerRound) : linesPerRound_(linesPerRound) {}
  virtual ~ZTDetector() = default;
  virtual ZTResult initialize(const std::shared_ptr<ZTScreen>& screen, const std::shared_ptr<ZTImage>& reference);
  virtual ZTResult setReferenceImage(const std::shared_ptr<ZTImage>& reference);
  // 10001 with the row and the left- and rightmost differing x, 10000 when all rows matched.
  virtual ZTResult detectChange(int32_t& line, int32_t& first, int32_t& last) = 0;
  virtual void changeComplete(const ZTRect&) {}
  virtual const char16_t* getName() const = 0;

 protected:
  // Captures row y and compares it; true with the span when it differs.
  ZTResult checkRow(int32_t y, bool& differs, int32_t& first, int32_t& last);

  std::shared_ptr<ZTScreen> screen_;
  std::shared_ptr<ZTImage> reference_;
  std::shared_ptr<ZTImage> line_;
  int32_t linesPerRound_;
};

class ZTDumbDetector : public ZTDetector {
 public:
  explicit ZTDumbDetector(int32_t linesPerRound) : ZTDetector(linesPerRound) {}
  ZTResult initialize(const std::shared_ptr<ZTScreen>& screen, const std::shared_ptr<ZTImage>& reference) override;
  ZTResult detectChange(int32_t& line, int32_t& first, int32_t& last) override;
  const char16_t* getName() const override { return u"RBS"; }
  // Row k of the visiting order for a screen of n rows.
  static std::vector<int32_t> visitOrder(int32_t n);

 private:
  std::vector<int32_t> order_;
  int32_t position_ = 0;
};

class ZTHotSpotDetector : public ZTDetector {
 public:
  struct Spot {
    ZTRect rect;
    int32_t step = 1;
    int32_t next = 0;
    uint32_t refreshed = 0;
  };
  ZTHotSpotDetector(int32_t maxSpots, int32_t heightLimit, int32_t minHeight, int32_t linesPerRound, uint32_t expiryMs)
      : ZTDetector(linesPerRound), max_(maxSpots), heightLimit_(heightLimit), minHeight_(minHeight), expiry_(expiryMs) {}
  ZTResult detectChange(int32_t& line, int32_t& first, int32_t& last) override;
  void changeComplete(const ZTRect& rect) override;
  const char16_t* getName() const override { return u"HotSpot"; }
  const std::vector<Spot>& spots() const { return spots_; }

 protected:
  virtual uint32_t now() const;

 private:
  std::vector<Spot> spots_;
  int32_t position_ = 0;
  int32_t max_, heightLimit_, minHeight_;
  uint32_t expiry_;
};

class ZTEstimator {
 public:
  explicit ZTEstimator(int32_t step = 10) : step_(step) {}
  virtual ~ZTEstimator();
  virtual ZTResult initialize(const std::shared_ptr<ZTScreen>& screen, const std::shared_ptr<ZTImage>& reference);
  virtual ZTResult setReferenceImage(const std::shared_ptr<ZTImage>& reference);
  virtual ZTResult estimateFromSpan(const ZTRect& span, ZTRect& out);
  virtual ZTResult estimate(int32_t line, int32_t first, int32_t last, ZTRect& out);
  void setInflateRect(bool on, int32_t amount);

 protected:
  ZTResult rowSpan(int32_t y, int32_t& left, int32_t& right, bool& differs);
  // Walks rows from `from` by `dir` * step; two unchanged rows in a row end it.
  ZTResult walkRows(int32_t from, int32_t dir, int32_t& left, int32_t& right, int32_t& edge);
  void finish(ZTRect& r);

  int32_t step_;
  std::shared_ptr<ZTScreen> screen_;
  std::shared_ptr<ZTImage> reference_;
  std::shared_ptr<ZTImage> line_;
  bool inflate_ = false;
  int32_t amount_ = 0;
  int64_t areaBefore_ = 0, areaAfter_ = 0;
};

class ZTVerticalEstimator : public ZTEstimator {
 public:
  ZTVerticalEstimator() : ZTEstimator(10) {}
  ZTResult initialize(const std::shared_ptr<ZTScreen>& screen, const std::shared_ptr<ZTImage>& reference) override;
  ZTResult estimate(int32_t line, int32_t first, int32_t last, ZTRect& out) override;

 private:
  ZTResult columnSpan(int32_t x, int32_t& top, int32_t& bottom, bool& differs);
  ZTResult growLarge(int32_t& L, int32_t& T, int32_t& R, int32_t& B);
  std::shared_ptr<ZTImage> column_;
};

class ZTPerfector {
 public:
  virtual ~ZTPerfector() = default;
  virtual ZTResult initialize(const std::shared_ptr<ZTScreen>& screen, const std::shared_ptr<ZTImage>& reference);
  virtual ZTResult setReferenceImage(const std::shared_ptr<ZTImage>& reference);
  virtual ZTResult doPerfect(const ZTRect& estimated, std::shared_ptr<ZTImage>& update, ZTRect& exact);

 private:
  std::shared_ptr<ZTScreen> screen_;
  std::shared_ptr<ZTImage> reference_;
  std::vector<std::pair<int32_t, int32_t>> minMax_;
};
