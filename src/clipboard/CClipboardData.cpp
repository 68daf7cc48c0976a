#include "clipboard/CClipboardData.h"

#include <zlib.h>

#include <algorithm>

#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"

namespace {

constexpr const char16_t* kLogCategory = u"QELCrypto";
// Below this a work block could not even hold zlib's answer that the input is bad.
constexpr uint32_t kMinWorkBytes = 64;

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

}  // namespace

ZTString CClipboardData::limitText(const ZTString& text) {
  if (text.length() <= kMaxTextUnits) return text;
  int32_t keep = kMaxTextUnits;
  if (isHighSurrogate(text.c_str()[keep - 1])) --keep;
  return text.left(keep);
}

ZTResult CClipboardData::compressBlock(ZTMemBlock& block) {
  uLongf length = compressBound(block.size());
  ZTMemBlock work;
  if (work.resizeForOverwrite(static_cast<uint32_t>(length)) != ZTError::eNoError)
    return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  const int z = compress(work.data(), &length, block.data(), block.size());
  if (z == Z_MEM_ERROR) {
    ztLog(ZTLogLevel::eDebug, nullptr, kLogCategory, u"  ## compress() returned Z_MEM_ERROR. ##");
    return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  }
  if (z != Z_OK) {
    ztLog(ZTLogLevel::eDebug, nullptr, kLogCategory, u"  ## compress() returned %d. ##", z);
    return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
  }
  const ZTResultCode resized = block.resizeForOverwrite(static_cast<uint32_t>(length));
  if (resized != ZTError::eNoError) return ztErrorAt(resized, ZT_HERE);
  std::copy_n(work.data(), length, block.data());
  return ZTError::eNoError;
}

ZTResult CClipboardData::uncompressBlock(ZTMemBlock& block) {
  const ZTMemBlock compressed(block);
  uint64_t size = std::clamp<uint64_t>(uint64_t(compressed.size()) * 20, kMinWorkBytes, kMaxInflatedBytes);
  ZTMemBlock work;
  while (true) {
    if (work.resizeForOverwrite(static_cast<uint32_t>(size)) != ZTError::eNoError)
      return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
    uLongf length = static_cast<uLongf>(size);
    const int z = uncompress(work.data(), &length, compressed.data(), compressed.size());
    if (z == Z_BUF_ERROR) {
      if (size >= kMaxInflatedBytes) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
      size = std::min<uint64_t>(size * 2, kMaxInflatedBytes);
      continue;
    }
    if (z == Z_MEM_ERROR) {
      ztLog(ZTLogLevel::eDebug, nullptr, kLogCategory, u"  ## uncompress() returned Z_MEM_ERROR. ##");
      return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
    }
    if (z == Z_DATA_ERROR) {
      ztLog(ZTLogLevel::eDebug, nullptr, kLogCategory, u"  ## uncompress() returned Z_DATA_ERROR. ##");
      return ztErrorAt(ZTError::eBadFormat, ZT_HERE);
    }
    if (z != Z_OK) {
      ztLog(ZTLogLevel::eDebug, nullptr, kLogCategory, u"  ## uncompress() returned %d. ##", z);
      return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
    }
    const ZTResultCode resized = block.resizeForOverwrite(static_cast<uint32_t>(length));
    if (resized != ZTError::eNoError) return ztErrorAt(resized, ZT_HERE);
    std::copy_n(work.data(), length, block.data());
    return ZTError::eNoError;
  }
}

ZTResult CClipboardData::encode(const ZTContainer& textContainer) {
  ZTString text;
  textContainer.getString(kClipboardTextMember, text);
  auto block = std::make_shared<ZTMemBlock>();
  ZTMemWriter writer(block);
  ZTResult r = writer.writeString(text);
  if (r.isError()) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  r = compressBlock(*block);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  r = setMemBlock(kClipboardTextDataMember, *block);
  return r.isError() ? ztResultAt(r, ZT_HERE) : ZTResult(ZTError::eNoError);
}

ZTResult CClipboardData::decode(ZTContainer& textContainer) const {
  textContainer.clear();
  auto block = std::make_shared<ZTMemBlock>();
  if (getMemBlock(kClipboardTextDataMember, *block).isError())
    ztLog(ZTLogLevel::eWarning, nullptr, kLogCategory, u"%s - no %s in the record", u"CClipboardData::decode()",
          kClipboardTextDataMember);
  const ZTResult r = uncompressBlock(*block);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  ZTString text;
  ZTMemReader reader{std::shared_ptr<const ZTMemBlock>(block)};
  const ZTResult read = reader.readString(text);
  if (read.isError()) {
    ztLogResultAt(ZTLogLevel::eError, read, ZT_HERE);
    text.clear();
  }
  textContainer.setString(kClipboardTextMember, text);
  return ZTError::eNoError;
}
