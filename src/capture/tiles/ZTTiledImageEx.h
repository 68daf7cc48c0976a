// ZTTiledImageEx: cuts one change record into the fixed tiles the codecs compress, handed out in
// row-major order whatever the order of the changed rectangles. A tile one layer covers entirely
// is a view of that layer (no copy); other tiles are composed in a reused buffer, so a tile must
// be consumed before the next `getNextTile` and before the change record is completed.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "capture/screen/ZTDisplayInfo.h"
#include "capture/screen/ZTScreenChangeInfo.h"

class ZTTiledImageEx {
 public:
  struct Tile {
    ZTRect rect;
    int32_t column = 0;
    int32_t row = 0;
    int32_t index = 0;
  };
  struct Piece {
    std::shared_ptr<ZTImage> image;
    int32_t x = 0;
    int32_t y = 0;
  };

  ZTTiledImageEx(int32_t tileWidth, int32_t tileHeight) : tileWidth_(tileWidth), tileHeight_(tileHeight) {}

  ZTResult setDisplayInfo(const std::shared_ptr<ZTDisplayInfo>& info);
  ZTResult beginTiling(const std::shared_ptr<ZTScreenChangeInfo>& change, bool copyFirstLayer);
  // eEnd (2014) when the pass is over.
  ZTResult getNextTile(ZTPoint& position, std::shared_ptr<ZTImage>& image, ZTRect& rect);
  ZTResult flattenImage(std::vector<Piece>* pieces);
  ZTResult endTiling();

  void setTrueColorTiles(bool on) { trueColor_ = on; }
  void setTolerateUncovered(bool on) { tolerateUncovered_ = on; }
  int32_t getTotal() const { return total_; }

 private:
  ZTResult createTile_(int32_t bitsPerPixel);
  ZTResult place(const ZTScreenChangeInfo::Layer& layer, const ZTRect& src, const ZTRect& dst);
  ZTResult composeTile(const Tile& tile, ZTRegion& remaining, std::shared_ptr<ZTImage>& out, bool& touched);

  int32_t tileWidth_;
  int32_t tileHeight_;
  std::shared_ptr<ZTColorInfo> colorInfo_;
  ZTSize imageSize_;
  ZTRect bounds_;
  int32_t columns_ = 0;
  std::shared_ptr<ZTImage> tile_;
  std::map<int32_t, Tile> tiles_;
  std::map<int32_t, Tile>::iterator position_;
  int32_t count_ = 0;
  int32_t total_ = 0;
  std::shared_ptr<ZTScreenChangeInfo> change_;
  bool copyFirstLayer_ = false;
  bool trueColor_ = false;
  bool tolerateUncovered_ = false;
};
