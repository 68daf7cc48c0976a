/*
 * Pins the byte layout of RPC request and response records and the way they fail on bad input. The
 * helpers turn a record into bytes and back through the memory writer and reader, so that a test
 * can compare whole byte vectors. Records are checked against literal bytes, against their own
 * output and against bytes produced by Python. Further tests cut records short, give lengths
 * larger than the input, and pass null records or parameters that cannot be encoded.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "comm/rpc/RpcCallRecords.h"
#include "testsupport/TvqShell.h"

namespace {

using namespace comm::rpc;

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const ZTMemBlock& block) { return Bytes(block.data(), block.data() + block.size()); }

std::shared_ptr<ZTMemBlock> blockOf(const Bytes& bytes) {
  return std::make_shared<ZTMemBlock>(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

template <class Record>
Bytes written(const Record& record) {
  auto block = std::make_shared<ZTMemBlock>();
  ZTMemWriter writer(block);
  ZTResult result;
  // Requests and responses name their write methods differently, and the compile-time branch keeps
  // the method that a type lacks from being compiled. A plain if would not build.
  if constexpr (std::is_same_v<Record, RpcCallRequest>)
    result = record.writeRequest(writer);
  else
    result = record.writeResponse(writer);
  // ASSERT macros return without a value and so cannot be used in a function that returns bytes; a
  // failed write is recorded and the bytes so far are returned.
  EXPECT_EQ(result.getCode(), ZTError::eNoError);
  return bytesOf(*block);
}

// Reads from a block of exactly the record's size, so a read past it is a sanitizer finding.
template <class Record>
ZTResultCode readBack(const Bytes& bytes, Record& record) {
  auto block = blockOf(bytes);
  ZTMemReader reader{std::shared_ptr<const ZTMemBlock>(block)};
  if constexpr (std::is_same_v<Record, RpcCallRequest>)
    return record.readRequest(reader).getCode();
  else
    return record.readResponse(reader).getCode();
}

ZTContainer sampleParams() {
  ZTContainer c;
  c.setInt32(u"answer", 42);
  // The accented letter takes two bytes in UTF-8 and the markup characters need escaping in the
  // XML body, so a round trip covers both conversions.
  c.setString(u"who", ZTString(u"caf\u00e9 <&>"));
  return c;
}

TEST(RpcCallRequest, WithoutBodyOrBinaryItIsTheStringsTimeoutFlagsAndFourZeros) {
  const RpcCallRequest request(u"svc", u"p", std::shared_ptr<ZTMemBlock>(), nullptr, 30, 1, 0);
  // Strings are a big-endian byte count that includes the terminating zero, then the bytes: 4 for
  // "svc", 2 for "p". Next come the timeout 30 in four bytes, the two flags and a body length of
  // 0. A missing binary part adds nothing, which makes 24 bytes.
  const Bytes expected = {0, 0, 0, 4, 's', 'v', 'c', 0, 0, 0, 0, 2, 'p', 0, 0, 0, 0, 30, 1, 0, 0, 0, 0, 0};
  EXPECT_EQ(written(request), expected);
  RpcCallRequest back;
  ASSERT_EQ(readBack(expected, back), ZTError::eNoError);
  EXPECT_EQ(back.service(), u"svc");
  EXPECT_EQ(back.procedure(), u"p");
  EXPECT_EQ(back.timeout(), 30);
  EXPECT_EQ(back.flag1(), 1);
  EXPECT_EQ(back.flag2(), 0);
  EXPECT_FALSE(back.body());
  EXPECT_FALSE(back.binary());
  ZTContainer params;
  // A request without a body is a format error here, not an empty set of parameters.
  EXPECT_EQ(back.getParams(params).getCode(), ZTError::eBadFormat);
}

TEST(RpcCallRequest, ParametersAndBinaryRoundTrip) {
  // The zeros at both ends and in no special position for the reader show that the binary part is
  // taken by size and not ended by a zero byte.
  const Bytes binary = {0, 1, 2, 0xFF, 0};
  const RpcCallRequest request(u"Gateway", u"join", sampleParams(), blockOf(binary), -1, 1, 0);
  ASSERT_TRUE(request.body());
  // The body is the container's ZTXML text with its terminating zero.
  EXPECT_EQ(request.body()->data()[request.body()->size() - 1], 0);
  EXPECT_EQ(std::memcmp(request.body()->data(), "<struct>", 8), 0);
  const Bytes bytes = written(request);
  std::shared_ptr<RpcCallRequest> back;
  auto block = blockOf(bytes);
  ZTMemReader reader{std::shared_ptr<const ZTMemBlock>(block)};
  ASSERT_EQ(readRequest(back, reader).getCode(), ZTError::eNoError);
  ASSERT_TRUE(back && back->binary());
  EXPECT_EQ(bytesOf(*back->binary()), binary);
  EXPECT_EQ(back->timeout(), -1);
  ZTContainer params;
  ASSERT_EQ(back->getParams(params).getCode(), ZTError::eNoError);
  EXPECT_EQ(params.compare(sampleParams()), 0);
  // Writing the record that was read must give identical bytes, which catches a field that is read
  // but altered or lost.
  EXPECT_EQ(written(*back), bytes);
}

TEST(RpcCallResponse, ABinaryPartReadsBackWithExactlyItsBytes) {
  for (uint32_t n : {1u, 7u, 4096u}) {
    Bytes binary(n);
    // The values wrap at 256, for example 37 * 7 = 259 is stored as 3. Neighbouring bytes differ,
    // so a shifted or repeated byte shows up in the comparison.
    for (uint32_t i = 0; i < n; ++i) binary[i] = static_cast<uint8_t>(i * 7);
    const RpcCallResponse response =
        RpcCallResponse::fromResult(ZTResult(ZTError::eNotFound, u"no such peer"), nullptr, blockOf(binary));
    RpcCallResponse back;
    ASSERT_EQ(readBack(written(response), back), ZTError::eNoError);
    ASSERT_TRUE(back.binary());
    EXPECT_EQ(bytesOf(*back.binary()), binary);
    EXPECT_FALSE(back.body());
    // The two codes have separate roles: errorStatus says that the called side answered with an
    // error of its own, and result holds that error and its message.
    EXPECT_EQ(back.errorStatus().getCode(), ZTCommRpcError::eDomain);
    EXPECT_EQ(back.result().getCode(), ZTError::eNotFound);
    EXPECT_EQ(std::u16string(back.result().getMessage()), u"no such peer");
  }
}

TEST(RpcCallResponse, PayloadPrefersTheBinaryPart) {
  const Bytes binary = {9, 9};
  ZTMemBlock payload;
  // With both parts present the payload is the binary one; the body is used only when there is no
  // binary part, and it is then returned with its terminating zero.
  const auto both = RpcCallResponse::fromResult(ZTResult(ZTError::eNoError), sampleParams(), blockOf(binary));
  ASSERT_EQ(both.getPayload(payload).getCode(), ZTError::eNoError);
  EXPECT_EQ(bytesOf(payload), binary);
  const auto bodyOnly = RpcCallResponse::fromResult(ZTResult(ZTError::eNoError), sampleParams(), nullptr);
  ASSERT_EQ(bodyOnly.getPayload(payload).getCode(), ZTError::eNoError);
  EXPECT_EQ(bytesOf(payload), bytesOf(*bodyOnly.body()));
  ZTContainer params;
  ASSERT_EQ(bodyOnly.getResultParams(params).getCode(), ZTError::eNoError);
  EXPECT_EQ(params.compare(sampleParams()), 0);
  const auto error = RpcCallResponse::fromError(ZTResult(ZTError::eTimeout));
  EXPECT_EQ(error.getPayload(payload).getCode(), ZTError::eBadFormat);
  // An error made by fromError sits in errorStatus while result stays at eNoError, so a caller
  // that looks at result alone would take a timeout for a success.
  EXPECT_EQ(error.result().getCode(), ZTError::eNoError);
  RpcCallResponse back;
  ASSERT_EQ(readBack(written(error), back), ZTError::eNoError);
  EXPECT_EQ(back.errorStatus().getCode(), ZTError::eTimeout);
  EXPECT_FALSE(back.body() || back.binary());
}

TEST(RpcCallRecords, TruncatedRecordsAreRefusedAndLeaveTheRecordAlone) {
  const RpcCallRequest request(u"svc", u"proc", sampleParams(), nullptr, 5, 1, 0);
  // The request has no binary part, so its last byte belongs to the body and every shorter prefix
  // must fail. With a binary part, a cut inside it would read as a valid record with fewer bytes.
  const Bytes bytes = written(request);
  // Every cut before the end of the body part; after it the cut only shortens the binary part.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    // The timeout of 77 differs from the 5 in the bytes, so a reader that stored fields before
    // finding the end would be noticed.
    RpcCallRequest back(u"kept", u"kept", std::shared_ptr<ZTMemBlock>(), nullptr, 77, 0, 0);
    EXPECT_EQ(readBack(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)), back), ZTError::eEnd)
        << "cut at " << cut;
    EXPECT_EQ(back.timeout(), 77) << "a failed read changed the record";
  }
  const RpcCallResponse response = RpcCallResponse::fromResult(ZTResult(ZTError::eNoError), sampleParams(), nullptr);
  const Bytes responseBytes = written(response);
  for (size_t cut = 0; cut < responseBytes.size(); ++cut) {
    RpcCallResponse back;
    EXPECT_EQ(readBack(Bytes(responseBytes.begin(), responseBytes.begin() + static_cast<std::ptrdiff_t>(cut)), back),
              ZTError::eEnd)
        << "cut at " << cut;
  }
}

TEST(RpcCallRecords, LengthsReachingPastTheInputAreRefused) {
  struct Case {
    Bytes bytes;
    const char* what;
  };
  // The first case claims 0xFFFFFFF0 bytes with one left. The second has a valid empty service
  // name, then a procedure count of 0x80000000, which would be negative as a signed number. A
  // count must be compared with what remains before anything is read or allocated.
  const Case cases[] = {
      {{0xFF, 0xFF, 0xFF, 0xF0, 's'}, "service count"},
      {{0, 0, 0, 1, 0, 0x80, 0, 0, 0, 0}, "procedure count"},
      {{0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3}, "body length"},
      {{0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 1, 2, 3}, "body length by a little"},
  };
  for (const Case& c : cases) {
    RpcCallRequest back;
    EXPECT_EQ(readBack(c.bytes, back), ZTError::eEnd) << c.what;
  }
  RpcCallResponse response;
  // The bytes 0, 0, 7, 0xD0 are the code 2000; the message count 0x7FFFFFFF that follows has no
  // bytes behind it.
  EXPECT_EQ(readBack(Bytes{0, 0, 7, 0xD0, 0x7F, 0xFF, 0xFF, 0xFF}, response), ZTError::eEnd) << "result message";
}

// Python's struct module writes the records independently; ours must read them and write the same
// bytes back.
TEST(RpcCallRecords, RecordsWrittenByPythonReadAndWriteBackTheSame) {
  // The raw literal passes the backslash escapes on to Python, which turns them into the zero byte
  // and the accented letter. Both records end in bytes without a length in front, the binary part.
  const std::string script = R"(
import struct, sys
def s(t):
    b = t.encode("utf-8") + b"\0"
    return struct.pack(">I", len(b)) + b
def r(code, msg):
    return struct.pack(">i", code) + s(msg)
body = "<struct><member><name>n</name><value><int>7</int></value></member></struct>".encode() + b"\0"
req = s("Gateway") + s("caf\u00e9") + struct.pack(">iBB", 45, 1, 0)
req += struct.pack(">I", len(body)) + body + bytes([1, 2, 3])
resp = r(8000, "") + r(2008, "gone") + struct.pack(">I", 0) + bytes([0xff] * 5)
print(req.hex()); print(resp.hex())
)";
  std::string out;
  // Python is looked for first, so a machine without it skips the test, while a script that fails
  // on a machine with it is a real failure.
  if (!tvqtest::shellRun("python3 -c pass")) GTEST_SKIP() << "python3 is not installed";
  ASSERT_TRUE(tvqtest::python(script, {}, out)) << "the python script failed";
  auto unhex = [](const std::string& hex) {
    Bytes b;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
      b.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return b;
  };
  const size_t newline = out.find('\n');
  ASSERT_NE(newline, std::string::npos);
  const Bytes requestBytes = unhex(out.substr(0, newline));
  // print ends both lines with a newline, so the response is the text between the first newline
  // and the second.
  const Bytes responseBytes = unhex(out.substr(newline + 1, out.find('\n', newline + 1) - newline - 1));

  RpcCallRequest request;
  ASSERT_EQ(readBack(requestBytes, request), ZTError::eNoError);
  EXPECT_EQ(request.service(), u"Gateway");
  EXPECT_EQ(request.procedure(), u"caf\u00e9");
  EXPECT_EQ(request.timeout(), 45);
  ASSERT_TRUE(request.binary());
  EXPECT_EQ(bytesOf(*request.binary()), (Bytes{1, 2, 3}));
  ZTContainer params;
  ASSERT_EQ(request.getParams(params).getCode(), ZTError::eNoError);
  int32_t n = 0;
  EXPECT_EQ(params.getInt32(u"n", n).getCode(), ZTError::eNoError);
  EXPECT_EQ(n, 7);
  EXPECT_EQ(written(request), requestBytes);

  RpcCallResponse response;
  ASSERT_EQ(readBack(responseBytes, response), ZTError::eNoError);
  EXPECT_EQ(response.errorStatus().getCode(), ZTCommRpcError::eDomain);
  EXPECT_EQ(response.result().getCode(), ZTError::eNotFound);
  EXPECT_FALSE(response.body());
  EXPECT_EQ(written(response), responseBytes);
}

TEST(RpcCallRequest, AContainerThatCannotBeWrittenLeavesAnEmptyBody) {
  ZTContainer unwritable;
  // The container accepts the name, and the failure comes only when it is encoded, because "<"
  // cannot stand in an XML name.
  ASSERT_EQ(unwritable.setInt32(u"a<b", 1).getCode(), ZTError::eNoError);
  ZTMemBlock body;
  EXPECT_TRUE(encodeBody(unwritable, body).isError());
  // A constructor has no result to return, so the failed encoding shows only as a body that is
  // present but has size 0. Code that needs the reason must call encodeBody itself.
  const RpcCallRequest request(u"svc", u"p", unwritable, nullptr, 1, 1, 0);
  ASSERT_TRUE(request.body()) << "the request should still carry a body block";
  EXPECT_EQ(request.body()->size(), 0u);
}

TEST(RpcCallRecords, FreeHelpersRefuseNullRecords) {
  auto block = std::make_shared<ZTMemBlock>();
  ZTMemWriter writer(block);
  EXPECT_EQ(writeRequest(nullptr, writer).getCode(), ZTError::eNullPointer);
  EXPECT_EQ(writeResponse(nullptr, writer).getCode(), ZTError::eNullPointer);
  // The null check comes before any output, so the writer's block is still empty after both
  // refusals.
  EXPECT_EQ(block->size(), 0u);
}

}  // namespace
