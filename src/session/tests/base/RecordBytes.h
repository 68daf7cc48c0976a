// Byte helpers of the record tests: what a record writes, and a reader over given bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"

namespace sessiontest {

using Bytes = std::vector<uint8_t>;

template <class Record>
Bytes written(const Record& record) {
  auto block = std::make_shared<ZTMemBlock>();
  ZTMemWriter writer(block);
  if (record.serialize(writer).isError()) return {};
  return Bytes(block->data(), block->data() + block->size());
}

// The reader owns its block, of exactly the bytes' size, so a read past them fails.
inline ZTMemReader readerOf(const Bytes& bytes) {
  return ZTMemReader(std::shared_ptr<const ZTMemBlock>(
      std::make_shared<ZTMemBlock>(bytes.data(), static_cast<uint32_t>(bytes.size()))));
}

}  // namespace sessiontest
