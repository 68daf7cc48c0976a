// RpcComTranslators: the program's single values in their component-object forms and back. Text
// crosses as a BSTR of its characters; bytes (blocks, narrow strings, fixed-size records) as a
// byte-length BSTR holding exactly those bytes; a container as its ZTXML text without declaration
// and document element. Out-parameters receive a new BSTR the caller owns. None of them throws.
#pragma once

#include <cstdint>
#include <string>

#include "pal/objcall/PalOleAuto.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTResult.h"

class ZTContainer;
class ZTString;

class RpcComTranslators {
 public:
  // 2021 without `out`, 12504 when the BSTR cannot be made.
  static ZTResult toBstrBuffer(const void* data, uint32_t length, pal::BSTR* out);
  // Copies the BSTR's bytes into a fixed-size buffer of `size` bytes: a longer BSTR is cut, the
  // part of the buffer a shorter one does not reach is zeroed.
  static ZTResult fromBstrBuffer(pal::BSTR in, void* buffer, uint32_t size);
  static ZTResult toBstrBuffer(const ZTMemBlock& block, pal::BSTR* out);
  // 12505 when the block refuses the bytes.
  static ZTResult fromBstrBuffer(pal::BSTR in, ZTMemBlock& block);

  // No block: a null BSTR.
  static ZTResult toBstr(const ZTMemBlockPtr& block, pal::BSTR* out);
  // A null BSTR empties the pointer; otherwise a new block. 2002 when none can be made.
  static ZTResult fromBstr(pal::BSTR in, ZTMemBlockPtr& block);
  static ZTResult toBstr(const ZTString& text, pal::BSTR* out);
  // The text up to its first zero character; a null BSTR gives the empty text.
  static ZTResult fromBstr(pal::BSTR in, ZTString& text);
  // 12504 with the archive's result appended when the container cannot be written.
  static ZTResult toBstr(const ZTContainer& container, pal::BSTR* out);
  // Parses the text up to its first zero character (at most SysStringLen characters); 12505 with
  // the archive's result appended when it is not a container.
  static ZTResult fromBstr(pal::BSTR in, ZTContainer& container);
  static ZTResult toBstr(const std::string& bytes, pal::BSTR* out);
  static ZTResult fromBstr(pal::BSTR in, std::string& bytes);
};
