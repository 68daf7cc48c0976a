#include "diagnostics/channels/Compressor.h"

#include "codecs/smpc/ZTSMPCZLib.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"

namespace {
constexpr int32_t kDefaultLevel = 6;
}

ZTResult Compressor::compress(std::shared_ptr<ZTMemBlock>& block) {
  if (!block) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  auto out = std::make_shared<ZTMemBlock>();
  ZTMemReader reader{std::shared_ptr<const ZTMemBlock>(block)};
  ZTMemWriter writer(out);
  ZTSMPCZLibCompressor compressor(kDefaultLevel);
  const ZTResult result = compressor.process(reader, writer);
  if (result.isError()) {
    const ZTResultCode code = result.getCode() == ZTError::eNoMemory ? ZTError::eNoMemory : ZTError::eUnexpected;
    return ztErrorAt(code, ZT_HERE);
  }
  if (out->resize(writer.position()) != ZTError::eNoError) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  block = out;
  return ZTError::eNoError;
}

ZTResult Compressor::uncompress(std::shared_ptr<ZTMemBlock>& block, uint32_t sizeHint, uint32_t maxBytes) {
  if (!block) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  auto out = std::make_shared<ZTMemBlock>();
  ZTMemReader reader{std::shared_ptr<const ZTMemBlock>(block)};
  ZTMemWriter writer(out);
  if (sizeHint) writer.reserve(std::min(sizeHint, maxBytes));
  ZTSMPCZLibDecompressor decompressor;
  const ZTResult result = decompressor.process(reader, writer, maxBytes);
  if (result.isError()) {
    return ztErrorAt(result.getCode() == ZTError::eNoMemory ? ZTError::eNoMemory : ZTError::eBadFormat, ZT_HERE);
  }
  if (out->resize(writer.position()) != ZTError::eNoError) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  block = out;
  return ZTError::eNoError;
}
