// Golden bytes of what channel traffic travels in between peers (packets, epochs, epoch deltas,
// the heartbeat a participant sends its servers) and of the receive events that cross to the
// plug-ins. The stand-in server links these same writers and readers, so a round trip or a run
// against it cannot see a field that moved on both sides; each row's bytes are therefore written
// out by hand, one line per field of the agreed layout, and checked in both directions: the
// writer must produce exactly them, and the reader must give back exactly the row's values.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "session/base/ChannelRecords.h"
#include "session/mcapi/MReceiveEvent.h"
#include "session/tests/base/GoldenRows.h"

namespace comm::mcapi::golden {
namespace {

using sessiontest::Bytes;
using sessiontest::readFields;
using sessiontest::written;

std::string listOf(const IdSet& ids) {
  std::ostringstream out;
  out << '{';
  for (int32_t id : ids) out << ' ' << id;
  out << " }";
  return out.str();
}

std::string dataOf(const ZTMemBlockPtr& data) {
  if (!data) return "none";
  std::ostringstream out;
  out << std::hex;
  for (uint32_t i = 0; i < data->size(); ++i) out << ' ' << int(data->data()[i]);
  return "[" + out.str() + " ]";
}

// Every field a record carries on the wire, named, so that a row's mismatch says which one.
std::string fieldsOf(const ChannelRecord& record) {
  std::ostringstream out;
  if (const auto* packet = dynamic_cast<const Packet*>(&record)) {
    out << "packet id=" << packet->id() << " author=" << packet->author() << " spi=" << int(packet->spi())
        << " data=" << dataOf(packet->data());
    return out.str();
  }
  const auto& header = static_cast<const EpochRecord&>(record);
  out << "number=" << header.number() << " author=" << header.author() << " time=" << header.timeStamp()
      << " tag=" << header.tag();
  if (const auto* epoch = dynamic_cast<const Epoch*>(&record)) {
    out << " active=" << listOf(epoch->active()) << " retired=" << listOf(epoch->retired());
    return "epoch " + out.str();
  }
  const auto& delta = static_cast<const EpochDelta&>(record);
  out << " base=" << delta.baseNumber() << " active+=" << listOf(delta.activeChanges().first)
      << " active-=" << listOf(delta.activeChanges().second) << " retired+=" << listOf(delta.retiredChanges().first)
      << " retired-=" << listOf(delta.retiredChanges().second);
  return "delta " + out.str();
}

std::string fieldsOf(const MReceiveEvent& event) {
  std::ostringstream out;
  out << "kind=" << int(event.kind()) << " channel=" << event.channel().author << ':' << event.channel().channel;
  if (const auto* e = dynamic_cast<const MResultEvent*>(&event)) out << " code=" << e->code();
  if (const auto* e = dynamic_cast<const MEpochEvent*>(&event))
    out << " epoch=" << e->epoch() << " removed=" << listOf(e->removed()) << " added=" << listOf(e->added());
  if (const auto* e = dynamic_cast<const MNewPacketEvent*>(&event)) out << " packet=" << e->packetId();
  if (const auto* e = dynamic_cast<const MPacketEvent*>(&event)) out << " author=" << e->author();
  if (const auto* e = dynamic_cast<const MSlottedPacketEvent*>(&event)) out << " slot=" << e->slot();
  if (const auto* e = dynamic_cast<const MPacketEvent*>(&event)) out << " data=" << dataOf(e->data());
  if (const auto* e = dynamic_cast<const MValueResultEvent*>(&event))
    out << " value=" << e->value() << " code=" << e->code();
  return out.str();
}

// The record's kind first: a reader that answers the wrong kind with the same fields shows too.
std::string typedFieldsOf(const ChannelRecord& record) {
  return "type=" + std::to_string(record.typeId()) + " " + fieldsOf(record);
}

ZTMemBlockPtr blockOf(const Bytes& bytes) {
  return std::make_shared<ZTMemBlock>(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// Header values whose bytes all differ, so that a swap of any two header fields shows.
constexpr int32_t kNumber = 0x11121314;
constexpr int32_t kAuthor = 0x21222324;
constexpr int64_t kTime = 0x3132333435363738;
constexpr uint64_t kTag = 0x4142434445464748;
constexpr int32_t kBase = 0x01020304;

std::shared_ptr<Epoch> epochOf(IdSet active, IdSet retired, uint64_t tag = 0) {
  return std::make_shared<Epoch>(kNumber, kAuthor, kTime, tag, std::move(active), std::move(retired));
}

std::shared_ptr<ChannelRecord> deltaOf(SortedIdPair active, SortedIdPair retired, uint64_t tag = 0) {
  return std::make_shared<EpochDelta>(epochOf({}, {}, tag), kBase, std::move(active), std::move(retired));
}

struct RecordRow {
  const char* name;
  std::shared_ptr<ChannelRecord> value;
  Bytes bytes;
};

// A multicast message is one record, told apart by its first byte; every row is read back
// through that reader.
TEST(ChannelWireGoldenBytes, ChannelRecordsWriteAndReadExactlyTheirLayout) {
  const RecordRow rows[] = {
      {"packet with data, protected",
       std::make_shared<Packet>(0x51525354, kAuthor, blockOf({0xDE, 0xAD, 0xBE}), 0x61),
       {
           0x03,                    // record kind, 3
           0x51, 0x52, 0x53, 0x54,  // packet id
           0x21, 0x22, 0x23, 0x24,  // author participant id
           0x61,                    // SPI of the protecting association
           0xDE, 0xAD, 0xBE,        // the data bytes, to the end of the buffer
       }},
      {"heartbeat: a packet without data",
       std::make_shared<Packet>(0x00000007, 0x00000014, std::make_shared<ZTMemBlock>()),
       {
           0x03,                    // record kind, 3
           0x00, 0x00, 0x00, 0x07,  // packet id
           0x00, 0x00, 0x00, 0x14,  // author participant id
           0x00,                    // SPI: not protected
                                    // no data bytes
       }},
      {"heartbeat: the epoch that publishes that packet alone",
       std::make_shared<Epoch>(0x00000003, 0x00000014, kTime, 0, IdSet{7}, IdSet{}),
       {
           0x01,                                            // record kind, 1
           0x02,                                            // flags: active set present
           0x00, 0x00, 0x00, 0x03,                          // epoch number
           0x00, 0x00, 0x00, 0x14,                          // author participant id
           0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38,  // time stamp
           0x00, 0x00, 0x00, 0x01,                          // active set: count
           0x00, 0x00, 0x00, 0x07,                          // active set: packet id
       }},
      {"epoch without tag or sets", epochOf({}, {}),
       {
           0x01,                                            // record kind, 1
           0x00,                                            // flags: nothing present
           0x11, 0x12, 0x13, 0x14,                          // epoch number
           0x21, 0x22, 0x23, 0x24,                          // author participant id
           0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38,  // time stamp
       }},
      {"epoch with tag, active and retired sets", epochOf({0x105, 2}, {3, 2}, kTag),
       {
           0x01,                                            // record kind, 1
           0x07,                                            // flags: tag, active set, retired set present
           0x11, 0x12, 0x13, 0x14,                          // epoch number
           0x21, 0x22, 0x23, 0x24,                          // author participant id
           0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38,  // time stamp
           0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48,  // integrity tag
           0x00, 0x00, 0x00, 0x02,                          // active set: count
           0x00, 0x00, 0x00, 0x02,                          // active set: ids ascending
           0x00, 0x00, 0x01, 0x05,                          //
           0x00, 0x00, 0x00, 0x01,                          // retired set: count (2 is active)
           0x00, 0x00, 0x00, 0x03,                          // retired set: ids ascending
       }},
      {"epoch with a retired set only", epochOf({}, {9}),
       {
           0x01,                                            // record kind, 1
           0x04,                                            // flags: retired set present
           0x11, 0x12, 0x13, 0x14,                          // epoch number
           0x21, 0x22, 0x23, 0x24,                          // author participant id
           0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38,  // time stamp
           0x00, 0x00, 0x00, 0x01,                          // retired set: count
           0x00, 0x00, 0x00, 0x09,                          // retired set: ids
       }},
      {"delta without changes", deltaOf({}, {}),
       {
           0x02,                                            // record kind, 2
           0x00,                                            // flags: nothing present
           0x11, 0x12, 0x13, 0x14,                          // epoch number
           0x21, 0x22, 0x23, 0x24,                          // author participant id
           0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38,  // time stamp
           0x01, 0x02, 0x03, 0x04,                          // base epoch number
       }},
      {"delta with tag, active and retired changes", deltaOf({{4, 0x106}, {2}}, {{5}, {}}, kTag),
       {
           0x02,                                            // record kind, 2
           0x07,                                            // flags: tag, active changes, retired changes
           0x11, 0x12, 0x13, 0x14,                          // epoch number
           0x21, 0x22, 0x23, 0x24,                          // author participant id
           0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38,  // time stamp
           0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48,  // integrity tag
           0x01, 0x02, 0x03, 0x04,                          // base epoch number
           0x00, 0x00, 0x00, 0x02,                          // added active ids: count
           0x00, 0x00, 0x00, 0x04,                          // added active ids, ascending
           0x00, 0x00, 0x01, 0x06,                          //
           0x00, 0x00, 0x00, 0x01,                          // removed active ids: count
           0x00, 0x00, 0x00, 0x02,                          // removed active ids
           0x00, 0x00, 0x00, 0x01,                          // added retired ids: count
           0x00, 0x00, 0x00, 0x05,                          // added retired ids
           0x00, 0x00, 0x00, 0x00,                          // removed retired ids: count
       }},
      {"delta that only removes active ids", deltaOf({{}, {8}}, {}),
       {
           0x02,                                            // record kind, 2
           0x02,                                            // flags: active changes present
           0x11, 0x12, 0x13, 0x14,                          // epoch number
           0x21, 0x22, 0x23, 0x24,                          // author participant id
           0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38,  // time stamp
           0x01, 0x02, 0x03, 0x04,                          // base epoch number
           0x00, 0x00, 0x00, 0x00,                          // added active ids: count
           0x00, 0x00, 0x00, 0x01,                          // removed active ids: count
           0x00, 0x00, 0x00, 0x08,                          // removed active ids
       }},
      {"delta with retired changes only", deltaOf({}, {{}, {6, 7}}),
       {
           0x02,                                            // record kind, 2
           0x04,                                            // flags: retired changes present
           0x11, 0x12, 0x13, 0x14,                          // epoch number
           0x21, 0x22, 0x23, 0x24,                          // author participant id
           0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38,  // time stamp
           0x01, 0x02, 0x03, 0x04,                          // base epoch number
           0x00, 0x00, 0x00, 0x00,                          // added retired ids: count
           0x00, 0x00, 0x00, 0x02,                          // removed retired ids: count
           0x00, 0x00, 0x00, 0x06,                          // removed retired ids, ascending
           0x00, 0x00, 0x00, 0x07,                          //
       }},
  };
  for (const RecordRow& row : rows)
    sessiontest::expectGoldenRow(row.name, row.bytes, written(*row.value), typedFieldsOf(*row.value),
                                 [](ZTMemReader& reader) {
                                   std::shared_ptr<ChannelRecord> back;
                                   const ZTResult r = readChannelRecord(reader, back);
                                   return readFields(r, r.isError() ? "" : typedFieldsOf(*back));
                                 });
}

struct EventRow {
  const char* name;
  std::shared_ptr<MReceiveEvent> value;
  Bytes bytes;
};

TEST(ChannelWireGoldenBytes, ReceiveEventsWriteAndReadExactlyTheirLayout) {
  const types::ChannelUUId channel{0x21222324, 0x71727374};
  const EventRow rows[] = {
      {"result", std::make_shared<MResultEvent>(channel, 0x000007E9),
       {
           0x00,                                            // kind 0
           0x21, 0x22, 0x23, 0x24, 0x71, 0x72, 0x73, 0x74,  // channel id: author, number
           0x00, 0x00, 0x07, 0xE9,                          // result: code
           0x00, 0x00, 0x00, 0x01, 0x00,                    // result: empty message
       }},
      {"epoch", std::make_shared<MEpochEvent>(channel, kNumber, IdSet{5}, IdSet{6, 0x107}),
       {
           0x01,                                            // kind 1
           0x21, 0x22, 0x23, 0x24, 0x71, 0x72, 0x73, 0x74,  // channel id: author, number
           0x11, 0x12, 0x13, 0x14,                          // epoch number
           0x00, 0x00, 0x00, 0x01,                          // removed ids: count
           0x00, 0x00, 0x00, 0x05,                          // removed ids
           0x00, 0x00, 0x00, 0x02,                          // added ids: count
           0x00, 0x00, 0x00, 0x06,                          // added ids
           0x00, 0x00, 0x01, 0x07,                          //
       }},
      {"new packet", std::make_shared<MNewPacketEvent>(channel, 0x51525354),
       {
           0x02,                                            // kind 2
           0x21, 0x22, 0x23, 0x24, 0x71, 0x72, 0x73, 0x74,  // channel id: author, number
           0x51, 0x52, 0x53, 0x54,                          // packet id
       }},
      {"packet", std::make_shared<MPacketEvent>(channel, 0x61626364, blockOf({0xAA, 0xBB})),
       {
           0x03,                                            // kind 3
           0x21, 0x22, 0x23, 0x24, 0x71, 0x72, 0x73, 0x74,  // channel id: author, number
           0x61, 0x62, 0x63, 0x64,                          // author
           0x00, 0x00, 0x00, 0x02,                          // data: byte count
           0xAA, 0xBB,                                      // data: the bytes
       }},
      {"value and result", std::make_shared<MValueResultEvent>(channel, -2, 0x00001771),
       {
           0x04,                                            // kind 4
           0x21, 0x22, 0x23, 0x24, 0x71, 0x72, 0x73, 0x74,  // channel id: author, number
           0xFF, 0xFF, 0xFF, 0xFE,                          // value
           0x00, 0x00, 0x17, 0x71,                          // result: code
           0x00, 0x00, 0x00, 0x01, 0x00,                    // result: empty message
       }},
      {"slotted packet", std::make_shared<MSlottedPacketEvent>(channel, 0x61626364, 0x00000C0D, blockOf({0xCC})),
       {
           0x05,                                            // kind 5
           0x21, 0x22, 0x23, 0x24, 0x71, 0x72, 0x73, 0x74,  // channel id: author, number
           0x61, 0x62, 0x63, 0x64,                          // author
           0x00, 0x00, 0x0C, 0x0D,                          // slot
           0x00, 0x00, 0x00, 0x01,                          // data: byte count
           0xCC,                                            // data: the bytes
       }},
  };
  for (const EventRow& row : rows)
    sessiontest::expectGoldenRow(row.name, row.bytes, written(*row.value), fieldsOf(*row.value),
                                 [](ZTMemReader& reader) {
                                   std::shared_ptr<MReceiveEvent> back;
                                   const ZTResult r = MReceiveEvent::fromBytes(reader, back);
                                   return readFields(r, r.isError() ? "" : fieldsOf(*back));
                                 });
}

}  // namespace
}  // namespace comm::mcapi::golden
