#include "ipc/core/RpcComTranslators.h"

#include <cstring>
#include <new>

#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTString.h"
#include "runtime/containers/ZTXMLArchive.h"

namespace {

// Characters before the first zero, at most the BSTR's length: a BSTR may be longer than its text.
uint32_t textLength(pal::BSTR in) {
  const uint32_t n = pal::sysStringLen(in);
  uint32_t i = 0;
  while (i < n && in[i] != 0) ++i;
  return i;
}

}  // namespace

ZTResult RpcComTranslators::toBstrBuffer(const void* data, uint32_t length, pal::BSTR* out) {
  if (!out) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  *out = nullptr;
  // Without bytes to copy the BSTR would carry whatever its memory held.
  if (!data && length > 0) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  pal::BSTR s = pal::sysAllocStringByteLen(length > 0 ? data : "", length);
  if (!s) return ztErrorAt(ZTCCLError::eParamSerializationFailed, ZT_HERE);
  *out = s;
  return ZTError::eNoError;
}

ZTResult RpcComTranslators::fromBstrBuffer(pal::BSTR in, void* buffer, uint32_t size) {
  if (!buffer || size == 0) return ZTError::eNoError;
  const uint32_t n = pal::sysStringByteLen(in);
  const uint32_t copied = n < size ? n : size;
  if (copied > 0) std::memcpy(buffer, in, copied);
  if (copied < size) std::memset(static_cast<uint8_t*>(buffer) + copied, 0, size - copied);
  return ZTError::eNoError;
}

ZTResult RpcComTranslators::toBstrBuffer(const ZTMemBlock& block, pal::BSTR* out) {
  const ZTResult r = toBstrBuffer(block.data(), block.size(), out);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult RpcComTranslators::fromBstrBuffer(pal::BSTR in, ZTMemBlock& block) {
  const ZTResult r = block.assign(in, pal::sysStringByteLen(in));
  if (!r.isError()) return ZTError::eNoError;
  ZTResult e = ztErrorAt(ZTCCLError::eParamUnserializationFailed, ZT_HERE);
  e.appendResult(r, ZT_HERE);
  return e;
}

ZTResult RpcComTranslators::toBstr(const ZTMemBlockPtr& block, pal::BSTR* out) {
  if (!out) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (!block) {
    *out = nullptr;
    return ZTError::eNoError;
  }
  const ZTResult r = toBstrBuffer(*block, out);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult RpcComTranslators::fromBstr(pal::BSTR in, ZTMemBlockPtr& block) {
  if (!in) {
    block.reset();
    return ZTError::eNoError;
  }
  ZTMemBlock* raw = new (std::nothrow) ZTMemBlock();
  if (!raw) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  ZTMemBlockPtr fresh(raw);
  const ZTResult r = fromBstrBuffer(in, *fresh);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  block = std::move(fresh);
  return ZTError::eNoError;
}

ZTResult RpcComTranslators::toBstr(const ZTString& text, pal::BSTR* out) {
  if (!out) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  *out = pal::sysAllocString(text.c_str() ? text.c_str() : u"");
  if (!*out) return ztErrorAt(ZTCCLError::eParamSerializationFailed, ZT_HERE);
  return ZTError::eNoError;
}

ZTResult RpcComTranslators::fromBstr(pal::BSTR in, ZTString& text) {
  // The string's own assignment would turn a null pointer into the text "(null)".
  text = in ? in : u"";
  return ZTError::eNoError;
}

ZTResult RpcComTranslators::toBstr(const ZTContainer& container, pal::BSTR* out) {
  if (!out) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  *out = nullptr;
  ZTXMLArchive archive(nullptr);
  ZTString text;
  // Writing leaves the container as it is.
  if (archive.writeToString(const_cast<ZTContainer&>(container), text) != ZTError::eNoError) {
    ZTResult e = ztErrorAt(ZTCCLError::eParamSerializationFailed, ZT_HERE);
    e.appendResult(archive.getResult(), ZT_HERE);
    return e;
  }
  const ZTResult r = toBstr(text, out);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult RpcComTranslators::fromBstr(pal::BSTR in, ZTContainer& container) {
  ZTXMLArchive archive(nullptr);
  const ZTResult r = archive.readFromChars(in ? in : u"", static_cast<int32_t>(textLength(in)), container);
  if (!r.isError()) return ZTError::eNoError;
  ZTResult e = ztErrorAt(ZTCCLError::eParamUnserializationFailed, ZT_HERE);
  e.appendResult(archive.getResult(), ZT_HERE);
  return e;
}

ZTResult RpcComTranslators::toBstr(const std::string& bytes, pal::BSTR* out) {
  if (!out) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  *out = nullptr;
  if (bytes.size() > pal::kMaxBstrBytes) return ztErrorAt(ZTCCLError::eParamSerializationFailed, ZT_HERE);
  const ZTResult r = toBstrBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()), out);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult RpcComTranslators::fromBstr(pal::BSTR in, std::string& bytes) {
  const uint32_t n = pal::sysStringByteLen(in);
  try {
    if (n == 0) {
      bytes.clear();
    } else {
      bytes.assign(reinterpret_cast<const char*>(in), n);
    }
  } catch (const std::bad_alloc&) {
    return ztErrorAt(ZTCCLError::eParamUnserializationFailed, ZT_HERE);
  }
  return ZTError::eNoError;
}
