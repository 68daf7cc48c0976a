// ZTImageCompressor and ZTImageDecompressor: the two interfaces through which every screen codec is
// reached, with the option record they share (flags and quality, filled by updateConfiguration).
//
// A codec object belongs to one thread and takes no locks. An operation a codec does not offer
// answers 2018 (eNotImplemented) and changes nothing.
#pragma once

#include <cstdint>
#include <memory>

#include "capture/image/ZTImage.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

class ZTByteBuffer;
class ZTContainer;
class ZTMemReader;
class ZTMemWriter;

// Option flags of both interfaces.
namespace ZTCodecOption {
inline constexpr uint8_t useSubsampling = 1;
inline constexpr uint8_t useHeaders = 2;
}  // namespace ZTCodecOption

// The codecs' one exception: thrown by an output function whose writer refuses bytes, caught by the
// coding operation that answers its code. It never leaves a codec operation.
class ZTCompressorException {
 public:
  explicit ZTCompressorException(ZTResultCode code) : code_(code) {}
  ZTResultCode code() const { return code_; }

 private:
  ZTResultCode code_;
};

class ZTImageCompressor {
 public:
  ZTImageCompressor() : name_(u"unknown") {}
  virtual ~ZTImageCompressor() = default;

  virtual ZTString getName() const { return name_; }
  // Clears both flags, then sets them from "useSubsampling" and "useHeaders" and takes
  // "compressionQuality"; `changed` is left alone.
  virtual ZTResult updateConfiguration(const ZTContainer* configuration, bool& changed);
  virtual ZTResult compressToBuffer(ZTImage* image, uint32_t width, uint32_t height,
                                    const std::shared_ptr<ZTByteBuffer>& out);
  virtual ZTResult compress(const std::shared_ptr<ZTImage>& image, uint32_t width, uint32_t height, ZTMemWriter& out);
  virtual ZTResult calculateSyntheticColors(const std::shared_ptr<ZTImage>& image) { return ZTError::eNoError; }
  virtual ZTResult resetSyntheticColors() { return ZTError::eNoError; }

  uint8_t optionFlags() const { return flags_; }
  int32_t compressionQuality() const { return quality_; }

 protected:
  ZTString name_;
  uint8_t flags_ = 0;
  int32_t quality_ = 75;
};

class ZTImageDecompressor {
 public:
  virtual ~ZTImageDecompressor() = default;

  virtual ZTResult updateConfiguration(const ZTContainer* configuration, bool& changed);
  virtual ZTResult decompressFromBuffer(ZTImage* image, const std::shared_ptr<ZTByteBuffer>& in);
  virtual ZTResult decompress(ZTMemReader& in, const std::shared_ptr<ZTImage>& image);

  uint8_t optionFlags() const { return flags_; }
  int32_t compressionQuality() const { return quality_; }

 protected:
  uint8_t flags_ = 0;
  int32_t quality_ = 75;
};

// The option keys, shared by both interfaces.
void ztReadCodecOptions(const ZTContainer* configuration, uint8_t& flags, int32_t& quality);
