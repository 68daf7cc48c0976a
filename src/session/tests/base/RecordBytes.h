// Byte helpers of the record tests: what a record writes, and a reader over given bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"

namespace sessiontest {

using Bytes = std::vector<uint8_t>;

// What `write` wrote; none when it failed.
inline Bytes writtenBy(const std::function<ZTResult(ZTMemWriter&)>& write) {
  auto block = std::make_shared<ZTMemBlock>();
  ZTMemWriter writer(block);
  if (write(writer).isError()) return {};
  return Bytes(block->data(), block->data() + block->size());
}

template <class Record>
Bytes written(const Record& record) {
  return writtenBy([&record](ZTMemWriter& writer) { return record.serialize(writer); });
}

// The reader owns its block, of exactly the bytes' size, so a read past them fails.
inline ZTMemReader readerOf(const Bytes& bytes) {
  return ZTMemReader(std::shared_ptr<const ZTMemBlock>(
      std::make_shared<ZTMemBlock>(bytes.data(), static_cast<uint32_t>(bytes.size()))));
}

}  // namespace sessiontest
