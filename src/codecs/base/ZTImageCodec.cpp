#include "codecs/base/ZTImageCodec.h"

#include "runtime/containers/ZTContainer.h"

void ztReadCodecOptions(const ZTContainer* configuration, uint8_t& flags, int32_t& quality) {
  flags = 0;
  if (!configuration) return;
  bool on = false;
  if (configuration->getBool(u"useSubsampling", on).getCode() == ZTError::eNoError && on) {
    flags |= ZTCodecOption::useSubsampling;
  }
  on = false;
  if (configuration->getBool(u"useHeaders", on).getCode() == ZTError::eNoError && on) {
    flags |= ZTCodecOption::useHeaders;
  }
  int32_t value = 0;
  if (configuration->getInt32(u"compressionQuality", value).getCode() == ZTError::eNoError) quality = value;
}

ZTResult ZTImageCompressor::updateConfiguration(const ZTContainer* configuration, bool& changed) {
  ztReadCodecOptions(configuration, flags_, quality_);
  return ZTError::eNoError;
}

ZTResult ZTImageCompressor::compressToBuffer(ZTImage*, uint32_t, uint32_t, const std::shared_ptr<ZTByteBuffer>&) {
  return ZTError::eNotImplemented;
}

ZTResult ZTImageCompressor::compress(const std::shared_ptr<ZTImage>&, uint32_t, uint32_t, ZTMemWriter&) {
  return ZTError::eNotImplemented;
}

ZTResult ZTImageDecompressor::updateConfiguration(const ZTContainer* configuration, bool& changed) {
  ztReadCodecOptions(configuration, flags_, quality_);
  return ZTError::eNoError;
}

ZTResult ZTImageDecompressor::decompressFromBuffer(ZTImage*, const std::shared_ptr<ZTByteBuffer>&) {
  return ZTError::eNotImplemented;
}

ZTResult ZTImageDecompressor::decompress(ZTMemReader&, const std::shared_ptr<ZTImage>&) {
  return ZTError::eNotImplemented;
}
