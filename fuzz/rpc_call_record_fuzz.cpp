// Arbitrary bytes as an rpc call record: the first byte picks a request or a response, the rest is
// the record, read from a block of exactly its size so that a read past the input ends the run.
// A record that reads back is written, read and written again: the two writes must agree, and its
// body, when it has one, is decoded as a parameter container.
#include <cstdint>
#include <cstring>
#include <memory>

#include "comm/rpc/RpcCallRecords.h"

namespace {

using namespace comm::rpc;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

std::shared_ptr<ZTMemBlock> exactly(const uint8_t* data, size_t size) {
  return std::make_shared<ZTMemBlock>(data, static_cast<uint32_t>(size));
}

template <class Record>
bool readFrom(const std::shared_ptr<ZTMemBlock>& block, Record& record) {
  ZTMemReader reader{std::shared_ptr<const ZTMemBlock>(block)};
  if constexpr (std::is_same_v<Record, RpcCallRequest>)
    return !record.readRequest(reader).isError();
  else
    return !record.readResponse(reader).isError();
}

template <class Record>
std::shared_ptr<ZTMemBlock> writeOut(const Record& record) {
  auto block = std::make_shared<ZTMemBlock>();
  ZTMemWriter writer(block);
  if constexpr (std::is_same_v<Record, RpcCallRequest>)
    check(!record.writeRequest(writer).isError());
  else
    check(!record.writeResponse(writer).isError());
  return block;
}

template <class Record>
void roundTrip(const uint8_t* data, size_t size) {
  Record first;
  if (!readFrom(exactly(data, size), first)) return;
  const std::shared_ptr<ZTMemBlock> once = writeOut(first);
  Record second;
  check(readFrom(exactly(once->data(), once->size()), second));
  const std::shared_ptr<ZTMemBlock> twice = writeOut(second);
  check(once->size() == twice->size() && std::memcmp(once->data(), twice->data(), once->size()) == 0);
  ZTContainer params;
  if constexpr (std::is_same_v<Record, RpcCallRequest>) {
    second.getParams(params);
  } else {
    second.getResultParams(params);
    ZTMemBlock payload;
    second.getPayload(payload);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1u << 20)) return 0;
  if (data[0] & 1)
    roundTrip<RpcCallResponse>(data + 1, size - 1);
  else
    roundTrip<RpcCallRequest>(data + 1, size - 1);
  return 0;
}
