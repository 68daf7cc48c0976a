/*
 * Runs whole images through an adaptive model whose binary decisions travel in one ELS stream,
 * written by the encoder and replayed by the decoder. Setting a sink or source arms a stream but
 * leaves the model's contexts alone; only reset() renews them, so both sides must code the same
 * images and reset at the same points.
 */
#include "codecs/mpc/ZTMPCTileCoder.h"

#include "codecs/mpc/ZTMPCTileModelInternal.h"

ZTMPCTileEncoder::ZTMPCTileEncoder(const ZTMPCPixelFormat& format)
    : format_(format), model_(std::make_unique<ZTMPCTileModel>(format)) {}
ZTMPCTileEncoder::~ZTMPCTileEncoder() = default;

void ZTMPCTileEncoder::reset() {
  model_->reset();
  quality_ = 75;
  options_ = 0;
  sink_ = nullptr;
  user_ = nullptr;
  state_ = 0;
}

void ZTMPCTileEncoder::setSink(ZTMPCSink sink, void* user) {
  sink_ = sink;
  user_ = user;
  state_ = 1;
}

void ZTMPCTileEncoder::encode(uint32_t width, uint32_t height, const uint8_t* firstRow, uint32_t stride) {
  if (state_ == 0 || width == 0 || height == 0) return;
  if (state_ == 1) {
    els_.start(sink_, user_);
    state_ = 2;
  }
  ZTMPCWriteBits bits{els_};
  // The encoder only reads its rows.
  model_->codeImage(bits, width, height, const_cast<uint8_t*>(firstRow), stride);
}

int32_t ZTMPCTileEncoder::end() {
  int32_t result = 0;
  // With only empty images since setSink, state_ is still 1: nothing is flushed and the result is
  // 0.
  if (state_ == 2) result = els_.flush();
  state_ = 0;
  return result;
}

ZTMPCTileDecoder::ZTMPCTileDecoder(const ZTMPCPixelFormat& format)
    : format_(format), model_(std::make_unique<ZTMPCTileModel>(format)) {}
ZTMPCTileDecoder::~ZTMPCTileDecoder() = default;

void ZTMPCTileDecoder::reset() {
  model_->reset();
  quality_ = 75;
  options_ = 0;
  source_ = nullptr;
  user_ = nullptr;
  state_ = 0;
  failed_ = false;
}

void ZTMPCTileDecoder::setSource(ZTMPCSource source, void* user) {
  source_ = source;
  user_ = user;
  state_ = 1;
  failed_ = false;
}

bool ZTMPCTileDecoder::decode(uint32_t width, uint32_t height, uint8_t* firstRow, uint32_t stride) {
  if (width == 0 || height == 0) return true;
  if (state_ == 1) {
    // Cleared first so later calls continue this stream; source_, not state_, then tells whether
    // decoding can go on.
    state_ = 0;
    if (els_.start(source_, user_) != 0 || els_.failed()) failed_ = true;
  }
  if (failed_ || !source_) return false;
  ZTMPCReadBits bits{els_};
  // A failure sticks until setSource() or reset().
  if (!model_->codeImage(bits, width, height, firstRow, stride)) failed_ = true;
  return !failed_;
}
