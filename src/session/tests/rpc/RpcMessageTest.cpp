/*
 * Checks the byte form of RPC requests and responses: a version byte, a four-byte header count, an
 * XML header, then the optional XML and binary body parts. Some tests write a message and read it
 * back through readRpcMessage; others build or alter the bytes by hand to reach the reader's
 * refusals. One compares a complete request byte for byte, which pins the member order and the
 * lengths. The mapping of error codes to classes is covered as well.
 */
#include "session/rpc/RpcMessage.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/containers/ZTXMLArchive.h"

namespace {

using namespace comm::session::rpc;

// Writes the message into memory and reads it back from the same block. The result holds the
// status of the last step that ran; if writing fails, reading is skipped and the returned pointer
// is null, so callers check the result before using it.
std::shared_ptr<RpcMessage> roundTrip(const RpcMessage& message, ZTResult& result) {
  ZTMemBlock bytes;
  ZTMemWriter writer(&bytes);
  result = message.serialize(writer);
  std::shared_ptr<RpcMessage> back;
  if (result.isError()) return back;
  ZTMemReader reader(&bytes);
  result = readRpcMessage(reader, back);
  return back;
}

// Wraps a header of the caller's choice in a valid frame with an empty body, so that a refusal on
// reading comes from the header's content and not from the framing.
ZTMemBlock headerBytes(ZTContainer& header, uint8_t version = 3) {
  ZTMemBlock bytes;
  ZTMemWriter writer(&bytes);
  writeRpcMessage(version, header, ZTMemBlock(), writer);
  return bytes;
}

TEST(RpcMessageTest, RequestAndResponseRoundTrip) {
  const uint8_t binary[] = {1, 2, 3};
  ZTMemBlock bin(binary, 3);
  RpcRequestMessage request(17, u"Broker", u"joinMeeting", 45, nullptr, &bin);
  request.header.sequence.useEPSequence = true;
  ZTResult result;
  auto back = roundTrip(request, result);
  ASSERT_EQ(result.getCode(), ZTError::eNoError);
  // The reader picks the class from the header. This check has to come before the static_cast
  // below, which does not verify the type itself.
  ASSERT_EQ(back->getType(), 1);
  const auto& read = static_cast<RpcRequestMessage&>(*back);
  EXPECT_EQ(read.header.service, u"Broker");
  EXPECT_EQ(read.getId(), 17);
  EXPECT_TRUE(read.header.sequence.useEPSequence) << "EPSequence is kept";
  ZTMemBlock part;
  ASSERT_EQ(back->getBinaryPart(part).getCode(), ZTError::eNoError);
  EXPECT_EQ(part, bin);

  ZTContainer body;
  body.setInt32(u"answer", 42);
  std::shared_ptr<RpcResponseMessage> response;
  // The response takes its sequence data from the request that was read back, which is how the
  // flag set above reaches it. The result 2000 given here shows up as 8000 in the header's
  // rpcError.
  ASSERT_EQ(RpcResponseMessage::fromContainer(read, ZTResult(2000), body, nullptr, response).getCode(),
            ZTError::eNoError);
  auto reply = roundTrip(*response, result);
  ASSERT_EQ(result.getCode(), ZTError::eNoError);
  ASSERT_EQ(reply->getType(), 2);
  EXPECT_TRUE(reply->getHeader().sequence.useEPSequence) << "a response to an EPSequence request keeps it";
  EXPECT_EQ(static_cast<RpcResponseMessage&>(*reply).header.rpcError.getCode(), 8000);
  ZTContainer xml;
  ASSERT_EQ(reply->getXmlBody(xml).getCode(), ZTError::eNoError);
  int32_t answer = 0;
  EXPECT_EQ(xml.getInt32(u"answer", answer).getCode(), ZTError::eNoError);
  EXPECT_EQ(answer, 42);
  // The response was made with a null binary part, and asking for it gives eBadFormat instead of
  // an empty block.
  EXPECT_EQ(reply->getBinaryPart(part).getCode(), ZTError::eBadFormat);
}

TEST(RpcMessageTest, BothOrNeitherIsRefused) {
  ZTContainer route;
  route.setInt32(u"messageId", 1);
  // Apart from carrying two routes, this header has a service, a procedure and an rpcError, so the
  // pair of routes is what gets it refused. The other header has no route and cannot be told to be
  // a request or a response.
  ZTContainer both;
  both.setString(u"service", u"s");
  both.setString(u"procedure", u"p");
  both.setContainer(u"requestRoute", route);
  both.setContainer(u"responseRoute", route);
  both.setResult(u"rpcError", ZTResult(8000));
  ZTContainer neither;
  neither.setString(u"contentType", u"xml");
  for (ZTContainer* header : {&both, &neither}) {
    ZTMemBlock bytes = headerBytes(*header);
    ZTMemReader reader(&bytes);
    std::shared_ptr<RpcMessage> out;
    EXPECT_EQ(readRpcMessage(reader, out).getCode(), ZTError::eVerifyFailed);
    EXPECT_EQ(out, nullptr);
  }
}

TEST(RpcMessageTest, VersionAndCountAreChecked) {
  ZTContainer header;
  ZTMemBlock bytes = headerBytes(header);
  // Byte 0 is the version. The block was written with 3, and changing just this byte to 4 makes
  // the version check the one that fails.
  bytes.data()[0] = 4;
  ZTMemReader reader(&bytes);
  std::shared_ptr<RpcMessage> out;
  EXPECT_EQ(readRpcMessage(reader, out).getCode(), ZTError::eBadProtocol);
  // Version 3 is followed by the big-endian count 0x7FFFFFFF, or 2147483647 bytes, with two bytes
  // behind it. The reader has to compare the count with what remains and end with eEnd.
  const uint8_t hostile[] = {3, 0x7F, 0xFF, 0xFF, 0xFF, '<', 'x'};
  ZTMemBlock big(hostile, sizeof hostile);
  ZTMemReader bigReader(&big);
  EXPECT_EQ(readRpcMessage(bigReader, out).getCode(), ZTError::eEnd) << "a count beyond the bytes present";
}

TEST(RpcMessageTest, ErrorClasses) {
  struct Case { int32_t code; int32_t cls; };
  // Codes from 8000 to 8899 are rounded down to their hundred, so 8123 gives 8100. Outside that
  // range the class is 8900, as for 2000; 8900 maps to itself.
  for (const Case& c : {Case{8000, 8000}, Case{8099, 8000}, Case{8123, 8100}, Case{8899, 8800}, Case{2000, 8900},
                        Case{8900, 8900}})
    EXPECT_EQ(rpcErrorClass(ZTResult(c.code)), c.cls) << c.code;
}

}  // namespace

namespace {
using namespace comm::session::rpc;

// The whole byte form of a composite request: version, the big-endian header count, the header
// document with its members in order, then the body's XML and binary parts.
TEST(RpcMessageTest, CompositeRequestGoldenBytes) {
  const uint8_t binary[] = {0xB1};
  ZTMemBlock bin(binary, 1);
  // The text has 17 characters, so a length of 18 takes in the literal's terminating zero. That
  // zero is part of the body, which is why xmlBodyLength is 18 below.
  ZTMemBlock xml(reinterpret_cast<const uint8_t*>("<struct></struct>"), 18);
  RpcRequestMessage request(-2, u"Files", u"list", 100, &xml, &bin);
  // This becomes the first byte on the wire, the \x01 that the expected string starts with.
  request.setRpcVersion(1);
  // The angle brackets in the router id must come out escaped as &lt; and &gt;. The credentials
  // value 9 is written as a long, while the sender id 4 is an int.
  request.header.sequence.route.hops.push_back(RpcHop{4, u"r<1>", 9});
  request.header.sequence.route.currentHop = 1;
  request.header.sequence.channel = 6;
  request.header.sequence.clientId = u"c";
  request.header.content.sourceIP = u"10.0.0.1";
  ZTMemBlock bytes;
  ZTMemWriter writer(&bytes);
  ASSERT_EQ(request.serialize(writer).getCode(), ZTError::eNoError);
  // Members are sorted by name in byte order within each struct, not by the order of assignment.
  // Capitals sort before small letters, so EPRpcClientId comes ahead of channel.
  const std::string header =
      "<?xml version=\"1.0\"?><ztxml><struct>"
      "<member><name>contentType</name><value><string>composite</string></value></member>"
      "<member><name>procedure</name><value><string>list</string></value></member>"
      "<member><name>requestRoute</name><value><struct>"
      "<member><name>EPRpcClientId</name><value><string>c</string></value></member>"
      "<member><name>channel</name><value><int>6</int></value></member>"
      "<member><name>currentHop</name><value><int>1</int></value></member>"
      "<member><name>hops</name><value><array><type>struct</type><data><value><struct>"
      "<member><name>credentials</name><value><long>9</long></value></member>"
      "<member><name>routerId</name><value><string>r&lt;1&gt;</string></value></member>"
      "<member><name>senderId</name><value><int>4</int></value></member>"
      "</struct></value></data></array></value></member>"
      "<member><name>messageId</name><value><int>-2</int></value></member>"
      "<member><name>timeout</name><value><int>100</int></value></member>"
      "</struct></value></member>"
      "<member><name>service</name><value><string>Files</string></value></member>"
      "<member><name>sourceIP</name><value><string>10.0.0.1</string></value></member>"
      "<member><name>xmlBodyLength</name><value><int>18</int></value></member>"
      "</struct></ztxml>";
  std::string expected{'\x01'};
  // Writes the header length as four bytes, highest first: the shifts are 24, 16, 8 and 0.
  for (int shift = 24; shift >= 0; shift -= 8) expected += static_cast<char>((header.size() >> shift) & 0xFF);
  expected += header;
  // The explicit length is needed because a string built from the bare literal would end at the
  // embedded zero. It covers 18 bytes of XML body and one binary byte.
  expected += std::string("<struct></struct>\0\xB1", 19);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), expected);
}

// A peer that counts a terminating zero after the header text is read the same way.
TEST(RpcMessageTest, AHeaderWithATrailingZeroIsRead) {
  RpcRequestMessage request(7, u"Files", u"list", 100, nullptr, nullptr);
  ZTMemBlock bytes;
  ZTMemWriter writer(&bytes);
  ASSERT_EQ(request.serialize(writer).getCode(), ZTError::eNoError);
  std::string wire(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  uint32_t count = 0;
  // Bytes 1 to 4 hold the count, highest first. The cast to uint8_t keeps a byte of 0x80 or more
  // from being sign-extended and spoiling the sum.
  for (int i = 1; i <= 4; ++i) count = count << 8 | static_cast<uint8_t>(wire[static_cast<size_t>(i)]);
  // The header text starts at offset 5, after the version and the count, so 5 + count is the
  // position just behind its last character.
  wire.insert(5 + count, 1, '\0');
  ++count;
  // Stores the raised count again from the lowest byte at index 4 up to index 1. The loop shifts
  // count down as it goes, so the variable no longer holds the length afterwards.
  for (int i = 4; i >= 1; --i, count >>= 8) wire[static_cast<size_t>(i)] = static_cast<char>(count & 0xFF);
  ZTMemBlock withZero(reinterpret_cast<const uint8_t*>(wire.data()), static_cast<uint32_t>(wire.size()));
  ZTMemReader reader(&withZero);
  std::shared_ptr<RpcMessage> back;
  ASSERT_EQ(readRpcMessage(reader, back).getCode(), ZTError::eNoError);
  auto* read = dynamic_cast<RpcRequestMessage*>(back.get());
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->header.service, ZTString(u"Files"));
  EXPECT_EQ(read->getId(), 7);
}

}  // namespace
