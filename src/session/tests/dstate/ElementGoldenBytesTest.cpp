// Golden bytes of the replicated-state elements at every level they travel at. The stand-in
// server links these same writers and readers, so a round trip or a run against it cannot see a
// field that moved on both sides; each row's bytes are therefore written out by hand, one line
// per field of the agreed layout, and checked in both directions: the element's writer must
// produce exactly them, and its reader must give back exactly the row's values.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "runtime/core/ZTNarrowString.h"
#include "session/dstate/ChannelElement.h"
#include "session/dstate/CommandElement.h"
#include "session/dstate/P2PChannelElement.h"
#include "session/dstate/StateElements.h"
#include "session/dstate/VersionedGroupElement.h"
#include "session/tests/base/GoldenRows.h"
#include "session/tests/dstate/DStateFakes.h"

namespace comm::session::mcast::dstate::golden {
namespace {

using testing::Bytes;
using testing::bytesOf;

std::string utf8(const ZTString& text) {
  const ZTUTF8String bytes(text);
  return bytes.data() ? std::string(bytes.data(), static_cast<size_t>(bytes.byteLength())) : std::string();
}

std::string listOf(const IdSet* ids) {
  if (!ids) return "absent";
  std::ostringstream out;
  out << '{';
  for (int32_t id : *ids) out << ' ' << id;
  out << " }";
  return out.str();
}

std::string textsOf(const std::vector<ZTString>& texts) {
  std::string out = "{";
  for (const ZTString& text : texts) out += " \"" + utf8(text) + "\"";
  return out + " }";
}

std::string definitionOf(const MCSDefinition& d) {
  std::ostringstream out;
  out << "isps=" << textsOf(d.isps) << " ips=" << textsOf(d.ips) << " ports={";
  for (int32_t port : d.ports) out << ' ' << port;
  out << " }";
  return out.str();
}

// Every field an element keeps, named, so that a row's mismatch says which one.
std::string fieldsOf(const CommandElement& e) {
  ZTString body;
  e.body().toXML(body);
  std::ostringstream out;
  out << "version=" << e.version().author << '/' << e.version().counter << " key=" << e.key().id << ":\""
      << utf8(e.key().name) << "\" body=" << utf8(body);
  return out.str();
}

std::string fieldsOf(const SessionElement& e) {
  std::ostringstream out;
  out << "id=" << e.sessionId << " word=" << e.sessionWord << " phase=" << e.state.phase << " grade=" << e.state.grade
      << " low=" << e.state.lowMark << " high=" << e.state.highMark << " signed=" << e.state.signedMark
      << " top=" << e.state.topMark << " values=";
  for (int32_t v : e.properties.values) out << v << ',';
  out << " mode=" << e.properties.mode << " blob=" << e.properties.blob.size() << " text=\""
      << utf8(e.properties.text) << '"';
  return out.str();
}

std::string fieldsOf(const ParticipantElement& e) {
  std::ostringstream out;
  out << "id=" << e.participantId << " type=" << e.participantType << " phase=" << e.state.phase
      << " role=" << e.state.role << " authority=" << e.state.authority << " dismissed=" << e.state.dismissed
      << " low=" << e.state.lowMark << " high=" << e.state.highMark << " registered=" << e.state.registeredValue
      << " flags=" << e.state.flags << " active=" << e.active;
  return out.str();
}

std::string fieldsOf(const MCSElement& e) {
  std::ostringstream out;
  out << "id=" << e.serverId << " label=\"" << utf8(e.label) << "\" A(" << definitionOf(e.definitionA) << ") B("
      << definitionOf(e.definitionB) << ") range=\"" << utf8(e.rangeText) << "\" " << e.rangeLow << '-'
      << e.rangeHigh << " load=" << e.load.loadA << '/' << e.load.loadB << " reports=" << e.reportA << '/'
      << e.reportB;
  return out.str();
}

std::string fieldsOf(const ChannelElement& e) {
  std::ostringstream out;
  out << "channel=" << e.author << ':' << e.channelNumber << " mode=" << e.mode << " list1=" << listOf(e.list1.get())
      << " list2=" << listOf(e.list2.get());
  return out.str();
}

std::string fieldsOf(const P2PChannelElement& e) {
  std::ostringstream out;
  out << fieldsOf(static_cast<const ChannelElement&>(e)) << " advertised=" << e.advertised;
  for (const P2PSide* side : {&e.left, &e.right})
    out << " side" << side->index << '=' << side->asserted << '/' << side->mirrored << '/' << side->pending;
  return out.str();
}

std::string fieldsOf(const VersionedGroupElement& e) {
  std::ostringstream out;
  out << "group=" << e.groupId() << " version=" << e.version().author << '/' << e.version().counter
      << " members=" << listOf(&e.members());
  return out.str();
}

struct Row {
  std::string name;
  int32_t level;
  Bytes bytes;
  std::string fields;                                  // of the value written
  std::function<Bytes(int32_t)> write;                 // the value, at a level
  std::function<std::string(ZTMemReader&, int32_t)> read;  // a fresh element read, its fields or the failure
};

template <class Element>
Row rowOf(std::string name, int32_t level, Element value, Bytes bytes) {
  const std::string fields = fieldsOf(value);
  return Row{std::move(name), level, std::move(bytes), fields,
             [value](int32_t at) { return bytesOf(value, at); },
             [](ZTMemReader& reader, int32_t at) {
               Element back;
               const ZTResult r = back.deserialize(reader, SerializationContext{at, 15, 0});
               return sessiontest::readFields(r, fieldsOf(back));
             }};
}

// Values whose bytes all differ, so that a swap of any two fields shows.
CommandElement simpleCommand() {
  CommandElement e(CommandKey{0x4142434445464748, ZTString(u"go")}, ZTContainer());
  e.setVersion({0x21222324, 0x31323334});
  EXPECT_FALSE(e.setSimpleName(ZTString(u"n")).isError());
  EXPECT_FALSE(e.setSimpleValue(0x5152535455565758).isError());
  return e;
}

CommandElement generalCommand(bool withMember) {
  CommandElement e(CommandKey{0x4142434445464748, ZTString(u"go")}, ZTContainer());
  e.setVersion({0x21222324, 0x31323334});
  if (withMember) {
    EXPECT_FALSE(e.body().setInt32(u"a", 5).isError());
  }
  return e;
}

SessionElement sessionAt(int32_t level) {
  SessionElement e;
  e.sessionId = 0x4142434445464748;
  e.sessionWord = 0x51525354;
  e.state.phase = 0x61626364;
  e.state.topMark = 0x71727374;
  if (level == 2) return e;
  e.state.lowMark = 0x0A0B0C0D;
  e.state.highMark = 0x1A1B1C1D;
  e.state.signedMark = -3;
  e.state.grade = 0x000F;
  e.properties.values = {1, 2, 3, 4, 5, 6, 7, 8};
  e.properties.mode = 0x2A;
  const uint8_t blob[] = {0xB1, 0xB2};
  e.properties.blob.assign(blob, 2);
  e.properties.text = ZTString(u"s");
  return e;
}

// Only the fields that the level carries; the others keep what a fresh element has.
ParticipantElement participantAt(int32_t level) {
  ParticipantElement e(0x11121314, 0x21222324);
  e.state.phase = 0x31323334;
  e.state.role = 0x41424344;
  e.state.authority = 0x51525354;
  e.state.dismissed = 0x61626364;
  if (level == 2 || level == 3) e.active = 0x71727374;
  if (level == 1 || level == 3) e.state.flags = 0x0A0B0C0D;
  if (level == 3) {
    e.state.lowMark = 0x1A1B1C1D;
    e.state.highMark = 0x2A2B2C2D;
    e.state.registeredValue = 0x3A3B3C3D;
  }
  return e;
}

MCSElement serverAt(int32_t level) {
  MCSElement e;
  e.serverId = 0x11121314;
  e.load = {0x21222324, 0x31323334};
  if (level == 1) return e;
  e.reportA = 0x41424344;
  e.reportB = 0x51525354;
  e.definitionB = {{ZTString(u"i")}, {ZTString(u"p")}, {0x000001BB}};
  if (level == 2) return e;
  e.definitionA = {{}, {ZTString(u"q")}, {0x00000050, 0x000001BB}};
  e.label = ZTString(u"L");
  EXPECT_FALSE(e.setRange(5, 6).isError());
  return e;
}

ChannelElement channelWithLists() {
  const IdSet list1{2, 1};
  const IdSet list2{0x0B};
  return ChannelElement({0x21222324, 0x31323334}, 0x41424344, &list1, &list2);
}

P2PChannelElement p2pChannel() {
  P2PChannelElement e(channelWithLists(), true);
  e.left = {0, 2, 1, 0};
  e.right = {1, 1, 2, 2};
  return e;
}

VersionedGroupElement group() {
  VersionedGroupElement e(0x11121314, IdSet{0x107, 6});
  e.setVersion({0x21222324, 0x31323334});
  return e;
}

std::vector<Row> rows() {
  std::vector<Row> rows;
  for (int32_t level : {1, 2, 3}) {
    const std::string at = " at level " + std::to_string(level);
    rows.push_back(rowOf("simple command" + at, level, simpleCommand(),
                         {
                             0x01,                                            // simple flag
                             0x21, 0x22, 0x23, 0x24,                          // version author
                             0x31, 0x32, 0x33, 0x34,                          // version counter
                             0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48,  // key id
                             0x00, 0x00, 0x00, 0x03, 'g', 'o', 0x00,          // key name
                             0x00, 0x00, 0x00, 0x02, 'n', 0x00,               // simple name
                             0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,  // simple value
                         }));
  }
  rows.push_back(rowOf("general command without members", 2, generalCommand(false),
                       {
                           0x00,                                            // simple flag
                           0x21, 0x22, 0x23, 0x24,                          // version author
                           0x31, 0x32, 0x33, 0x34,                          // version counter
                           0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48,  // key id
                           0x00, 0x00, 0x00, 0x03, 'g', 'o', 0x00,          // key name
                           0x00, 0x00, 0x00, 0x01, 0x00,                    // general body: empty string
                       }));
  Bytes general = {
      0x00,                                            // simple flag
      0x21, 0x22, 0x23, 0x24,                          // version author
      0x31, 0x32, 0x33, 0x34,                          // version counter
      0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48,  // key id
      0x00, 0x00, 0x00, 0x03, 'g', 'o', 0x00,          // key name
      0x00, 0x00, 0x00, 0x4C,                          // general body: byte count of the bare XML
  };
  const std::string xml = "<struct><member><name>a</name><value><int>5</int></value></member></struct>";
  general.insert(general.end(), xml.begin(), xml.end());
  general.push_back(0x00);
  rows.push_back(rowOf("general command with a member", 2, generalCommand(true), general));

  rows.push_back(rowOf("session at level 2", 2, sessionAt(2),
                       {
                           0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48,  // session id
                           0x51, 0x52, 0x53, 0x54,                          // sessionWord
                           0x61, 0x62, 0x63, 0x64,                          // phase
                           0x71, 0x72, 0x73, 0x74,                          // topMark
                       }));
  for (int32_t level : {1, 3}) {
    rows.push_back(rowOf("session at level " + std::to_string(level), level, sessionAt(level),
                         {
                             0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48,  // session id
                             0x51, 0x52, 0x53, 0x54,                          // sessionWord
                             0x61, 0x62, 0x63, 0x64,                          // phase
                             0x71, 0x72, 0x73, 0x74,                          // topMark
                             0x0A, 0x0B, 0x0C, 0x0D,                          // lowMark
                             0x1A, 0x1B, 0x1C, 0x1D,                          // highMark
                             0xFF, 0xFF, 0xFF, 0xFD,                          // signedMark
                             0x00, 0x0F,                                      // grade
                             0x00, 0x00, 0x00, 0x01,                          // property values 1 to 8
                             0x00, 0x00, 0x00, 0x02,                          //
                             0x00, 0x00, 0x00, 0x03,                          //
                             0x00, 0x00, 0x00, 0x04,                          //
                             0x00, 0x00, 0x00, 0x05,                          //
                             0x00, 0x00, 0x00, 0x06,                          //
                             0x00, 0x00, 0x00, 0x07,                          //
                             0x00, 0x00, 0x00, 0x08,                          //
                             0x00, 0x00, 0x00, 0x2A,                          // property mode
                             0x00, 0x00, 0x00, 0x02, 0xB1, 0xB2,              // property blob: length, bytes
                             0x00, 0x00, 0x00, 0x02, 's', 0x00,               // property text
                         }));
  }

  rows.push_back(rowOf("participant at level 1", 1, participantAt(1),
                       {
                           0x11, 0x12, 0x13, 0x14,  // participantId
                           0x21, 0x22, 0x23, 0x24,  // participantType
                           0x31, 0x32, 0x33, 0x34,  // phase
                           0x41, 0x42, 0x43, 0x44,  // role
                           0x51, 0x52, 0x53, 0x54,  // authority
                           0x61, 0x62, 0x63, 0x64,  // dismissed
                           0x0A, 0x0B, 0x0C, 0x0D,  // flags
                       }));
  rows.push_back(rowOf("participant at level 2", 2, participantAt(2),
                       {
                           0x11, 0x12, 0x13, 0x14,  // participantId
                           0x21, 0x22, 0x23, 0x24,  // participantType
                           0x31, 0x32, 0x33, 0x34,  // phase
                           0x41, 0x42, 0x43, 0x44,  // role
                           0x51, 0x52, 0x53, 0x54,  // authority
                           0x61, 0x62, 0x63, 0x64,  // dismissed
                           0x71, 0x72, 0x73, 0x74,  // active
                       }));
  rows.push_back(rowOf("participant at level 3", 3, participantAt(3),
                       {
                           0x11, 0x12, 0x13, 0x14,  // participantId
                           0x21, 0x22, 0x23, 0x24,  // participantType
                           0x31, 0x32, 0x33, 0x34,  // phase
                           0x41, 0x42, 0x43, 0x44,  // role
                           0x51, 0x52, 0x53, 0x54,  // authority
                           0x61, 0x62, 0x63, 0x64,  // dismissed
                           0x71, 0x72, 0x73, 0x74,  // active
                           0x0A, 0x0B, 0x0C, 0x0D,  // flags
                           0x1A, 0x1B, 0x1C, 0x1D,  // lowMark
                           0x2A, 0x2B, 0x2C, 0x2D,  // highMark
                           0x3A, 0x3B, 0x3C, 0x3D,  // registeredValue
                       }));

  rows.push_back(rowOf("server at level 1", 1, serverAt(1),
                       {
                           0x11, 0x12, 0x13, 0x14,  // serverId
                           0x21, 0x22, 0x23, 0x24,  // loadA
                           0x31, 0x32, 0x33, 0x34,  // loadB
                       }));
  rows.push_back(rowOf("server at level 2", 2, serverAt(2),
                       {
                           0x11, 0x12, 0x13, 0x14,              // serverId
                           0x21, 0x22, 0x23, 0x24,              // loadA
                           0x31, 0x32, 0x33, 0x34,              // loadB
                           0x41, 0x42, 0x43, 0x44,              // reportA
                           0x51, 0x52, 0x53, 0x54,              // reportB
                           0x00, 0x00, 0x00, 0x01,              // definitionB: ISP count
                           0x00, 0x00, 0x00, 0x02, 'i', 0x00,   // definitionB: ISP texts
                           0x00, 0x00, 0x00, 0x01,              // definitionB: IP count
                           0x00, 0x00, 0x00, 0x02, 'p', 0x00,   // definitionB: IP texts
                           0x00, 0x00, 0x00, 0x01,              // definitionB: port count
                           0x00, 0x00, 0x01, 0xBB,              // definitionB: ports
                       }));
  rows.push_back(rowOf("server at level 3", 3, serverAt(3),
                       {
                           0x11, 0x12, 0x13, 0x14,              // serverId
                           0x21, 0x22, 0x23, 0x24,              // loadA
                           0x31, 0x32, 0x33, 0x34,              // loadB
                           0x41, 0x42, 0x43, 0x44,              // reportA
                           0x51, 0x52, 0x53, 0x54,              // reportB
                           0x00, 0x00, 0x00, 0x01,              // definitionB: ISP count
                           0x00, 0x00, 0x00, 0x02, 'i', 0x00,   // definitionB: ISP texts
                           0x00, 0x00, 0x00, 0x01,              // definitionB: IP count
                           0x00, 0x00, 0x00, 0x02, 'p', 0x00,   // definitionB: IP texts
                           0x00, 0x00, 0x00, 0x01,              // definitionB: port count
                           0x00, 0x00, 0x01, 0xBB,              // definitionB: ports
                           0x00, 0x00, 0x00, 0x00,              // definitionA: ISP count
                           0x00, 0x00, 0x00, 0x01,              // definitionA: IP count
                           0x00, 0x00, 0x00, 0x02, 'q', 0x00,   // definitionA: IP texts
                           0x00, 0x00, 0x00, 0x02,              // definitionA: port count
                           0x00, 0x00, 0x00, 0x50,              // definitionA: ports
                           0x00, 0x00, 0x01, 0xBB,              //
                           0x00, 0x00, 0x00, 0x02, 'L', 0x00,   // label
                           0x00, 0x00, 0x00, 0x04, '5', ',', '6', 0x00,  // rangeText
                       }));

  rows.push_back(rowOf("channel with both lists", 1, channelWithLists(),
                       {
                           0x21, 0x22, 0x23, 0x24,  // author
                           0x31, 0x32, 0x33, 0x34,  // channelNumber
                           0x41, 0x42, 0x43, 0x44,  // mode
                           0x00, 0x02,              // number of ids in list1
                           0x00, 0x01,              // number of ids in list2
                           0x00, 0x00, 0x00, 0x01,  // list1, ascending
                           0x00, 0x00, 0x00, 0x02,  //
                           0x00, 0x00, 0x00, 0x0B,  // list2
                       }));
  rows.push_back(rowOf("point-to-point channel, advertised", 1, p2pChannel(),
                       {
                           0x21, 0x22, 0x23, 0x24,  // channel: author
                           0x31, 0x32, 0x33, 0x34,  // channel: channelNumber
                           0x41, 0x42, 0x43, 0x44,  // channel: mode
                           0x00, 0x02,              // channel: number of ids in list1
                           0x00, 0x01,              // channel: number of ids in list2
                           0x00, 0x00, 0x00, 0x01,  // channel: list1
                           0x00, 0x00, 0x00, 0x02,  //
                           0x00, 0x00, 0x00, 0x0B,  // channel: list2
                           0x24,                    // left side: asserted 2, mirrored 1, pending 0
                           0x1A,                    // right side: asserted 1, mirrored 2, pending 2
                           0x01,                    // advertised
                           0x00,                    // reserved
                       }));
  rows.push_back(rowOf("versioned group", 1, group(),
                       {
                           0x11, 0x12, 0x13, 0x14,  // group id
                           0x21, 0x22, 0x23, 0x24,  // version author
                           0x31, 0x32, 0x33, 0x34,  // version counter
                           0x00, 0x00, 0x00, 0x02,  // member count
                           0x00, 0x00, 0x00, 0x06,  // member ids, ascending
                           0x00, 0x00, 0x01, 0x07,  //
                       }));
  return rows;
}

TEST(ElementGoldenBytes, EveryElementWritesAndReadsExactlyItsLayout) {
  for (const Row& row : rows())
    sessiontest::expectGoldenRow(row.name, row.bytes, row.write(row.level), row.fields,
                                 [&row](ZTMemReader& reader) { return row.read(reader, row.level); });
}

}  // namespace
}  // namespace comm::session::mcast::dstate::golden
