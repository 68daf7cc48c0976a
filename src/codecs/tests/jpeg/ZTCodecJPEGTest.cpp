/*
 * Checks the JPEG codec by round trips: a synthetic picture is compressed, decompressed and
 * compared by exact pixels or by PSNR, with libjpeg and PIL as outside references. encode() and
 * decode() wire up options, memory block and writer or reader for most tests, while the reuse and
 * precondition tests drive the codec objects directly. Streams come with JPEG headers or bare; a
 * bare one is scan data alone, so the decoding side must be told the same quality and sampling.
 * The vector switch is the one setting that outlives a test's own objects, and the test that
 * changes it turns it back on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "codecs/base/ZTCodecImage.h"
#include "codecs/base/ZTCodecVectors.h"
#include "codecs/jpeg/ZTCodecJPEG.h"
#include "codecs/jpeg/ZTJpegTables.h"
#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"
#include "testsupport/TvqShell.h"
#include "testsupport/TvqTempFolder.h"

namespace {

// The three masks cover the low 24 bits, so the top byte of each pixel belongs to no colour.
// Several tests fill that byte beforehand to see whether the decoder leaves it alone.
std::shared_ptr<ZTColorInfo> rgb32() { return std::make_shared<ZTColorInfo>(32, 0xff0000, 0xff00, 0xff, 0); }

// Smooth gradients with a bright square: what a natural layer looks like.
std::shared_ptr<ZTImage> photo(uint32_t w, uint32_t h, std::shared_ptr<ZTColorInfo> info = rgb32()) {
  auto image = ztCodecImage(w, h, 32, info);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint32_t r = (x * 255) / w, g = (y * 255) / h, b = ((x + y) * 127) / (w + h) + 64;
      // Both bounds are strict, so at 61 x 37 the square spans x 21 to 29 and y 13 to 17. Its hard
      // edge gives the coder high frequencies that the gradients lack.
      if (x > w / 3 && x < w / 2 && y > h / 3 && y < h / 2) r = g = b = 230;
      // Composing through info keeps the colours the same for any channel order; only the bit
      // positions in p change.
      const uint32_t p = ztComposePixel(*info, r, g, b);
      std::memcpy(image->getScanLine(y) + x * 4, &p, 4);
    }
  }
  return image;
}

std::vector<uint8_t> encode(const std::shared_ptr<ZTImage>& image, int32_t quality, bool headers) {
  ZTImageCompressorJPEG compressor(quality);
  ZTContainer options;
  options.setBool(u"useHeaders", headers);
  bool changed = false;
  compressor.updateConfiguration(&options, changed);
  // The qualified name bypasses virtual dispatch, so the base class's own handling of the options
  // runs as well as the derived one.
  compressor.ZTImageCompressor::updateConfiguration(&options, changed);
  auto block = std::make_shared<ZTMemBlock>();
  ZTMemWriter out(block);
  // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function returning a
  // vector cannot do. A failed compress is reported here and the caller still gets whatever was
  // written.
  EXPECT_EQ(compressor.compress(image, 0, 0, out).getCode(), ZTError::eNoError);
  // The writer's position gives the stream's length, so any room in the block beyond the written
  // bytes stays out of the result.
  return std::vector<uint8_t>(block->data(), block->data() + out.position());
}

// Decodes with a new decompressor on each call, so no state carries over between calls. Errors are
// returned for the caller to judge; a success must also have consumed the reader's whole window.
ZTResult decode(const std::vector<uint8_t>& bytes, const std::shared_ptr<ZTImage>& into, bool headers = false,
                bool subsampling = false, int32_t quality = 75, uint32_t windowCut = 0) {
  ZTImageDecompressorJPEG decompressor(quality);
  ZTContainer options;
  options.setBool(u"useHeaders", headers);
  options.setBool(u"useSubsampling", subsampling);
  options.setInt32(u"compressionQuality", quality);
  bool changed = false;
  decompressor.updateConfiguration(&options, changed);
  ZTMemBlock block(bytes.data(), static_cast<uint32_t>(bytes.size()));
  // windowCut shortens what the reader may see while the block keeps every byte, so a decoder that
  // ignored the reader's end would find valid data there instead of failing.
  ZTMemReader in(&block, 0, static_cast<uint32_t>(bytes.size() - windowCut));
  ZTResult result = decompressor.decompress(in, into);
  if (!result.isError()) {
    EXPECT_EQ(in.remaining(), 0u);
  }
  return result;
}

// Compares colours through each image's own masks and shifts, so the two may differ in channel
// order. The loops run over the size of a, so b must be at least as large.
double psnr(const ZTImage& a, const ZTImage& b) {
  double sum = 0;
  const ZTColorInfo& ia = *a.getColorInfo();
  const ZTColorInfo& ib = *b.getColorInfo();
  for (int32_t y = 0; y < a.getHeight(); ++y) {
    for (int32_t x = 0; x < a.getWidth(); ++x) {
      uint32_t p, q;
      std::memcpy(&p, a.getScanLine(y) + x * 4, 4);
      std::memcpy(&q, b.getScanLine(y) + x * 4, 4);
      // Each channel is cast to int before the subtraction, as an unsigned difference would wrap
      // when the second value is the larger.
      const int d[3] = {static_cast<int>((p & ia.redMask) >> ia.redShift) - static_cast<int>((q & ib.redMask) >> ib.redShift),
                        static_cast<int>((p & ia.greenMask) >> ia.greenShift) - static_cast<int>((q & ib.greenMask) >> ib.greenShift),
                        static_cast<int>((p & ia.blueMask) >> ia.blueShift) - static_cast<int>((q & ib.blueMask) >> ib.blueShift)};
      for (int v : d) sum += v * v;
    }
  }
  const double mse = sum / (3.0 * a.getWidth() * a.getHeight());
  // Identical images have no error to divide by, so they get the fixed value 99, which callers
  // compare against to demand an exact match.
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST(ZTCodecJPEGTest, QualityTablesScaleAsLibjpegDoes) {
  uint16_t luma[64], chroma[64];
  ztJpegQualityTables(75, luma, chroma);
  // At quality 75 the scale is 200 - 2 * 75 = 50 percent. The standard first luma entry 16 becomes
  // (16 * 50 + 50) / 100 = 8, and the chroma entry 17 becomes 900 / 100 = 9.
  EXPECT_EQ(luma[0], 8);
  EXPECT_EQ(chroma[0], 9);
  // The list goes past both ends of 1 to 100 to test clamping, and has 49 and 50 because the scale
  // formula changes there, from 5000 / quality to 200 - 2 * quality.
  for (int32_t quality : {-5, 0, 1, 10, 49, 50, 75, 90, 100, 150}) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr error{};
    // The error manager has to be in place before jpeg_create_compress, and the colour space and
    // component count before jpeg_set_defaults, which derives the component setup from them.
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    cinfo.in_color_space = JCS_RGB;
    cinfo.input_components = 3;
    jpeg_set_defaults(&cinfo);
    // TRUE forces baseline tables, capping entries at 255. At quality 1 the scale is 5000 percent,
    // so 16 would otherwise grow to 800.
    jpeg_set_quality(&cinfo, quality, TRUE);
    ztJpegQualityTables(quality, luma, chroma);
    for (int i = 0; i < 64; ++i) {
      ASSERT_EQ(luma[i], cinfo.quant_tbl_ptrs[0]->quantval[i]) << "quality " << quality << " entry " << i;
      ASSERT_EQ(chroma[i], cinfo.quant_tbl_ptrs[1]->quantval[i]) << "quality " << quality << " entry " << i;
    }
    jpeg_destroy_compress(&cinfo);
  }
  uint16_t low[64], lowC[64], one[64], oneC[64];
  ztJpegQualityTables(-3, low, lowC);
  ztJpegQualityTables(1, one, oneC);
  EXPECT_EQ(0, std::memcmp(low, one, sizeof(one)));
}

TEST(ZTCodecJPEGTest, BlackTileRoundTripsAndKeepsBitsOutsideTheMasks) {
  // Nothing is painted here, so the black expected at the end relies on ztCodecImage returning
  // zeroed pixels.
  auto black = ztCodecImage(16, 16, 32, rgb32());
  const std::vector<uint8_t> stream = encode(black, 75, false);
  ASSERT_FALSE(stream.empty());
  // A bare stream must not begin with the start-of-image marker FF D8.
  EXPECT_FALSE(stream.size() >= 2 && stream[0] == 0xFF && stream[1] == 0xD8);
  auto out = ztCodecImage(16, 16, 32, rgb32());
  for (uint32_t y = 0; y < 16; ++y) std::memset(out->getScanLine(y), 0x77, out->getStride());
  ASSERT_EQ(decode(stream, out).getCode(), ZTError::eNoError);
  for (uint32_t y = 0; y < 16; ++y) {
    for (uint32_t x = 0; x < 16; ++x) {
      uint32_t p;
      std::memcpy(&p, out->getScanLine(y) + x * 4, 4);
      // The colour bytes must become 0 and the top byte stay 0x77. An untouched pixel would read
      // 0x77777777, and one overwritten whole would read 0.
      ASSERT_EQ(p, 0x77000000u) << x << "," << y;
    }
  }
}

// Rows are stored 8 pixels at a time where vectors may be used: a photo of an odd width, into a
// target whose fourth bytes are set, comes out bit for bit as the scalar store writes it.
TEST(ZTCodecJPEGTest, VectorRowStoreWritesWhatTheScalarStoreWrites) {
  // A width of 61 is seven groups of 8 and a tail of 5, so both the grouped store and the leftover
  // pixels are exercised.
  auto image = photo(61, 37);
  const std::vector<uint8_t> stream = encode(image, 75, false);
  std::vector<uint32_t> decoded[2];
  for (int vectors = 0; vectors < 2; ++vectors) {
    ztCodecsAllowVectors(vectors == 1);
    auto out = ztCodecImage(61, 37, 32, rgb32());
    for (uint32_t y = 0; y < 37; ++y) std::memset(out->getScanLine(y), 0xAB, out->getStride());
    const ZTResultCode code = decode(stream, out).getCode();
    // Restored before the assertion, because a failing ASSERT leaves the test at once and later
    // tests would then run without vectors.
    ztCodecsAllowVectors(true);
    ASSERT_EQ(code, ZTError::eNoError);
    for (uint32_t y = 0; y < 37; ++y) {
      for (uint32_t x = 0; x < 61; ++x) {
        uint32_t p;
        std::memcpy(&p, out->getScanLine(y) + x * 4, 4);
        decoded[vectors].push_back(p);
      }
    }
  }
  EXPECT_EQ(decoded[0], decoded[1]);
  // Two stores that both clobbered the fourth byte would still compare equal, so its value is
  // checked separately.
  EXPECT_EQ(decoded[1][0] >> 24, 0xABu);
}

// One decompressor serves image after image: after a success, a refused stream, a stream with its
// own tables and a change of quality, each image decodes as a fresh decompressor decodes it, and a
// stream cut short is refused each time; nothing of one call may reach the next.
TEST(ZTCodecJPEGTest, ReusedDecompressorDecodesAsAFreshOne) {
  auto image = photo(48, 32);
  struct Step {
    const char* name;
    std::vector<uint8_t> bytes;
    bool headers;
    int32_t quality;
    bool refused;
  };
  const std::vector<uint8_t> q75 = encode(image, 75, false);
  const std::vector<uint8_t> cut(q75.begin(), q75.begin() + static_cast<long>(q75.size() / 2));
  // The order matters: good streams follow refused ones, and the last q75 comes after other
  // qualities and embedded tables, so leftovers from any of them would show in its pixels.
  const Step steps[] = {
      {"q75", q75, false, 75, false},
      {"cut short", cut, false, 75, true},
      {"q75 again", q75, false, 75, false},
      {"q50", encode(image, 50, false), false, 50, false},
      {"with headers", encode(image, 30, true), true, 30, false},
      {"cut short again", cut, false, 75, true},
      {"q75 at last", q75, false, 75, false},
  };
  auto pixelsOf = [](const ZTImage& i) {
    std::vector<uint32_t> out(static_cast<size_t>(i.getWidth()) * i.getHeight());
    for (int32_t y = 0; y < i.getHeight(); ++y) {
      // Copied row by row, so stride padding never enters the comparison.
      std::memcpy(&out[static_cast<size_t>(y) * i.getWidth()], i.getScanLine(y), static_cast<size_t>(i.getWidth()) * 4);
    }
    return out;
  };
  ZTImageDecompressorJPEG kept(75);
  for (const Step& step : steps) {
    ZTContainer options;
    options.setBool(u"useHeaders", step.headers);
    options.setInt32(u"compressionQuality", step.quality);
    bool changed = false;
    kept.updateConfiguration(&options, changed);
    auto out = ztCodecImage(48, 32, 32, rgb32());
    ZTMemBlock block(step.bytes.data(), static_cast<uint32_t>(step.bytes.size()));
    ZTMemReader in(&block);
    const ZTResult result = kept.decompress(in, out);
    EXPECT_EQ(result.getCode(), step.refused ? ZTError::eBadFormat : ZTError::eNoError) << step.name;
    auto fresh = ztCodecImage(48, 32, 32, rgb32());
    EXPECT_EQ(decode(step.bytes, fresh, step.headers, false, step.quality).getCode(), result.getCode()) << step.name;
    // After a refusal only the result codes are compared; the destination's content is left
    // unspecified.
    if (!step.refused) {
      EXPECT_EQ(pixelsOf(*out), pixelsOf(*fresh)) << step.name;
    }
  }
}

// The headerless stream is exactly the scan data of the JFIF stream with tables: any decoder that
// is given the derived headers reads it. PIL reads the JFIF form within the quality's error.
TEST(ZTCodecJPEGTest, HeaderlessScanIsTheJfifScanAndReadsElsewhere) {
  auto image = photo(61, 37);
  const std::vector<uint8_t> bare = encode(image, 75, false);
  const std::vector<uint8_t> jfif = encode(image, 75, true);
  // Leaves room for the two-byte start and end markers, and being fatal it keeps the iterator
  // arithmetic below inside the vector.
  ASSERT_GE(jfif.size(), bare.size() + 4);
  EXPECT_EQ(jfif[0], 0xFF);
  EXPECT_EQ(jfif[1], 0xD8);
  EXPECT_EQ(jfif[jfif.size() - 2], 0xFF);
  EXPECT_EQ(jfif[jfif.size() - 1], 0xD9);
  const std::vector<uint8_t> scan(jfif.end() - 2 - static_cast<long>(bare.size()), jfif.end() - 2);
  EXPECT_EQ(scan, bare);

  auto viaHeaders = ztCodecImage(61, 37, 32, rgb32());
  ASSERT_EQ(decode(jfif, viaHeaders, true).getCode(), ZTError::eNoError);
  auto viaBare = ztCodecImage(61, 37, 32, rgb32());
  ASSERT_EQ(decode(bare, viaBare).getCode(), ZTError::eNoError);
  EXPECT_GT(psnr(*image, *viaBare), 30.0);
  // 99 here means bit for bit equal: a single channel off by one in 61 x 37 pixels would give
  // about 86.4.
  EXPECT_EQ(psnr(*viaHeaders, *viaBare), 99);

  tvqtest::TempFolder folder;
  folder.write("tile.jpg", jfif);
  std::vector<uint8_t> raw;
  for (uint32_t y = 0; y < 37; ++y) {
    for (uint32_t x = 0; x < 61; ++x) {
      uint32_t p;
      std::memcpy(&p, image->getScanLine(y) + x * 4, 4);
      // Written as red, green, blue to match the byte order of PIL's RGB data, which the script
      // compares position by position.
      raw.insert(raw.end(), {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p)});
    }
  }
  folder.write("tile.rgb", raw);
  std::string printed;
  const char* script =
      "import sys,math\nfrom PIL import Image\nim=Image.open(sys.argv[1]).convert(\"RGB\")\n"
      "a=im.tobytes();b=open(sys.argv[2],\"rb\").read()\n"
      "m=sum((x-y)**2 for x,y in zip(a,b))/len(b)\nprint(im.size[0],im.size[1],round(10*math.log10(65025/m)))";
  if (!tvqtest::python(script, {folder.file("tile.jpg"), folder.file("tile.rgb")}, printed)) {
    GTEST_SKIP() << "python3 with PIL is not installed";
  }
  int w = 0, h = 0, db = 0;
  ASSERT_EQ(std::sscanf(printed.c_str(), "%d %d %d", &w, &h, &db), 3) << printed;
  EXPECT_EQ(w, 61);
  EXPECT_EQ(h, 37);
  // The script rounds to a whole number, so passing means at least 31, slightly stricter than the
  // 30.0 asked of our own decoder.
  EXPECT_GT(db, 30);
}

TEST(ZTCodecJPEGTest, OtherChannelOrderCodesTheSameColours) {
  auto bgr = std::make_shared<ZTColorInfo>(32, 0xff, 0xff00, 0xff0000, 0);
  auto a = photo(40, 24);
  auto b = photo(40, 24, bgr);
  // The same colours under swapped masks must give identical bytes, so channel order may not leak
  // into the stream.
  EXPECT_EQ(encode(a, 80, false), encode(b, 80, false));
  auto out = ztCodecImage(40, 24, 32, bgr);
  ASSERT_EQ(decode(encode(b, 80, false), out, false, false, 80).getCode(), ZTError::eNoError);
  EXPECT_GT(psnr(*b, *out), 30.0);
}

TEST(ZTCodecJPEGTest, MismatchedSettingsDoNotReadTheStreamRight) {
  auto image = photo(64, 32);
  const std::vector<uint8_t> stream = encode(image, 75, false);
  auto out = ztCodecImage(64, 32, 32, rgb32());
  const ZTResult subsampled = decode(stream, out, false, true);
  // A bare stream does not declare its sampling, so the mismatch may surface as an error or as a
  // badly wrong picture; either passes. PSNR is computed only when decoding succeeded.
  EXPECT_TRUE(subsampled.isError() || psnr(*image, *out) < 20.0);
}

TEST(ZTCodecJPEGTest, TruncatedStreamFailsInsideItsWindow) {
  auto image = photo(48, 48);
  const std::vector<uint8_t> stream = encode(image, 75, false);
  auto out = ztCodecImage(48, 48, 32, rgb32());
  // The whole stream is in the block, the reader sees only its first half.
  const ZTResult result = decode(stream, out, false, false, 75, static_cast<uint32_t>(stream.size() / 2));
  EXPECT_EQ(result.getCode(), ZTError::eBadFormat);
  EXPECT_NE(std::u16string(result.getMessage()).find(u"libjpeg couldn't decode the image"), std::u16string::npos);
}

TEST(ZTCodecJPEGTest, PreconditionsAreChecked) {
  ZTImageCompressorJPEG compressor(75);
  EXPECT_EQ(compressor.getName(), ZTString(u"unknown"));
  auto block = std::make_shared<ZTMemBlock>();
  ZTMemWriter out(block);
  EXPECT_EQ(compressor.compress(ztCodecImage(8, 8, 24, rgb32()), 8, 8, out).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(compressor.compress(nullptr, 8, 8, out).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(compressor.compressToBuffer(nullptr, 8, 8, nullptr).getCode(), ZTError::eNotImplemented);
  // The refused calls must not have written anything to the output.
  EXPECT_EQ(out.position(), 0u);
  ZTImageDecompressorJPEG decompressor(75);
  ZTMemReader in(block.get());
  // The block is empty, yet the expected code is the precondition one and not eBadFormat, so the
  // pixel depth has to be judged before the stream.
  EXPECT_EQ(decompressor.decompress(in, ztCodecImage(8, 8, 24, rgb32())).getCode(), ZTError::ePreconditionFailed);
}

// A stream with headers for a larger image than the destination is refused, not written past it.
TEST(ZTCodecJPEGTest, HeaderStreamOfAnotherSizeIsRefused) {
  const std::vector<uint8_t> big = encode(photo(64, 64), 75, true);
  auto small = ztCodecImage(16, 16, 32, rgb32());
  // Headers are switched on so that the stream states its own 64 x 64 size, which can then be held
  // against the 16 x 16 destination.
  EXPECT_EQ(decode(big, small, true).getCode(), ZTError::eBadFormat);
}

}  // namespace
