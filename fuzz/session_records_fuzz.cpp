// Arbitrary bytes as the session layer's channel records: a packet, an epoch or an epoch delta
// chosen by the first byte, read from a block of exactly the input's size so a read past it ends
// the run. A record that reads back is written and read again and must write the same bytes; two
// epochs read from the input make a delta that must apply back to the newer one.
#include <cstdint>
#include <memory>

#include "session/base/ChannelRecords.h"

namespace {

using namespace comm::mcapi;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

std::shared_ptr<ZTMemBlock> bytesOf(const ChannelRecord& record) {
  auto block = std::make_shared<ZTMemBlock>();
  ZTMemWriter writer(block);
  check(!record.serialize(writer).isError());
  return block;
}

void roundTrip(const ChannelRecord& record) {
  auto first = bytesOf(record);
  ZTMemReader reader{std::shared_ptr<const ZTMemBlock>(first)};
  std::shared_ptr<ChannelRecord> again;
  check(!readChannelRecord(reader, again).isError());
  check(*bytesOf(*again) == *first);
}

void deltas(const std::shared_ptr<const Epoch>& a, const std::shared_ptr<const Epoch>& b) {
  const auto& older = a->number() < b->number() ? a : b;
  const auto& newer = a->number() < b->number() ? b : a;
  std::shared_ptr<EpochDelta> delta;
  if (makeDelta(newer, older, delta).isError()) return;
  std::shared_ptr<Epoch> applied;
  check(!applyDelta(*delta, older, applied).isError());
  check(applied->active() == newer->active() && applied->retired() == newer->retired());
  roundTrip(*delta);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto block = std::make_shared<ZTMemBlock>(data, static_cast<uint32_t>(size));
  ZTMemReader reader{std::shared_ptr<const ZTMemBlock>(block)};
  std::shared_ptr<const Epoch> epochs[2];
  int count = 0;
  // Records one after another; a packet takes the rest of the input.
  while (reader.remaining() > 0) {
    std::shared_ptr<ChannelRecord> record;
    if (readChannelRecord(reader, record).isError()) break;
    roundTrip(*record);
    if (record->typeId() == RecordType::eEpoch && count < 2)
      epochs[count++] = std::static_pointer_cast<const Epoch>(record);
  }
  if (count == 2) deltas(epochs[0], epochs[1]);
  return 0;
}
