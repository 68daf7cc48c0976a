// Security messages: the routing members, the type names, the trace line and the packet form.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "e2esec/messages/SecurityMessage.h"

namespace e2esec {
namespace {

// Checks SecurityMessage mostly by sending messages through their payload form and comparing what
// comes back, as a whole and member by member. throughPayload is that round trip; narrow turns
// UTF-16 text into a plain string so that it can be compared with literals, and keeps only the low
// byte of each unit, so it suits ASCII alone. Other tests read absent members, unknown types and
// damaged payloads, starting the outputs from known values to show what a failed call leaves
// behind.
std::string narrow(const ZTString& s) {
  std::string out;
  for (const char16_t* p = s.c_str(); *p; ++p) out += static_cast<char>(*p);
  return out;
}

// Uses EXPECT because gtest's ASSERT macros need a function returning void. A failure is thus
// recorded and the caller still gets a message, which its own comparisons then judge.
SecurityMessage throughPayload(const SecurityMessage& m) {
  std::shared_ptr<ZTMemBlock> payload;
  EXPECT_FALSE(m.toPayload(payload).isError());
  SecurityMessage back;
  EXPECT_FALSE(SecurityMessage::fromPayload(payload, back).isError());
  return back;
}

TEST(SecurityMessage, EveryTypeTravelsInTheStreamFormAndReadsBack) {
  // Relies on the type values being contiguous; a type added after ePleaseQuitSession needs a new
  // upper bound here.
  for (int32_t type = eSecMsgTypeNull; type <= ePleaseQuitSession; ++type) {
    SecurityMessage m;
    ASSERT_FALSE(m.setSecMsgType(type).isError());
    std::shared_ptr<ZTMemBlock> payload;
    ASSERT_FALSE(m.toPayload(payload).isError());
    ASSERT_TRUE(payload);
    // 4-byte big-endian count of the text and its zero byte, the bare XML text, the zero byte.
    ASSERT_GT(payload->size(), 5u);
    const uint8_t* b = payload->data();
    // Widening to 32 bits before the shift keeps the top byte out of the sign bit of an int. Bytes
    // 0, 0, 1, 2 give 258.
    const uint32_t count = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
    // The count leaves out its own four bytes: 30 characters of text make a count of 31 and a
    // payload of 35.
    EXPECT_EQ(count, payload->size() - 4);
    EXPECT_EQ(b[payload->size() - 1], 0);
    // Drops the four count bytes and the final zero. The size check above keeps this unsigned
    // subtraction from wrapping.
    const std::string text(reinterpret_cast<const char*>(b + 4), payload->size() - 5);
    EXPECT_NE(text.find("SecMsgType"), std::string::npos) << text;
    EXPECT_EQ(text.find("<?xml"), std::string::npos) << "bare text, no document wrapper";

    SecurityMessage back = throughPayload(m);
    EXPECT_EQ(back.compare(m), 0);
    // Starts at -1, which is no type, so a getter that reports success without writing is noticed.
    int32_t read = -1;
    ASSERT_FALSE(back.getSecMsgType(read).isError());
    EXPECT_EQ(read, type);
  }
}

TEST(SecurityMessage, FullMessageKeepsEveryMember) {
  SecurityMessage m;
  m.setSecMsgType(eReject);
  m.setAuthPktId(41);
  m.setInResponseToPktId(40);
  m.setRecipientPartId(7);
  m.setConnectionId(0x0abcdef);
  m.setConnectFlag();
  m.setBroadcastFlag();
  m.setAuthVol();
  m.setAddToAtdG();
  m.setRejectList({3, 9, 12});
  const SecurityMessage back = throughPayload(m);
  EXPECT_EQ(back.compare(m), 0);
  int32_t v = 0;
  EXPECT_FALSE(back.getConnectionId(v).isError());
  EXPECT_EQ(v, 0x0abcdef);
  std::vector<int32_t> rejected;
  EXPECT_FALSE(back.getRejectList(rejected).isError());
  EXPECT_EQ(rejected, (std::vector<int32_t>{3, 9, 12}));
  EXPECT_TRUE(back.getConnectFlag());
  EXPECT_TRUE(back.getAuthVol());
  EXPECT_TRUE(back.getAddToAtdG());
}

TEST(SecurityMessage, FlagsAndMissingMembers) {
  SecurityMessage m;
  EXPECT_FALSE(m.getConnectFlag());
  EXPECT_FALSE(m.getAuthVol()) << "a missing volunteer flag reads as false";
  EXPECT_FALSE(m.getAddToAtdG());
  int32_t id = 5;
  const ZTResult missing = m.getAuthPktId(id);
  EXPECT_TRUE(missing.isError());
  // The value set beforehand shows that a failed getter does not touch its argument.
  EXPECT_EQ(id, 5);
  EXPECT_TRUE(m.getInResponseToPktId(id).isError());

  // The connect flag is a presence test; the other two read their value.
  m.setBool(u"ConnectFlag", false);
  m.setBool(u"AuthVol", false);
  EXPECT_TRUE(m.getConnectFlag());
  EXPECT_FALSE(m.getAuthVol());
  // Stores an integer under the same name: the flag counts as present only while its member can be
  // read as a boolean, whichever value that is.
  m.setInt32(u"ConnectFlag", 1);
  EXPECT_FALSE(m.getConnectFlag()) << "not readable as a boolean";
}

TEST(SecurityMessage, TypeNames) {
  // The position in the array is the type's number, so the order matters.
  const char* const names[] = {"eSecMsgTypeNull",      "eSrpBegin",        "eSrpContinue",       "eSaRequest",
                               "eSaReply",             "eAddToAuthGrpRequest", "eSrpVerifyFailed", "eAddToAuthGrpReply",
                               "eReject",              "ePleaseQuitSession"};
  for (int32_t type = 0; type <= 9; ++type) {
    ZTString name(u"before");
    SecurityMessage::getTypeName(type, name);
    EXPECT_EQ(narrow(name), names[type]);
  }
  // Just past the last type, far beyond it, and negative: the name passed in must stay unchanged.
  for (int32_t unknown : {10, 255, -1}) {
    ZTString name(u"before");
    SecurityMessage::getTypeName(unknown, name);
    EXPECT_EQ(narrow(name), "before");
  }
}

TEST(SecurityMessage, TraceLine) {
  SecurityMessage m;
  m.setRecipientPartId(5);
  m.setSecMsgType(eSrpContinue);
  m.setAuthPktId(7);
  m.setInResponseToPktId(6);
  // Argument 0 means sending and prints the message's own recipient, 5. Any other value, such as
  // the 9 below, is printed as the sender, and the recipient is left out.
  EXPECT_EQ(narrow(m.toTraceString(0)), "[Tx To PartId=<5>, Type=<2>, AuthPId=<7>, InResponseToPId=<6>]");
  EXPECT_EQ(narrow(m.toTraceString(9)), "[Rx From PartId=<9>, Type=<2>, AuthPId=<7>, InResponseToPId=<6>]");
  EXPECT_EQ(narrow(SecurityMessage().toTraceString(0)),
            "[Tx To PartId=<0>, Type=<0>, AuthPId=<0>, InResponseToPId=<0>]")
      << "unreadable members count as 0";
}

TEST(SecurityMessage, BadPayloadsAreRefused) {
  SecurityMessage out;
  out.setSecMsgType(eSrpBegin);
  EXPECT_TRUE(SecurityMessage::fromPayload(nullptr, out).isError());
  // The count promises 40 bytes but only two follow.
  const uint8_t shortCount[] = {0, 0, 0, 40, '<', 'a'};
  EXPECT_TRUE(SecurityMessage::fromPayload(std::make_shared<ZTMemBlock>(shortCount, 6), out).isError());
  // The largest 32-bit count with no text after it. Adding the 4 count bytes in 32 bits would wrap
  // to 3, which a payload of 4 bytes would seem to satisfy.
  const uint8_t noText[] = {0xff, 0xff, 0xff, 0xff};
  EXPECT_TRUE(SecurityMessage::fromPayload(std::make_shared<ZTMemBlock>(noText, 4), out).isError());
  int32_t type = 0;
  EXPECT_FALSE(out.getSecMsgType(type).isError()) << "a failed read leaves the target as it was";
  EXPECT_EQ(type, eSrpBegin);
}

}  // namespace
}  // namespace e2esec
