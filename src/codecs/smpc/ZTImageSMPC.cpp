/*
 * Ties the tile codecs to their helpers: each constructor makes its zlib and JPEG objects and
 * hands both as shared pointers to the inner codec, which does the work on the tile. The inner
 * codec is declared last in each class and so is built last, when the pointers it takes are
 * already set.
 */
#include "codecs/jpeg/ZTCodecJPEG.h"
#include "codecs/smpc/ZTImageCompressorSMPC.h"
#include "codecs/smpc/ZTImageDecompressorSMPC.h"
#include "codecs/smpc/ZTSMPCZLib.h"
#include "runtime/core/ZTMemReader.h"

ZTImageCompressorSMPC::ZTImageCompressorSMPC()
    : deflater_(std::make_shared<ZTSMPCZLibCompressor>(6)),
      jpeg_(std::make_shared<ZTImageCompressorJPEG>(75)),
      inner_(jpeg_, deflater_) {}

ZTImageCompressorSMPC::~ZTImageCompressorSMPC() = default;

ZTResult ZTImageCompressorSMPC::compress(const std::shared_ptr<ZTImage>& image, uint32_t, uint32_t, ZTMemWriter& out) {
  if (!image) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  // The width and height passed in are ignored: the size comes from the image itself.
  return inner_.compress(image, image->getWidth(), image->getHeight(), out);
}

ZTImageDecompressorSMPC::ZTImageDecompressorSMPC()
    : inflater_(std::make_shared<ZTSMPCZLibDecompressor>()),
      jpeg_(std::make_shared<ZTImageDecompressorJPEG>(75)),
      inner_(jpeg_, inflater_) {}

ZTImageDecompressorSMPC::~ZTImageDecompressorSMPC() = default;

ZTResult ZTImageDecompressorSMPC::updateConfiguration(const ZTContainer* configuration, bool& changed) {
  if (configuration && jpeg_) {
    inner_.updateConfiguration(configuration, changed);
    jpeg_->updateConfiguration(configuration, changed);
  }
  return ZTError::eNoError;
}

ZTResult ZTImageDecompressorSMPC::decompress(ZTMemReader& in, const std::shared_ptr<ZTImage>& image) {
  ZTResult result = inner_.decompress(in, image);
  if (!result.isError()) return result;
  ZTResult dropped = in.skip(in.remaining());
  // The caller gets the tile's own error, unless the skip fails too and its error takes over.
  return dropped.isError() ? ztResultAt(dropped, ZT_HERE) : result;
}
