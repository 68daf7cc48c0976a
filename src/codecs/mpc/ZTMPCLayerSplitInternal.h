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
};

// The natural layer is filled where the scan reads it: in the MCU rows that code a block. When
// no synthetic pixel lies there the scan reads the tile's own pixels and `natural` is not
// written. `work` is work space.
ZTMPCScanSource ztMPCSplitLayers(const ZTMPCPixelFormat& format, const ZTSyntheticColourTable& synthetic,
                                 const ZTMPCLayerSplit& split, std::vector<uint64_t>& work);
