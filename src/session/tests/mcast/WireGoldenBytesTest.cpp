// Golden bytes of the multicast session's own small records and of the connect exchange as the
// server's side writes and reads it. The stand-in server links these same writers and readers,
// so a round trip or a run against it cannot see a field that moved on both sides; each row's
// bytes are therefore written out by hand, one line per field of the agreed layout, and checked
// in both directions: the writer must produce exactly them, and the reader must give back
// exactly the row's values.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "comm/mcapi/MCSDefinition.h"
#include "runtime/core/ZTNarrowString.h"
#include "session/mcast/ConnectAnswer.h"
#include "session/base/SortedIdPair.h"
#include "session/tests/base/GoldenRows.h"

namespace comm::session::mcast::golden {
namespace {

using sessiontest::Bytes;

std::string hexOf(const ZTMemBlock& block) {
  std::ostringstream out;
  out << '[' << std::hex;
  for (uint32_t i = 0; i < block.size(); ++i) out << ' ' << int(block.data()[i]);
  out << " ]";
  return out.str();
}

std::string listOf(const IdSet& ids) {
  std::ostringstream out;
  out << '{';
  for (int32_t id : ids) out << ' ' << id;
  out << " }";
  return out.str();
}

std::string textsOf(const std::vector<ZTString>& texts) {
  std::string out = "{";
  for (const ZTString& text : texts) {
    const ZTUTF8String bytes(text);
    out += " \"" + (bytes.data() ? std::string(bytes.data(), static_cast<size_t>(bytes.byteLength())) : "") + "\"";
  }
  return out + " }";
}

// Every field a record carries, named, so that a row's mismatch says which one.
std::string fieldsOf(const SortedIdPair& pair) { return "first=" + listOf(pair.first) + " second=" + listOf(pair.second); }

std::string fieldsOf(const MCSDefinition& d) {
  std::ostringstream out;
  out << "isps=" << textsOf(d.isps) << " ips=" << textsOf(d.ips) << " ports={";
  for (int32_t port : d.ports) out << ' ' << port;
  out << " }";
  return out.str();
}

std::string fieldsOf(const ConnectProperties& r) {
  std::ostringstream out;
  out << "kind=" << r.kind << " version=" << r.version << " session=" << r.sessionId << " server=" << r.serverId
      << " participant=" << r.participantId << " endpoint=" << r.endpointKind << " role=" << r.role
      << " credential=" << hexOf(r.credential) << " flags=" << int(r.flags) << " channel=" << r.channelAuthor << ':'
      << r.channelNumber << " sessionToken=" << hexOf(r.sessionToken) << " nonce=" << hexOf(r.nonce);
  return out.str();
}

std::string fieldsOf(const ConnectResponse& r) {
  std::ostringstream out;
  out << "kind=" << r.kind << " version=" << r.version << " result=" << r.result << " server=" << r.serverId
      << " serverValue=" << r.serverValue << " channelValue=" << r.channelValue << " spare=" << r.spareValue
      << " participant=" << r.assignedParticipantId << " sessionToken=" << hexOf(r.sessionToken)
      << " serverToken=" << hexOf(r.serverToken);
  return out.str();
}

ZTMemBlock blockOf(const Bytes& bytes) { return ZTMemBlock(bytes.data(), static_cast<uint32_t>(bytes.size())); }

struct Row {
  const char* name;
  Bytes bytes;
  std::string fields;                                   // of the value written
  std::function<ZTResult(ZTMemWriter&)> write;          // the value
  std::function<std::string(ZTMemReader&)> read;        // a fresh record read, its fields or the failure
};

template <class Record>
Row recordRow(const char* name, Record value, Bytes bytes) {
  return Row{name, std::move(bytes), fieldsOf(value), [value](ZTMemWriter& w) { return value.serialize(w); },
             [](ZTMemReader& reader) {
               Record back;
               const ZTResult r = back.deserialize(reader);
               return sessiontest::readFields(r, fieldsOf(back));
             }};
}

Row requestRow(const char* name, ConnectProperties value, Bytes bytes) {
  return Row{name, std::move(bytes), fieldsOf(value),
             [value](ZTMemWriter& w) { return writeConnectRequest(value, w); },
             [](ZTMemReader& reader) {
               ConnectProperties back;
               const ZTResult r = readConnectRequest(reader, back);
               return sessiontest::readFields(r, fieldsOf(back));
             }};
}

Row responseRow(const char* name, ConnectProperties request, ConnectResponse value, Bytes bytes) {
  return Row{name, std::move(bytes), fieldsOf(value),
             [request, value](ZTMemWriter& w) { return writeConnectResponse(request, value, w); },
             [request](ZTMemReader& reader) {
               ConnectResponse back = ConnectResponse::seededFrom(request);
               const ZTResult r = readConnectResponse(request, reader, back);
               return sessiontest::readFields(r, fieldsOf(back));
             }};
}

// Values whose bytes all differ, so that a swap of any two fields shows.
ConnectProperties request(int32_t kind) {
  ConnectProperties r;
  r.kind = kind;
  r.sessionId = 0x4142434445464748;
  r.serverId = 0x11121314;
  r.participantId = 0x21222324;
  r.nonce = blockOf({0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F});
  r.flags = 0x02;
  if (kind == ConnectKind::eResume) {
    r.role = ConnectProperties::kRoleWithoutCredential;
    return r;
  }
  r.role = 1;
  r.credential = blockOf({0xC1, 0xC2});
  r.channelAuthor = 0x31323334;
  r.channelNumber = 0x51525354;
  r.sessionToken = blockOf({0xD1});
  return r;
}

ConnectResponse response(int32_t kind) {
  ConnectResponse r;
  r.kind = kind;
  r.result = 0x000007D0;
  r.serverId = 0x11121314;
  r.serverToken = blockOf({0xE1, 0xE2});
  if (kind == ConnectKind::eResume) return r;
  r.serverValue = 0x5152535455565758;
  r.channelValue = 0x61626364;
  r.spareValue = 0x71727374;
  r.assignedParticipantId = 0x21222324;
  r.sessionToken = blockOf({0xD1});
  return r;
}

std::vector<Row> rows() {
  std::vector<Row> rows;
  rows.push_back(recordRow("pair of id lists", SortedIdPair{{1, 0x203}, {4}},
                           {
                               0x00, 0x00, 0x00, 0x02,  // count of the first list
                               0x00, 0x00, 0x00, 0x01,  // ids of the first list, ascending
                               0x00, 0x00, 0x02, 0x03,  //
                               0x00, 0x00, 0x00, 0x01,  // count of the second list
                               0x00, 0x00, 0x00, 0x04,  // ids of the second list
                           }));
  rows.push_back(recordRow("server definition",
                           MCSDefinition{{ZTString(u"a")}, {ZTString(u"b"), ZTString(u"cd")}, {0x01BB, 0x00010203}},
                           {
                               0x00, 0x00, 0x00, 0x01,                 // ISP count
                               0x00, 0x00, 0x00, 0x02, 'a', 0x00,      // ISP texts
                               0x00, 0x00, 0x00, 0x02,                 // IP count
                               0x00, 0x00, 0x00, 0x02, 'b', 0x00,      // IP texts
                               0x00, 0x00, 0x00, 0x03, 'c', 'd', 0x00, //
                               0x00, 0x00, 0x00, 0x02,                 // port count
                               0x00, 0x00, 0x01, 0xBB,                 // ports
                               0x00, 0x01, 0x02, 0x03,                 //
                           }));
  rows.push_back(requestRow("connect request, join with a credential", request(ConnectKind::eJoin),
                            {
                                0x00, 0x3B,                                      // length
                                0x01,                                            // marker
                                0x00, 0x0F,                                      // version
                                0x01,                                            // kind: join
                                0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48,  // session id
                                0x11, 0x12, 0x13, 0x14,                          // server id
                                0x21, 0x22, 0x23, 0x24,                          // participant id
                                0x05,                                            // endpoint kind
                                0x01,                                            // role
                                0x00, 0xC1, 0xC2,                                // credential: 0, then its bytes
                                0x02,                                            // flags: IP switch
                                0x31, 0x32, 0x33, 0x34,                          // channel author
                                0x51, 0x52, 0x53, 0x54,                          // channel number
                                0x00, 0x01,                                      // session token length
                                0xD1,                                            // session token
                                0x00, 0x10,                                      // nonce length
                                0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67,  // nonce
                                0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,  //
                                0x00, 0x00,                                      // extension length
                            }));
  rows.push_back(requestRow("connect request, resume without a credential", request(ConnectKind::eResume),
                            {
                                0x00, 0x2D,                                      // length
                                0x01,                                            // marker
                                0x00, 0x0F,                                      // version
                                0x03,                                            // kind: resume
                                0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48,  // session id
                                0x11, 0x12, 0x13, 0x14,                          // server id
                                0x21, 0x22, 0x23, 0x24,                          // participant id
                                0x05,                                            // endpoint kind
                                0x04,                                            // role
                                0x02,                                            // flags: IP switch
                                0x00, 0x10,                                      // nonce length
                                0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67,  // nonce
                                0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,  //
                                0x00, 0x00,                                      // extension length
                            }));
  rows.push_back(responseRow("connect response to a join", request(ConnectKind::eJoin), response(ConnectKind::eJoin),
                             {
                                 0x00, 0x2B,                                      // length
                                 0x01,                                            // marker
                                 0x00, 0x0F,                                      // version
                                 0x01,                                            // kind
                                 0x00, 0x00, 0x07, 0xD0,                          // result
                                 0x11, 0x12, 0x13, 0x14,                          // server id
                                 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,  // server value
                                 0x61, 0x62, 0x63, 0x64,                          // channel value
                                 0x71, 0x72, 0x73, 0x74,                          // spare value
                                 0x21, 0x22, 0x23, 0x24,                          // assigned participant id
                                 0x00, 0x01,                                      // session token length
                                 0xD1,                                            // session token
                                 0x00, 0x02,                                      // server connection token length
                                 0xE1, 0xE2,                                      // server connection token
                                 0x00, 0x00,                                      // extension length
                             }));
  rows.push_back(responseRow("connect response to a resume", request(ConnectKind::eResume),
                             response(ConnectKind::eResume),
                             {
                                 0x00, 0x14,              // length
                                 0x01,                    // marker
                                 0x00, 0x0F,              // version
                                 0x03,                    // kind
                                 0x00, 0x00, 0x07, 0xD0,  // result
                                 0x11, 0x12, 0x13, 0x14,  // server id
                                 0x00, 0x02,              // server connection token length
                                 0xE1, 0xE2,              // server connection token
                                 0x00, 0x00,              // extension length
                             }));
  return rows;
}

TEST(SessionWireGoldenBytes, SessionRecordsAndTheConnectExchangeWriteAndReadExactlyTheirLayout) {
  for (const Row& row : rows())
    sessiontest::expectGoldenRow(row.name, row.bytes, sessiontest::writtenBy(row.write), row.fields, row.read);
}

}  // namespace
}  // namespace comm::session::mcast::golden
