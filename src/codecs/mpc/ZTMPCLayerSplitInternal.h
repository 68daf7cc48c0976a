// The layer split of the lossy MPC tile (ZTMPCTileCoder.h): each pixel to the synthetic layer
// when its colour is synthetic, else the key colour there; the block map; the natural layer,
// whose synthetic pixels take the running average of the natural colour per 8 x 8 block.
#pragma once

#include <cstdint>
#include <vector>

#include "codecs/mpc/ZTMPCTileCoder.h"
#include "codecs/synth/ZTSyntheticScan.h"

struct ZTMPCLayerSplit {
  uint32_t width = 0, height = 0;
  const uint8_t* pixels = nullptr;
  uint32_t stride = 0;
  uint32_t key = 0;
  // Rows of the scan's MCUs: the natural layer is needed only in MCU rows that code a block.
  uint32_t mcuRows = 16;
  uint32_t* layer = nullptr;
  uint8_t* map = nullptr;
  uint32_t* natural = nullptr;
};

// Where the scan reads the natural pixels.
struct ZTMPCScanSource {
  const uint8_t* pixels;
  uint32_t stride;
  // Some pixel of the tile is synthetic: else the layer holds the key alone.
  bool synthetic;
  // Some block is coded: else the scan is empty.
  bool coded;
};

// Per 8 x 8 block: `all` stays 0xff while every pixel is synthetic, `any` 0 while none is.
struct ZTMPCBlockKinds {
  uint8_t* all;
  uint8_t* any;
  bool synthetic(size_t block) const { return all[block] == 0xff; }
  bool natural(size_t block) const { return any[block] == 0; }
};

// What a classification reads and writes: each pixel, masked, to the synthetic layer when its
// colour is synthetic, else the key there.
struct ZTMPCClassification {
  uint32_t width, height;
  const uint8_t* pixels;
  uint32_t stride;
  uint32_t mask;
  ZTSyntheticColourTable::View table;
  uint32_t key;
  uint32_t* layer;
  // A byte per eight pixels of a row, `bitsPitch` a row: bit i set when pixel i of the eight is
  // synthetic (bits past the row clear).
  uint8_t* bits;
  uint32_t bitsPitch;
  // Where the rows' own pixels are copied as well, `width` a row; null: not copied.
  uint32_t* natural;
};

void ztMPCClassify(const ZTMPCClassification& c);

// The natural layer is filled where the scan reads it: in the MCU rows that code a block. When
// no synthetic pixel lies there the scan reads the tile's own pixels and `natural` is not
// written. `work` is work space.
ZTMPCScanSource ztMPCSplitLayers(const ZTMPCPixelFormat& format, const ZTSyntheticColourTable& synthetic,
                                 const ZTMPCLayerSplit& split, std::vector<uint64_t>& work);
