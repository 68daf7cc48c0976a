/*
 * Codes a synthetic RGB scene with ZTJpegSkipEncoder, decodes it with ZTJpegSkipDecoder and
 * compares bytes and pixels with the libjpeg-backed codec or with a second run under other
 * options. Scan bytes go through a ScanBytes: the sink appends to it and the source reads from a
 * cursor, so decoding one scan twice needs read set back to 0. A skip map has one byte for each 8
 * x 8 block, 0 for coded and 1 for skipped. The map is not part of the scan, so encoder and
 * decoder need the same spec.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/base/ZTCodecImage.h"
#include "codecs/jpeg/ZTCodecJPEG.h"
#include "codecs/jpeg/ZTJpegSkipCoder.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"

namespace {

// The bytes come first so that ScanBytes{bytes} wraps a finished scan with the cursor at its
// start.
struct ScanBytes {
  std::vector<uint8_t> data;
  size_t read = 0;
};

int32_t sinkScan(void* user, const uint8_t* bytes, int32_t count) {
  static_cast<ScanBytes*>(user)->data.insert(static_cast<ScanBytes*>(user)->data.end(), bytes, bytes + count);
  return count;
}

int32_t sourceScan(void* user, uint8_t* buffer, int32_t count) {
  auto* b = static_cast<ScanBytes*>(user);
  // Near the end this hands out less than was asked for, then 0: with 10 bytes held and read at 8,
  // a request for 4 gives 2 and the next one 0. This is how a cut scan ends for the decoder.
  const size_t n = std::min<size_t>(count, b->data.size() - b->read);
  if (n > 0) std::memcpy(buffer, b->data.data() + b->read, n);  // an empty scan has no data pointer
  b->read += n;
  return static_cast<int32_t>(n);
}

// RGB bytes of a photograph-like image with edges and texture.
std::vector<uint8_t> skipScene(uint32_t w, uint32_t h) {
  std::vector<uint8_t> rgb(w * h * 3);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &rgb[(y * w + x) * 3];
      // x stays below w, so the ramp ends under 255: for w = 96 the last column gives 95 * 255 /
      // 96 = 252.
      p[0] = static_cast<uint8_t>(x * 255 / w);
      p[1] = static_cast<uint8_t>((y * 7 + x * 3) % 256);
      // The flat 240 area meets the texture in hard edges; in a 96 x 64 scene it covers x > 48 and
      // y > 21.
      p[2] = static_cast<uint8_t>(x > w / 2 && y > h / 3 ? 240 : (x * y) % 200);
    }
  }
  return rgb;
}

// The same pixels as a 32-bit image for the library-backed codec.
std::shared_ptr<ZTImage> skipImage(const std::vector<uint8_t>& rgb, uint32_t w, uint32_t h) {
  auto image = ztCodecImage(w, h, 32, std::make_shared<ZTColorInfo>(32, 0xff0000, 0xff00, 0xff, 0));
  for (uint32_t i = 0; i < w * h; ++i) {
    const uint32_t p = rgb[i * 3] << 16 | rgb[i * 3 + 1] << 8 | rgb[i * 3 + 2];
    // Addresses the image as one run of w * h words, which holds only while its rows follow each
    // other without padding.
    std::memcpy(image->getBits() + i * 4, &p, 4);
  }
  return image;
}

std::vector<uint8_t> libjpegScan(const std::shared_ptr<ZTImage>& image) {
  ZTImageCompressorJPEG compressor(75);
  ZTMemBlock block;
  ZTMemWriter out(&block);
  EXPECT_EQ(compressor.compress(image, 0, 0, out).getCode(), ZTError::eNoError);
  return std::vector<uint8_t>(block.data(), block.data() + out.position());
}

std::vector<uint8_t> ownScan(const ZTJpegScanSpec& spec, const std::vector<uint8_t>& rgb) {
  ScanBytes out;
  ZTJpegSkipEncoder encoder;
  // EXPECT_ and not ASSERT_, because a fatal gtest assertion returns void and cannot stand in a
  // function with a result.
  EXPECT_TRUE(encoder.encode(spec, rgb.data(), spec.width * 3, sinkScan, &out));
  return out.data;
}

// With nothing skipped the scan is libjpeg's, byte for byte, and the decoder reads libjpeg's scan
// as libjpeg does.
TEST(ZTJpegSkipCoderTest, FullScanIsLibjpegsScan) {
  // 13 x 9 leaves 5 columns and 1 row in its edge blocks, so the padding of partial blocks has to
  // match libjpeg's too.
  const std::pair<uint32_t, uint32_t> sizes[] = {{96, 64}, {48, 32}, {13, 9}};
  for (const auto& [w, h] : sizes) {
    const std::vector<uint8_t> rgb = skipScene(w, h);
    auto image = skipImage(rgb, w, h);
    const std::vector<uint8_t> theirs = libjpegScan(image);
    // Sampling, quality and map keep the spec's defaults, which must agree with the quality 75
    // given to the libjpeg-backed compressor or the scans differ.
    ZTJpegScanSpec spec;
    spec.width = w;
    spec.height = h;
    EXPECT_EQ(ownScan(spec, rgb), theirs) << w << "x" << h;

    auto decoded = ztCodecImage(w, h, 32, image->getColorInfo());
    ZTImageDecompressorJPEG reference(75);
    ZTMemBlock block(theirs.data(), static_cast<uint32_t>(theirs.size()));
    ZTMemReader in(&block);
    ASSERT_EQ(reference.decompress(in, decoded).getCode(), ZTError::eNoError);
    // Our decoder gets libjpeg's bytes here, so a fault shared by our encoder and decoder cannot
    // hide itself.
    ScanBytes source{theirs};
    std::vector<uint8_t> ours(w * h * 3);
    ZTJpegSkipDecoder decoder;
    ASSERT_TRUE(decoder.decode(spec, sourceScan, &source, ours.data(), w * 3));
    for (uint32_t i = 0; i < w * h; ++i) {
      uint32_t p;
      std::memcpy(&p, decoded->getBits() + i * 4, 4);
      ASSERT_EQ(ours[i * 3], (p >> 16) & 255) << w << "x" << h << " pixel " << i;
      ASSERT_EQ(ours[i * 3 + 1], (p >> 8) & 255) << w << "x" << h << " pixel " << i;
      ASSERT_EQ(ours[i * 3 + 2], p & 255) << w << "x" << h << " pixel " << i;
    }
  }
}

TEST(ZTJpegSkipCoderTest, SkippedEverythingGivesNoBytes) {
  const std::vector<uint8_t> rgb = skipScene(40, 24);
  // 40 x 24 pixels are exactly 5 x 3 blocks. The empty result shows that the scan has no header or
  // end marker of its own.
  std::vector<uint8_t> map(5 * 3, 1);
  for (bool full : {false, true}) {
    ZTJpegScanSpec spec{40, 24, full, 75, map.data(), 5};
    EXPECT_TRUE(ownScan(spec, rgb).empty()) << full;
  }
}

// Four-byte pixels in another channel order, read in place or (at an odd address) through a
// copy, code the scan of the same three-byte pixels, padding of ragged sizes included.
TEST(ZTJpegSkipCoderTest, FourBytePixelsCodeAsThreeBytePixels) {
  const std::pair<uint32_t, uint32_t> sizes[] = {{96, 64}, {13, 9}, {17, 33}, {1, 1}};
  for (const auto& [w, h] : sizes) {
    const std::vector<uint8_t> rgb = skipScene(w, h);
    // The spare byte makes room for the run that starts at offset 1.
    std::vector<uint8_t> bgrx(w * h * 4 + 1);
    for (uint32_t offset : {0u, 1u}) {
      for (uint32_t i = 0; i < w * h; ++i) {
        uint8_t* p = &bgrx[offset + i * 4];
        // The fourth byte varies from pixel to pixel, so a coder that let it into the colour would
        // change the scan.
        p[0] = rgb[i * 3 + 2], p[1] = rgb[i * 3 + 1], p[2] = rgb[i * 3], p[3] = static_cast<uint8_t>(i * 37);
      }
      for (bool full : {false, true}) {
        ZTJpegScanSpec spec{w, h, full, 75, nullptr, 0};
        ScanBytes four;
        ZTJpegSkipEncoder encoder;
        // The layout gives the bytes per pixel, then the offsets of red, green and blue, matching
        // the order stored above.
        ASSERT_TRUE(encoder.encode(spec, bgrx.data() + offset, w * 4, ZTJpegPixelLayout{4, 2, 1, 0}, sinkScan, &four));
        EXPECT_EQ(four.data, ownScan(spec, rgb)) << w << "x" << h << " offset " << offset << " full " << full;
      }
    }
  }
}

// With 1 x 1 sampling no block depends on another: a masked scan's coded blocks decode to the
// pixels the full scan gives them.
TEST(ZTJpegSkipCoderTest, MaskedScanDecodesItsBlocksLikeTheFullScan) {
  const uint32_t w = 40, h = 24;
  const std::vector<uint8_t> rgb = skipScene(w, h);
  // Row by row the coded blocks are columns 0 and 3, 1 and 2, 0 and 4: six of fifteen.
  const uint8_t map[15] = {0, 1, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1, 1, 1, 0};
  ZTJpegScanSpec full{w, h, true, 75, nullptr, 0};
  ZTJpegScanSpec masked{w, h, true, 75, map, 5};
  std::vector<uint8_t> a(w * h * 3), b(w * h * 3);
  ScanBytes fullScan{ownScan(full, rgb)}, maskedScan{ownScan(masked, rgb)};
  // Without this check a coder that ignored the map would pass the pixel comparison below.
  EXPECT_LT(maskedScan.data.size(), fullScan.data.size());
  ZTJpegSkipDecoder decoder;
  ASSERT_TRUE(decoder.decode(full, sourceScan, &fullScan, a.data(), w * 3));
  ASSERT_TRUE(decoder.decode(masked, sourceScan, &maskedScan, b.data(), w * 3));
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      // Pixel (25, 9) lies in block column 3 of block row 1, so it looks up map[8], which is 1,
      // and is left out.
      if (map[(y / 8) * 5 + x / 8]) continue;
      for (int c = 0; c < 3; ++c) ASSERT_EQ(a[(y * w + x) * 3 + c], b[(y * w + x) * 3 + c]) << x << "," << y;
    }
  }
}

// Block rows without a coded block are not converted: the scan and the pixels of coded block
// rows stay those of the full conversion, in both samplings and at ragged sizes.
TEST(ZTJpegSkipCoderTest, UncodedBlockRowsChangeNeitherScanNorCodedPixels) {
  const std::pair<uint32_t, uint32_t> sizes[] = {{96, 64}, {40, 41}, {13, 9}, {17, 56}};
  for (const auto& [w, h] : sizes) {
    const std::vector<uint8_t> rgb = skipScene(w, h);
    // Rounded up so that partial edge blocks have a map entry: 13 x 9 gives 2 x 2 blocks.
    const uint32_t bw = (w + 7) / 8, bh = (h + 7) / 8;
    for (uint32_t pattern = 0; pattern < 6; ++pattern) {
      // Whole block rows skipped in turn, and one coded block in a skipped neighbourhood.
      std::vector<uint8_t> map(bw * bh, 1);
      for (uint32_t by = 0; by < bh; ++by) {
        // One block row in three keeps every other block. Pattern 1 on 13 x 9 codes nothing at
        // all, so the decoder must also accept an empty scan and write no row.
        for (uint32_t bx = 0; bx < bw; ++bx) map[by * bw + bx] = (by + pattern) % 3 == 0 && (bx + by) % 2 == 0 ? 0 : 1;
      }
      if (pattern == 5) map.assign(bw * bh, 1), map[(bh - 1) * bw] = 0;
      for (bool full : {false, true}) {
        ZTJpegScanSpec spec{w, h, full, 75, map.data(), bw};
        ScanBytes scan{ownScan(spec, rgb)};
        // The 0xEE fill makes rows the decoder leaves alone recognisable afterwards.
        std::vector<uint8_t> all(w * h * 3), coded(w * h * 3, 0xEE);
        ZTJpegSkipDecoder decoder;
        ASSERT_TRUE(decoder.decode(spec, sourceScan, &scan, all.data(), w * 3));
        scan.read = 0;
        // Set only after encoding: it changes which rows the decoder writes, not how the scan is
        // read.
        spec.codedRowsOnly = true;
        ASSERT_TRUE(decoder.decode(spec, sourceScan, &scan, coded.data(), w * 3));
        for (uint32_t y = 0; y < h; ++y) {
          bool rowCoded = false;
          for (uint32_t bx = 0; bx < bw; ++bx) rowCoded = rowCoded || map[(y / 8) * bw + bx] == 0;
          for (uint32_t i = y * w * 3; i < (y + 1) * w * 3; ++i) {
            // In a block row with a coded block the whole pixel row must match, its skipped blocks
            // included; in the others not one byte may have been written.
            ASSERT_EQ(coded[i], rowCoded ? all[i] : 0xEE) << w << "x" << h << " row " << y << " pattern " << pattern;
          }
        }
      }
    }
  }
}

// Merged with a layer, every pixel is the layer's where it is not the key and the scan's where it
// is, the scan's pixels those of a plain decode; also for a cut scan and an unaligned destination.
TEST(ZTJpegSkipCoderTest, MergedDecodeTakesTheScanWhereTheLayerHoldsTheKey) {
  const std::pair<uint32_t, uint32_t> sizes[] = {{96, 64}, {40, 41}, {13, 9}, {17, 56}, {1, 5}, {3, 2}, {70, 17}};
  const uint32_t key = 0x00123456;
  for (const auto& [w, h] : sizes) {
    const std::vector<uint8_t> rgb = skipScene(w, h);
    const uint32_t bw = (w + 7) / 8, bh = (h + 7) / 8;
    for (uint32_t pattern = 0; pattern < 4; ++pattern) {
      // Scattered skipped blocks, whole skipped block rows, and every block skipped.
      std::vector<uint8_t> map(bw * bh, pattern == 3 ? 1 : 0);
      // Pattern 0 skips the even block numbers; pattern 1 skips 2, 5, 8 and so on, as (2 * 7 + 1)
      // % 3 is 0.
      for (uint32_t i = 0; pattern < 2 && i < map.size(); ++i) map[i] = (i * 7 + pattern) % (pattern + 2) == 0 ? 1 : 0;
      for (uint32_t i = 0; pattern == 2 && i < map.size(); ++i) map[i] = (i / bw) % 2 == 1 || i % 3 == 0 ? 1 : 0;
      // Key pixels only in coded blocks, and not all of theirs.
      std::vector<uint32_t> layer(w * h);
      for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
          const bool coded = map[(y / 8) * bw + x / 8] == 0;
          // The other colours can never equal the key: their bytes stay in the ratio 1 : 2 : 3
          // without a carry (at most 79, 158, 237), while the key's are 18, 52, 86.
          layer[y * w + x] = coded && (x * 5 + y) % 11 != 0 ? key : 0x00010203u * ((x + y) % 80);
        }
      }
      for (bool full : {false, true}) {
        ZTJpegScanSpec spec{w, h, full, 75, map.data(), bw};
        const std::vector<uint8_t> scan = ownScan(spec, rgb);
        for (size_t cut : {scan.size(), scan.size() / 2}) {
          const ZTJpegPixelLayout layout{4, 2, 1, 0};
          ScanBytes source{std::vector<uint8_t>(scan.begin(), scan.begin() + static_cast<long>(cut))};
          std::vector<uint32_t> plain(w * h);
          ZTJpegSkipDecoder decoder;
          // The verdict is kept, not asserted, because a cut scan may fail; the merged decode has
          // to reach the same one.
          const bool plainOk =
              decoder.decode(spec, sourceScan, &source, reinterpret_cast<uint8_t*>(plain.data()), w * 4, layout);
          source.read = 0;
          spec.codedRowsOnly = true;
          // Starting at byte 1 makes each pixel unaligned and leaves byte 0 as a guard.
          std::vector<uint8_t> merged(w * h * 4 + 1, 0xEE);
          const ZTJpegMerge merge{layer.data(), w, key};
          EXPECT_EQ(plainOk, decoder.decode(spec, sourceScan, &source, merged.data() + 1, w * 4, layout, &merge));
          // The spec is used again for the next cut, whose plain decode must write all rows.
          spec.codedRowsOnly = false;
          for (uint32_t i = 0; i < w * h; ++i) {
            uint32_t p;
            std::memcpy(&p, merged.data() + 1 + i * 4, 4);
            // With a layer, rows without a coded block are written as well, from the layer,
            // although codedRowsOnly is set.
            ASSERT_EQ(p, layer[i] == key ? plain[i] : layer[i]) << w << "x" << h << " pixel " << i << " pattern " << pattern;
          }
          ASSERT_EQ(merged[0], 0xEE);
        }
      }
    }
  }
}

TEST(ZTJpegSkipCoderTest, CutAndDamagedScansEndInsideTheImage) {
  const uint32_t w = 48, h = 32;
  const std::vector<uint8_t> rgb = skipScene(w, h);
  ZTJpegScanSpec spec{w, h, false, 75, nullptr, 0};
  const std::vector<uint8_t> scan = ownScan(spec, rgb);
  // No map is given, so each block is expected and even one missing byte has to make the decode
  // fail.
  for (size_t cut : {size_t{0}, size_t{1}, scan.size() / 3, scan.size() - 1}) {
    ScanBytes source{std::vector<uint8_t>(scan.begin(), scan.begin() + static_cast<long>(cut))};
    std::vector<uint8_t> out(w * h * 3 + 16, 0xEE);
    ZTJpegSkipDecoder decoder;
    EXPECT_FALSE(decoder.decode(spec, sourceScan, &source, out.data(), w * 3)) << cut;
    for (size_t i = w * h * 3; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE);
  }
  // As long as the real scan, so the failure must come from the content and not from a short
  // source.
  std::vector<uint8_t> garbage(scan.size(), 0xFE);
  ScanBytes source{garbage};
  std::vector<uint8_t> out(w * h * 3);
  ZTJpegSkipDecoder decoder;
  EXPECT_FALSE(decoder.decode(spec, sourceScan, &source, out.data(), w * 3));
}

}  // namespace
