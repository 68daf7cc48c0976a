// ZTSMPCCompressor: writes one 32-bit screen tile as one SMPC image.
//
// The SMPC image: a header byte (type << 5: 0 solid, 1 natural only, 2 synthetic only, 3 layered),
// a colour (type 0: the tile's; type 3: the transparency colour), the synthetic layer (a colour map
// and a deflated indexed image, rows of a filter byte 0 and packed indices) and the natural layer
// (headerless JPEG of the padded tile, or for type 3 a count, a block mask and a JPEG strip of the
// 16 x 16 blocks that hold natural pixels). Tiles are coded at sides padded to multiples of 16.
//
// The tile is first classified: a run analysis collects the colours of flat areas into a palette;
// pixels outside the palette are natural. Per-tile pixel memory lives in grow-only blocks and
// arrays that the compressor keeps from tile to tile.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/base/ZTImageCodec.h"
#include "codecs/smpc/ZTSMPCTypes.h"
#include "runtime/core/ZTMemBlock.h"

class ZTImageCompressorJPEG;
class ZTSMPCZLibCompressor;

// One 16 x 16 block of the working image in raster order.
struct ZTSMPCBlock {
  uint32_t averageColour = 0;
  uint8_t natural = 0;
};

// What classifying a tile decides.
struct ZTSMPCClassification {
  uint32_t type = 0;
  ZTSMPCPalette palette;
  uint32_t transparency = 0;
  std::shared_ptr<ZTImage> working;
  std::shared_ptr<ZTImage> synthetic;
  std::shared_ptr<ZTImage> natural;
  std::vector<ZTSMPCBlock> blocks;
  // Layered tiles: each pixel's index in the final colour map, row by row, found by the split.
  std::vector<uint8_t> indices;
};

class ZTSMPCCompressor : public ZTImageCompressor {
 public:
  ZTSMPCCompressor(std::shared_ptr<ZTImageCompressorJPEG> jpeg, std::shared_ptr<ZTSMPCZLibCompressor> deflater);
  ~ZTSMPCCompressor() override;

  ZTString getName() const override { return u"SMPC"; }
  // The size arguments are not used: the image's own size is coded.
  ZTResult compress(const std::shared_ptr<ZTImage>& image, uint32_t width, uint32_t height, ZTMemWriter& out) override;

  ZTResult classifyImage(const std::shared_ptr<ZTImage>& image, ZTSMPCClassification& result);

 private:
  // `indices` (null to look every pixel up) gives each pixel's colour-map index.
  ZTResult writeSyntheticLayer(const ZTImage& image, const ZTSMPCPalette& palette, const uint8_t* indices,
                               ZTMemWriter& out);
  ZTResult writeIndexedImage(const ZTImage& image, const ZTSMPCPalette& palette, const uint8_t* indices,
                             ZTMemWriter& indexed);
  ZTResult writeNaturalLayer(const std::shared_ptr<ZTImage>& image, uint32_t type,
                             const std::vector<ZTSMPCBlock>& blocks, ZTMemWriter& out);
  ZTResult splitLayers(ZTSMPCClassification& result);
  ZTResult makeNaturalStrip(ZTSMPCClassification& result, uint32_t naturalBlocks);

  // The channel sums and count of the natural pixels of one 16 x 16 block.
  struct BlockSums {
    uint64_t channel[3];
    uint64_t count;
  };

  std::shared_ptr<ZTImageCompressorJPEG> jpeg_;
  std::shared_ptr<ZTSMPCZLibCompressor> deflater_;
  ZTMemBlock stripBlock_;
  ZTMemBlock syntheticBlock_;
  std::shared_ptr<ZTMemBlock> indexedBlock_;
  ZTMemBlock workingBlock_;
  std::vector<BlockSums> sums_;
  std::vector<uint8_t> rowIndices_;
  // Kept from tile to tile, so that its arrays are not allocated again for every tile.
  ZTSMPCClassification tile_;
};
