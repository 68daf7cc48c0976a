/*
 * Connects the codec interface to the compression engine: checks pointers, reads settings from a
 * configuration container and picks the lossless or lossy call by the image's depth. Compressor
 * and decompressor each own an engine, so settings, colours and kept coders are not shared between
 * them. Both sides test for a depth of exactly 8, and those tests must stay alike, because the
 * stream does not tell which path wrote it.
 */
#include "codecs/mpc/ZTImageCodecMPC.h"

#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTByteBuffer.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTMemReader.h"

namespace {

// Only eNoError counts as present; a value that is missing or cannot be read leaves the engine's
// setting alone.
bool present(const ZTResult& read) { return read.getCode() == ZTError::eNoError; }

}  // namespace

ZTImageCompressorMPC::ZTImageCompressorMPC() {
  name_ = u"MPC";
  engine_.setByteOrderRGB(true);
}

// `changed` is only ever set to true here, so the caller must give it a starting value. The
// persistent memory settings do not set it, as they concern only this side's work buffers.
ZTResult ZTImageCompressorMPC::updateConfiguration(const ZTContainer* configuration, bool& changed) {
  if (!configuration) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  engine_.setUsePersistentMemory(false, 0);
  bool on = false;
  int32_t value = 0;
  if (present(configuration->getBool(u"usePersistentMemory", on))) {
    // Switching on needs a size as well: without one, the memory stays off from the call above.
    if (on && present(configuration->getInt32(u"persistentMemorySize", value))) {
      ztLog(ZTLogLevel::eDebug, nullptr, u"QELCrypto", u"%s -- setUsePersistentMemory([%s] size[%d])",
            u"ZTImageCompressorMPC::updateConfiguration()", u"true", value);
      engine_.setUsePersistentMemory(true, value);
    } else if (!on) {
      engine_.setUsePersistentMemory(false, 0);
    }
  }
  if (present(configuration->getBool(u"byteOrderRGB", on))) {
    engine_.setByteOrderRGB(on);
    changed = true;
  }
  if (present(configuration->getBool(u"useSubSampling", on))) {
    engine_.setUseSubsampling(on);
    changed = true;
  }
  if (present(configuration->getInt32(u"compressionQuality", value))) {
    engine_.setCompressionQuality(value);
    changed = true;
  }
  return ZTError::eNoError;
}

ZTResult ZTImageCompressorMPC::compress(const std::shared_ptr<ZTImage>& image, uint32_t width, uint32_t height,
                                        ZTMemWriter& out) {
  if (!image) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (image->getBitsPerPixel() == 8) return engine_.compressLossless(*image, width, height, out);
  return engine_.compressLossy(*image, width, height, out);
}

// Takes the same depth decision as compress(), but the engine appends to the buffer instead of
// writing at a writer's position.
ZTResult ZTImageCompressorMPC::compressToBuffer(ZTImage* image, uint32_t width, uint32_t height,
                                                const std::shared_ptr<ZTByteBuffer>& out) {
  if (!image || !out) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (image->getBitsPerPixel() == 8) return engine_.compressLossless(*image, width, height, *out);
  return engine_.compressLossy(*image, width, height, *out);
}

ZTResult ZTImageCompressorMPC::calculateSyntheticColors(const std::shared_ptr<ZTImage>& image) {
  if (!image) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  return engine_.calculateSyntheticColors(*image);
}

ZTImageDecompressorMPC::ZTImageDecompressorMPC() { engine_.setByteOrderRGB(true); }

ZTResult ZTImageDecompressorMPC::updateConfiguration(const ZTContainer* configuration, bool& changed) {
  // A missing container is accepted here and keeps the current settings, whereas the compressor
  // answers it with an error.
  if (!configuration) return ZTError::eNoError;
  bool on = false;
  int32_t value = 0;
  if (present(configuration->getBool(u"byteOrderRGB", on))) engine_.setByteOrderRGB(on);
  if (present(configuration->getBool(u"useSubsampling", on))) engine_.setUseSubsampling(on);
  if (present(configuration->getInt32(u"compressionQuality", value))) engine_.setCompressionQuality(value);
  return ZTError::eNoError;
}

ZTResult ZTImageDecompressorMPC::decompress(ZTMemReader& in, const std::shared_ptr<ZTImage>& image) {
  if (!image) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (image->getBitsPerPixel() == 8) return engine_.decompressLossless(in, *image);
  return engine_.decompressLossy(in, *image);
}

// The reader lives only for this call, so a second call on the same buffer decodes the same first
// tile again.
ZTResult ZTImageDecompressorMPC::decompressFromBuffer(ZTImage* image, const std::shared_ptr<ZTByteBuffer>& in) {
  if (!image || !in) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  // The buffer has no read position of its own: the tile is read from its first byte.
  ZTMemReader reader(in.get());
  if (image->getBitsPerPixel() == 8) return engine_.decompressLossless(reader, *image);
  return engine_.decompressLossy(reader, *image);
}
