/*
 * Codes and decodes image tiles on two paths. The lossless path reserves a 32-bit length, codes
 * the tile behind it and then fills the length in; the lossy path first brings 15-, 16- and 24-bit
 * images to 32 bits in a scratch tile and writes no length. Encoders write through a sink whose
 * put() throws when the output refuses bytes, and the write templates turn that exception into a
 * result code. Colours gathered by calculateSyntheticColors() mark the look-up table and key
 * colour stale, and the next lossy tile rebuilds them before encoding. Tile coders, scratch tile
 * and statistics live on between calls, so calls on one engine share state.
 */
#include "codecs/mpc/ZTCompressor24.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>

#include "codecs/base/ZTCodecImage.h"
#include "codecs/base/ZTImageCodec.h"
#include "codecs/mpc/ZTMPCLossyTile.h"
#include "codecs/mpc/ZTMPCTileCoder.h"
#include "runtime/core/ZTByteBuffer.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"
#include "runtime/core/ZTResultCodes.h"
#include "runtime/crash/ZTDebug.h"

namespace {

constexpr const char16_t* kCategory = u"QELCrypto";

const char16_t* boolText(bool value) { return value ? u"true" : u"false"; }

// The output functions: a refused write throws the code, which the coding operation answers.
struct WriterSink {
  ZTMemWriter& out;
  // Static, so that its plain address fits the coder's callback; `user` must point to the sink
  // itself, as setSink() is given it. The exception passes through the coder's own frames up to
  // the catch in writeLossless() or writeLossy().
  static int32_t put(void* user, const uint8_t* bytes, int32_t count) {
    auto* self = static_cast<WriterSink*>(user);
    ZTResult written = self->out.writeBytes(bytes, static_cast<uint32_t>(count));
    if (written.isError()) {
      ztLog(ZTLogLevel::eError, nullptr, kCategory, u"Compressor - mpcPutW - write failed [%s] size[%Iu] available[%Iu]",
            ztResultCodeName(written.getCode()), static_cast<size_t>(self->out.size()),
            static_cast<size_t>(self->out.remaining()));
      throw ZTCompressorException(written.getCode());
    }
    return count;
  }
  // compress(): a failed conversion ends the call without a message of its own.
  static constexpr const char16_t* kLossyName = u"ZTCompressor24::compressLossy_()";
  static constexpr bool kWarnConversion = false;
  // The flag belongs to this sink type and is shared by all engines of the process, so the
  // settings are announced at most once for writers and once for buffers.
  static std::atomic<bool>& announced() {
    static std::atomic<bool> once{false};
    return once;
  }
  uint32_t position() const { return out.position(); }
  // Steps back to `at`, overwrites the four reserved bytes and returns to the end. Without the
  // last step the next tile would be written over this one.
  ZTResult patchLength(uint32_t at, uint32_t length) {
    const uint32_t end = out.position();
    ZTResult r = out.setPosition(at);
    if (!r.isError()) r = out.writeUInt32(length);
    if (!r.isError()) r = out.setPosition(end);
    return r;
  }
};

struct BufferSink {
  ZTByteBuffer& out;
  static int32_t put(void* user, const uint8_t* bytes, int32_t count) {
    auto* self = static_cast<BufferSink*>(user);
    ZTResult written = self->out.appendBytes(bytes, static_cast<uint32_t>(count));
    if (written.isError()) {
      ztLog(ZTLogLevel::eError, nullptr, kCategory, u"Compressor - mpcPut - write failed [%s] allocated[%Iu] size[%Iu]",
            ztResultCodeName(written.getCode()), static_cast<size_t>(self->out.capacity()),
            static_cast<size_t>(self->out.size()));
      throw ZTCompressorException(written.getCode());
    }
    return count;
  }
  static constexpr const char16_t* kLossyName = u"ZTCompressor24::compressLossy()";
  static constexpr bool kWarnConversion = true;
  static std::atomic<bool>& announced() {
    static std::atomic<bool> once{false};
    return once;
  }
  uint32_t position() const { return out.size(); }
  // Works from an offset and asks for data() only now, because appending may have moved the
  // buffer's storage since the length was reserved. The swap stores the length big-endian on a
  // little-endian machine.
  ZTResult patchLength(uint32_t at, uint32_t length) {
    ZTMemWriter::byteSwap32(out.data() + at, &length);
    return ZTError::eNoError;
  }
};

// The input function over the tile's N bytes only.
struct BoundedSource {
  const uint8_t* data;
  uint32_t left;
  // Hands out what is left when asked for more: with 10 bytes left, a request for 64 answers 10
  // and the next one 0. A count of zero or less answers 0 too.
  static int32_t get(void* user, uint8_t* buffer, int32_t count) {
    auto* self = static_cast<BoundedSource*>(user);
    const uint32_t n = count <= 0 ? 0 : std::min<uint32_t>(static_cast<uint32_t>(count), self->left);
    // The test keeps memcpy() from being called with a null pointer, which is undefined even for
    // zero bytes.
    if (n) std::memcpy(buffer, self->data, n);
    self->data += n;
    self->left -= n;
    return static_cast<int32_t>(n);
  }
};

ZTMPCPixelFormat eightBit() { return ZTMPCPixelFormat::eightBit(); }

// The kept coder reset, or a new one when there is none yet or its format differs.
template <class Coder>
Coder& keptTileCoder(std::unique_ptr<Coder>& kept, const ZTMPCPixelFormat& format) {
  // Serves encoders and decoders alike. The returned reference holds until a call with another
  // format replaces the coder, so callers fetch it anew for each tile.
  if (kept && kept->format() == format) {
    kept->reset();
  } else {
    kept = std::make_unique<Coder>(format);
  }
  return *kept;
}

}  // namespace

ZTCompressor24::ZTCompressor24()
    : losslessTimer_(u"ZTCompressor24 [LOSS-LESS]compression metrics"),
      lossyTimer_(u"ZTCompressor24 [LOSSY] compression metrics"),
      syntheticTimer_(u"ZTCompressor24: Synthetic Colors") {}

ZTCompressor24::~ZTCompressor24() {
  // Only the compressing paths add to pixels_, so an engine that has only decoded logs nothing
  // here.
  if (pixels_ == 0) return;
  const double average = images_ ? static_cast<double>(bytesOut_) / images_ : 0.0;
  // The share of bytes saved: 1,000,000 in and 250,000 out give 100 - 25 = 75%. Output larger than
  // the input gives a negative figure.
  const double ratio = bytesIn_ ? 100.0 - static_cast<double>(bytesOut_) / static_cast<double>(bytesIn_) * 100.0 : 0.0;
  ztLog(ZTLogLevel::eDebug, nullptr, kCategory,
        u"#### ZTCompressor24() compressor stats\n                            Images processed:    %d"
        u"\n                            Total bytes in:      %I64d\n                            Total bytes out:     %I64d"
        u"\n                            Average packet size: %0.2f bytes"
        u"\n                            Average compression: %0.4f%%",
        images_, static_cast<int64_t>(bytesIn_), static_cast<int64_t>(bytesOut_), average, ratio);
}

// Touches only its own bit. The lossy paths pass options_ to their coder at each tile, so a change
// takes effect from the next tile on.
void ZTCompressor24::setByteOrderRGB(bool on) {
  const uint32_t was = options_;
  options_ = on ? options_ | ZTCompressor24Option::byteOrderRGB : options_ & ~ZTCompressor24Option::byteOrderRGB;
  ztLog(ZTLogLevel::eDebug, nullptr, kCategory, u"%s --> [%s] options[%x] was[%x]", u"ZTCompressor24::setByteOrderRGB()",
        boolText(on), options_, was);
}

void ZTCompressor24::setUseSubsampling(bool on) {
  const uint32_t was = options_;
  // The stored bit has the opposite sense of the argument: from options 1, switching subsampling
  // off gives 3, and switching it on again gives 1.
  options_ = on ? options_ & ~ZTCompressor24Option::noSubsampling : options_ | ZTCompressor24Option::noSubsampling;
  ztLog(ZTLogLevel::eDebug, nullptr, kCategory, u"%s --> [%s] options[%x] was[%x]",
        u"ZTCompressor24::setUseSubsampling()", boolText(on), options_, was);
}

void ZTCompressor24::setCompressionQuality(int32_t quality) {
  ztLog(ZTLogLevel::eDebug, nullptr, kCategory, u"%s -- [%d] was[%d]", u"ZTCompressor24::setCompressionQuality()",
        quality, quality_);
  quality_ = quality;
}

// The size is in bytes and is rounded up to whole pixels: 10 bytes give (10 + 3) / 4 = 3 pixels in
// each buffer, and a negative size gives none.
ZTResult ZTCompressor24::setUsePersistentMemory(bool on, int32_t size) {
  ztLog(ZTLogLevel::eDebug, nullptr, kCategory, u"%s --> [%s] was[%s]", u"ZTCompressor24::setUsePersistentMemory()",
        boolText(on), boolText(persistent_));
  if (on == persistent_ && size == persistentSize_) return ZTError::eNoError;
  if (on) {
    ztLog(ZTLogLevel::eDebug, nullptr, kCategory, u"%s [%s] size[%d]", u"ZTCompressor24::setUsePersistentMemory()",
          u"true", size);
    try {
      // size bytes each, held as the 32-bit pixels the lossy coder keeps in them.
      std::vector<uint32_t> a((static_cast<size_t>(size < 0 ? 0 : size) + 3) / 4), b(a.size());
      // Both vectors exist before either member changes, so a failed allocation leaves the old
      // buffers, flag and size together as they were.
      bufferA_.swap(a);
      bufferB_.swap(b);
    } catch (const std::bad_alloc&) {
      return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
    }
  } else {
    // Swapping with an empty temporary gives the memory back; clear() would keep the capacity.
    std::vector<uint32_t>().swap(bufferA_);
    std::vector<uint32_t>().swap(bufferB_);
    size = 0;
  }
  persistent_ = on;
  persistentSize_ = size;
  return ZTError::eNoError;
}

// Shared by both output kinds. The length is known only after coding, so four zero bytes hold its
// place and are overwritten at the end.
template <class Sink>
ZTResult ZTCompressor24::writeLossless(const ZTImage& image, uint32_t width, uint32_t height, Sink& sink) {
  losslessTimer_.start();
  const uint32_t at = sink.position();
  try {
    const uint8_t zero[4] = {};
    Sink::put(&sink, zero, 4);
    ZTMPCTileEncoder& encoder = keptTileCoder(losslessEncoder_, eightBit());
    // Needed for each tile: a kept encoder would otherwise still point to the sink of an earlier
    // call, which lived on that call's stack.
    encoder.setSink(&Sink::put, &sink);
    encoder.encode(std::min(width, static_cast<uint32_t>(image.getWidth())),
                   std::min(height, static_cast<uint32_t>(image.getHeight())), image.getBits(), image.getStride());
    // Ends the tile before the length is measured, so whatever this puts out is counted in it.
    encoder.end();
  } catch (const ZTCompressorException& failure) {
    ztLog(ZTLogLevel::eWarning, nullptr, kCategory, u"caught exception within compress - image size[%d x %d]",
          width, height);
    // A tile that breaks off still gets a length matching its bytes: 104 written, the prefix
    // included, store 100. The answer is the code of the failed write, not that of the patch.
    const uint32_t written = sink.position() - at;
    sink.patchLength(at, written >= 4 ? written - 4 : 0);
    losslessTimer_.stop(0);
    return failure.code();
  }
  // The length leaves out its own four bytes: a tile begun at 100 and ended at 360 stores 256.
  const uint32_t length = sink.position() - at - 4;
  ZTResult patched = sink.patchLength(at, length);
  if (patched.isError()) return ztResultAt(patched, ZT_HERE);
  ++images_;
  pixels_ += static_cast<uint64_t>(width) * height;
  bytesIn_ += static_cast<uint64_t>(width) * height * image.getBytesPerPixel();
  bytesOut_ += length;
  losslessTimer_.stop(static_cast<int32_t>(length));
  return ZTError::eNoError;
}

ZTResult ZTCompressor24::compressLossless(const ZTImage& image, uint32_t width, uint32_t height, ZTMemWriter& out) {
  WriterSink sink{out};
  return writeLossless(image, width, height, sink);
}

ZTResult ZTCompressor24::compressLossless(const ZTImage& image, uint32_t width, uint32_t height, ZTByteBuffer& out) {
  BufferSink sink{out};
  return writeLossless(image, width, height, sink);
}

// The image gives the width and height to decode, since the stream holds only the length. On an
// error the image may already hold some decoded pixels.
ZTResult ZTCompressor24::decompressLossless(ZTMemReader& in, ZTImage& image) {
  losslessTimer_.start();
  uint32_t length = 0;
  ZTResult read = in.readUInt32(length);
  if (read.isError()) {
    losslessTimer_.stop(0);
    return ztResultAt(read, ZT_HERE);
  }
  uint32_t available = 0;
  const uint8_t* data = in.unread(available);
  // The tile's bytes end at N: a damaged tile cannot run into what follows it.
  BoundedSource source{data, std::min(length, available)};
  ZTMPCTileDecoder& decoder = keptTileCoder(losslessDecoder_, eightBit());
  decoder.setSource(&BoundedSource::get, &source);
  const bool complete = decoder.decode(image.getWidth(), image.getHeight(), image.getBits(), image.getStride());
  const uint32_t consumed = std::min(length, available) - source.left;
  // Skips the whole tile, not just the bytes the decoder took, so the next read starts behind it
  // even when decoding stopped early. With a length of 500 and 300 bytes left, it skips 300 and
  // the call answers eBadFormat.
  in.skip(std::min(length, available));
  bytesIn_ += length;
  losslessTimer_.stop(static_cast<int32_t>(consumed));
  if (!complete || length > available) return ztErrorAt(ZTError::eBadFormat, u"Truncated lossless tile", ZT_HERE);
  return ZTError::eNoError;
}

ZTResult ZTCompressor24::resetSyntheticColors() {
  // The swap frees the set's storage as well as its colours. The stale marks make the next lossy
  // tile rebuild its table and key from the empty set.
  ZTSyntheticColourSet().swap(syntheticColours_);
  syntheticTableStale_ = keyStale_ = true;
  return ZTError::eNoError;
}

ZTResult ZTCompressor24::calculateSyntheticColors(const ZTImage& image) {
  const uint32_t depth = image.getBitsPerPixel();
  if (depth <= 8) return ZTError::eNoError;
  // Marked before any step that can fail: the 32-bit scan writes straight into the set, so even a
  // failed scan may have changed it.
  syntheticTableStale_ = keyStale_ = true;
  syntheticTimer_.start();
  // Stops the timer on every way out of the function, the error returns included.
  struct StopTimer {
    uilib::ZTElapsedTimeAvg& timer;
    ~StopTimer() { timer.stop(0); }
  } stop{syntheticTimer_};
  if (!image.getColorInfo()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  const ZTColorInfo& info = *image.getColorInfo();
  if (!info.redMask || !info.greenMask || !info.blueMask) ztAssertFailed(u"Must have valid color masks", ZT_LOC);
  const bool narrow = depth == 15 || depth == 16;
  // Each missing mask is replaced on its own, as 5-5-5 for narrow pixels. This also keeps zero
  // away from __builtin_ctz(), whose result for zero is undefined; 0x7c00 gives a shift of 10.
  const uint32_t defaults[3] = {narrow ? 0x7c00u : 0xff0000u, narrow ? 0x3e0u : 0xff00u, narrow ? 0x1fu : 0xffu};
  const uint32_t given[3] = {info.redMask, info.greenMask, info.blueMask};
  ZTRunAnalysis::Channels channels{};
  for (int c = 0; c < 3; ++c) {
    channels.masks[c] = given[c] ? given[c] : defaults[c];
    channels.shifts[c] = static_cast<uint32_t>(__builtin_ctz(channels.masks[c]));
  }
  if (depth == 32) {
    if (!ztSyntheticScan(32, image.getWidth(), image.getHeight(), image.getBits(), image.getStride(), channels,
                         syntheticColours_)) {
      return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
    }
    return ZTError::eNoError;
  }
  // Other depths are scanned into a local set, so a failed scan adds nothing to the engine's
  // colours.
  ZTSyntheticColourSet found;
  if (!ztSyntheticScan(narrow ? 16 : 24, image.getWidth(), image.getHeight(), image.getBits(), image.getStride(),
                       channels, found)) {
    return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  }
  if (!narrow) {
    syntheticColours_.insert(found.begin(), found.end());
    return ZTError::eNoError;
  }
  if (info.redTable.empty() || info.greenTable.empty() || info.blueTable.empty()) {
    ztLog(ZTLogLevel::eWarning, nullptr, kCategory, u"calculateSyntheticColors() color lookup tables missing.");
    return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  }
  // An index past the end of a table contributes 0 for that channel. Table entries are joined by
  // OR, so they must already sit at their channel's place in the 32-bit pixel.
  auto table = [](const std::vector<uint32_t>& t, uint32_t index) { return index < t.size() ? t[index] : 0u; };
  // With 5-5-5 masks, 0x7fff looks up entry 31 in each table. convertToScratch() takes its
  // channels from the same tables, which lets these colours match the pixels the encoder sees.
  for (uint32_t v : found) {
    syntheticColours_.insert(table(info.redTable, (v & channels.masks[0]) >> channels.shifts[0]) |
                             table(info.greenTable, (v & channels.masks[1]) >> channels.shifts[1]) |
                             table(info.blueTable, (v & channels.masks[2]) >> channels.shifts[2]));
  }
  return ZTError::eNoError;
}

namespace {

// Masks of an image for the lossy coders; zero masks are reported and take the 8-bit defaults.
ZTMPCPixelFormat lossyFormat(const ZTColorInfo* info) {
  // A missing description counts as three zero masks and so ends with the defaults below, which
  // also keep the shift computation defined.
  uint32_t m[3] = {info ? info->redMask : 0, info ? info->greenMask : 0, info ? info->blueMask : 0};
  const uint32_t defaults[3] = {0xff0000, 0xff00, 0xff};
  if (!m[0] || !m[1] || !m[2]) ztAssertFailed(u"Must have valid color masks", ZT_LOC);
  for (int c = 0; c < 3; ++c) {
    if (!m[c]) m[c] = defaults[c];
  }
  return ZTMPCPixelFormat::thirtyTwo(m[0], m[1], m[2], static_cast<uint32_t>(__builtin_ctz(m[0])),
                                     static_cast<uint32_t>(__builtin_ctz(m[1])), static_cast<uint32_t>(__builtin_ctz(m[2])));
}

// Brings one channel to 8 bits at bit `place`. A table entry is used as it stands, already placed;
// otherwise the value is scaled linearly and truncated. With mask 0x7c00, shift 10 and place 16,
// the value 16 gives 16 * 255 / 31 = 131, stored as 0x830000.
uint32_t scaled(uint32_t value, uint32_t mask, uint32_t shift, const std::vector<uint32_t>& table, uint32_t place) {
  const uint32_t v = (value & mask) >> shift;
  if (v < table.size()) return table[v];
  const uint32_t top = mask >> shift;
  return top ? (v * 255 / top) << place : 0;
}

}  // namespace

// A larger scratch tile is reused for smaller images. It is replaced when either side is too
// short, and the new one takes exactly the image's size: after 64 x 32, an image of 32 x 64 leaves
// a tile of 32 x 64.
ZTResult ZTCompressor24::prepareScratch(const ZTImage& image) {
  if (scratch_ && (scratch_->getWidth() < image.getWidth() || scratch_->getHeight() < image.getHeight())) {
    ztLog(ZTLogLevel::eDebug, nullptr, kCategory, u"### scratch image too small [%d vs %d][%d vs %d", image.getWidth(),
          scratch_->getWidth(), image.getHeight(), scratch_->getHeight());
    scratch_.reset();
  }
  if (!scratch_) {
    // These masks describe the layout convertToScratch() writes: red in bits 16 to 23, green in 8
    // to 15, blue in 0 to 7.
    auto rgb = std::shared_ptr<ZTColorInfo>(new (std::nothrow) ZTColorInfo(32, 0xff0000, 0xff00, 0xff, 0));
    if (rgb) scratch_ = ztCodecImage(image.getWidth(), image.getHeight(), 32, rgb);
    if (!scratch_) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
    ztLog(ZTLogLevel::eDebug, nullptr, kCategory, u"## created scratch lossy tile [%d %d]", image.getWidth(),
          image.getHeight());
  }
  return ZTError::eNoError;
}

// prepareScratch() must have succeeded for the same image first, since the rows are written
// without a size check.
ZTResult ZTCompressor24::convertToScratch(const ZTImage& image) {
  const int32_t depth = image.getBitsPerPixel();
  // Only these layouts are known; reading any other as 16 or 32 bits would run past its rows.
  if (depth != 15 && depth != 16 && depth != 24) {
    return ztErrorAt(ZTError::eNotImplemented, u"No 32-bit conversion for this depth", ZT_HERE);
  }
  static const ZTColorInfo kNone;
  const ZTColorInfo& info = image.getColorInfo() ? *image.getColorInfo() : kNone;
  for (int32_t y = 0; y < image.getHeight(); ++y) {
    const uint8_t* from = image.getScanLine(y);
    uint8_t* to = scratch_->getScanLine(y);
    for (int32_t x = 0; x < image.getWidth(); ++x) {
      uint32_t p;
      if (depth == 24) {
        // The first byte becomes the low one: 0x10, 0x20, 0x30 give 0x302010, with the top byte 0.
        p = from[x * 3] | static_cast<uint32_t>(from[x * 3 + 1]) << 8 | static_cast<uint32_t>(from[x * 3 + 2]) << 16;
      } else {
        uint16_t v;
        // Copied rather than read through a cast pointer, which would need an aligned address and
        // break the aliasing rules.
        std::memcpy(&v, from + x * 2, 2);
        // A 15-bit layout is a 16-bit image whose description says 15.
        const bool five = info.bitsPerPixel == 15 || info.significantDepth == 15;
        // The description's masks win; the defaults are 5-5-5 or 5-6-5. Without tables, 0xf800 in
        // 5-6-5 gives 31 * 255 / 31 = 255 in red, so 0xff0000.
        const uint32_t rm = info.redMask ? info.redMask : (five ? 0x7c00 : 0xf800);
        const uint32_t gm = info.greenMask ? info.greenMask : (five ? 0x3e0 : 0x7e0);
        const uint32_t bm = info.blueMask ? info.blueMask : 0x1f;
        p = scaled(v, rm, __builtin_ctz(rm), info.redTable, 16) | scaled(v, gm, __builtin_ctz(gm), info.greenTable, 8) |
            scaled(v, bm, __builtin_ctz(bm), info.blueTable, 0);
      }
      std::memcpy(to + x * 4, &p, 4);
    }
  }
  return ZTError::eNoError;
}

// Encodes from the image itself when it has 32 bits, else from the scratch copy. The table and key
// must be current before the encoder runs, as it receives both.
template <class Sink>
ZTResult ZTCompressor24::writeLossy(const ZTImage& image, uint32_t width, uint32_t height, Sink& sink) {
  if (!Sink::announced().exchange(true)) {
    ztLog(ZTLogLevel::eInfo, nullptr, kCategory,
          u"%s ##### quality[%d] subsample[%s] byteOrderRGB[%s] persistent: memory[%s] compressor[%s] ###",
          Sink::kLossyName, quality_, boolText(!(options_ & ZTCompressor24Option::noSubsampling)),
          boolText(options_ & ZTCompressor24Option::byteOrderRGB), boolText(persistent_), u"false");
  }
  const ZTImage* coded = &image;
  if (image.getBitsPerPixel() != 32) {
    ZTResult scratch = prepareScratch(image);
    if (scratch.isError()) return ztResultAt(scratch, ZT_HERE);
    ZTResult converted = convertToScratch(image);
    // A code that is neither eNoError nor an error is at most logged, and coding goes on; only a
    // real error ends the call.
    if (converted.getCode() != ZTError::eNoError) {
      if (Sink::kWarnConversion) {
        ztLog(ZTLogLevel::eWarning, nullptr, kCategory, u"### compressLossy: conversion to 32bit failed [%d]",
              converted.getCode());
      }
      if (converted.isError()) return ztResultAt(converted, ZT_HERE);
    }
    coded = scratch_.get();
  }
  lossyTimer_.start();
  const uint32_t at = sink.position();
  width = std::min(width, static_cast<uint32_t>(coded->getWidth()));
  height = std::min(height, static_cast<uint32_t>(coded->getHeight()));
  const ZTMPCPixelFormat format = lossyFormat(coded->getColorInfo().get());
  // When assign() fails the mark stays set, so this tile answers eNoMemory and the next one tries
  // again.
  if (syntheticTableStale_) syntheticTableStale_ = !syntheticTable_.assign(syntheticColours_);
  // The key depends on the colours and on the masks, so a change of pixel format recomputes it
  // even when the set is the same.
  if (keyStale_ || keyMask_ != format.allMasks()) {
    key_ = ztMPCKeyColour(syntheticColours_, format.allMasks());
    keyMask_ = format.allMasks();
    keyStale_ = false;
  }
  try {
    ZTMPCTileEncoder& encoder = keptTileCoder(lossyEncoder_, format);
    encoder.setQuality(quality_);
    // decompressLossy() sets the same extra option; the two must stay alike for the streams to
    // match.
    encoder.setOptions(options_ | ZTMPCLossyOption::newModelEachTile);
    encoder.setSink(&Sink::put, &sink);
    // The persistent buffers are the layers (B the synthetic one, A the natural one).
    if (persistent_) {
      encoder.lendLayers(bufferB_.data(), bufferA_.data(), std::min(bufferA_.size(), bufferB_.size()));
    } else {
      // Withdraws buffers lent for an earlier tile: the encoder is kept, and
      // setUsePersistentMemory() may have freed them since.
      encoder.lendLayers(nullptr, nullptr, 0);
    }
    // The stale mark is tested first, so nothing is encoded against an outdated table.
    const bool done = !syntheticTableStale_ &&
                      encoder.encodeLossyTile(width, height, coded->getBits(), coded->getStride(), syntheticTable_,
                                              key_);
    if (!done) {
      lossyTimer_.stop(0);
      return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
    }
  } catch (const ZTCompressorException& failure) {
    ztLog(ZTLogLevel::eWarning, nullptr, kCategory, u"caught exception within compressLossy - image size[%d x %d]",
          width, height);
    lossyTimer_.stop(0);
    return failure.code();
  }
  const uint32_t written = sink.position() - at;
  ++images_;
  pixels_ += static_cast<uint64_t>(width) * height;
  // Counts the caller's image, not the 32-bit copy, so the reported ratio refers to the original
  // depth.
  bytesIn_ += static_cast<uint64_t>(width) * height * image.getBytesPerPixel();
  bytesOut_ += written;
  lossyTimer_.stop(static_cast<int32_t>(written));
  return ZTError::eNoError;
}

ZTResult ZTCompressor24::compressLossy(const ZTImage& image, uint32_t width, uint32_t height, ZTMemWriter& out) {
  WriterSink sink{out};
  return writeLossy(image, width, height, sink);
}

ZTResult ZTCompressor24::compressLossy(const ZTImage& image, uint32_t width, uint32_t height, ZTByteBuffer& out) {
  BufferSink sink{out};
  return writeLossy(image, width, height, sink);
}

ZTResult ZTCompressor24::decompressLossy(ZTMemReader& in, ZTImage& image) {
  const uint32_t depth = image.getBitsPerPixel();
  // Tested before the reader is touched, so a refused depth leaves the stream where it was.
  if (depth != 24 && depth != 32) return ztErrorAt(ZTError::eNotImplemented, ZT_HERE);
  lossyTimer_.start();
  const ZTMPCPixelFormat format = depth == 24 ? ZTMPCPixelFormat::thirtyTwo(0xff0000, 0xff00, 0xff, 16, 8, 0)
                                              : lossyFormat(image.getColorInfo().get());
  uint32_t available = 0;
  const uint8_t* data = in.unread(available);
  // With no length in front of the tile, the source spans all unread bytes, and the decoder alone
  // finds where the tile ends.
  BoundedSource source{data, available};
  ZTMPCTileDecoder& decoder = keptTileCoder(lossyDecoder_, format);
  decoder.setQuality(quality_);
  decoder.setOptions(options_ | ZTMPCLossyOption::newModelEachTile);
  decoder.setSource(&BoundedSource::get, &source);
  const bool complete =
      decoder.decodeLossyTile(image.getWidth(), image.getHeight(), image.getBits(), image.getStride(), depth == 24);
  const uint32_t consumed = available - source.left;
  // The reader moves by what the decoder drew from the source. The next tile is found only if the
  // decoder takes no bytes beyond its own; this happens for a damaged tile too, before the error
  // is answered.
  in.skip(consumed);
  lossyTimer_.stop(static_cast<int32_t>(consumed));
  if (!complete) return ztErrorAt(ZTError::eBadFormat, u"Damaged lossy tile", ZT_HERE);
  return ZTError::eNoError;
}
