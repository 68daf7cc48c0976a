#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/inet/CWolUtil.h"
#include "net/tests/socket/SocketTestSupport.h"
#include "pal/net/PalSocket.h"
#include "runtime/tests/TestSupport.h"

namespace {

using comm::dodiv::CWolUtil;
using dodivtest::loopback;

std::vector<uint8_t> magicPacket(const std::vector<uint8_t>& mac) {
  std::vector<uint8_t> packet(6, 0xFF);
  for (int i = 0; i < 16; ++i) packet.insert(packet.end(), mac.begin(), mac.end());
  return packet;
}

std::vector<uint8_t> bytesOf(const ZTMemBlock& block) { return {block.data(), block.data() + block.size()}; }

// A UDP socket on 127.0.0.1 that the packets are sent to.
class WolReceiverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    socket_ = pal::net::bindUdp(loopback(), 0);
    ASSERT_NE(socket_, pal::net::kInvalidSocket);
    uint32_t address = 0;
    ASSERT_TRUE(pal::net::localName(socket_, address, port_));
  }
  void TearDown() override { pal::net::closeSocket(socket_); }

  // The datagrams that arrive within the wait (empty when none does).
  std::vector<std::vector<uint8_t>> receiveAll(int32_t waitMs) {
    std::vector<std::vector<uint8_t>> got;
    pal::net::PollEntry entry{socket_, pal::net::kReadable, 0};
    while (pal::net::poll(&entry, 1, waitMs) == 1) {
      std::vector<uint8_t> buffer(2048);
      const int64_t n = pal::net::receive(socket_, buffer.data(), buffer.size());
      if (n < 0) break;
      buffer.resize(static_cast<size_t>(n));
      got.push_back(buffer);
      waitMs = 200;
    }
    return got;
  }

  int32_t socket_ = pal::net::kInvalidSocket;
  uint16_t port_ = 0;
};

TEST(CWolUtilPacket, SixSyncBytesThenTheMacSixteenTimes) {
  ZTMemBlock block;
  ASSERT_EQ(CWolUtil::createMagicPacket_(ZTString(u"001122AABBCC"), block).getCode(), ZTError::eNoError);
  ASSERT_EQ(block.size(), 102u);
  EXPECT_EQ(bytesOf(block), magicPacket({0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC}));
}

TEST(CWolUtilPacket, MacTextsAreReadOrRefusedClearly) {
  struct Case {
    const char16_t* mac;
    ZTResultCode code;
  };
  const Case cases[] = {
      {u"001122aabbcc", ZTError::eNoError},        {u"00:11:22:AA:BB:CC", ZTError::eNoError},
      {u"00-11-22-aa-bb-cc", ZTError::eNoError},   {u"001122AABBCCDDEE", ZTError::eNoError},
      {u"", ZTError::ePreconditionFailed},         {u"001122AABB", ZTError::eBadParameter},
      {u"0011223344GG", ZTError::eBadParameter},   {u" 001122AABBCC", ZTError::eBadParameter},
      {u"0:011:22AABBCC", ZTError::eBadParameter}, {u"00112\u0661AABBCC", ZTError::eBadParameter},
  };
  for (const Case& c : cases) {
    ZTMemBlock block;
    const ZTResult r = CWolUtil::createMagicPacket_(ZTString(c.mac), block);
    EXPECT_EQ(r.getCode(), c.code) << zttest::narrow(c.mac);
    if (c.code == ZTError::eNoError) {
      EXPECT_EQ(bytesOf(block), magicPacket({0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC})) << zttest::narrow(c.mac);
    } else if (c.code == ZTError::eBadParameter) {
      EXPECT_NE(zttest::narrow(r.getMessage()).find("is not a MAC address"), std::string::npos);
    }
  }
}

TEST(CWolUtilPacket, TheDefaultDestinationIsTheBroadcastAddressOnPort40000) {
  const CWolUtil wol;
  EXPECT_EQ(wol.address(), 0xFFFFFFFFu);
  EXPECT_EQ(wol.port(), 40000);
}

TEST_F(WolReceiverTest, TheMagicPacketArrivesAsOneDatagram) {
  CWolUtil wol(loopback(), port_);
  ASSERT_EQ(wol.wakeupRemoteHost_(ZTString(u"0A1B2C3D4E5F")).getCode(), ZTError::eNoError);
  const auto got = receiveAll(5000);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], magicPacket({0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}));
}

TEST_F(WolReceiverTest, BadMacsAreSkippedAndTheListStillSucceeds) {
  CWolUtil wol(loopback(), port_);
  EXPECT_EQ(wol.wakeupRemoteHost_(ZTString()).getCode(), ZTError::ePreconditionFailed);
  const ZTResult r = wol.wakeup({ZTString(), ZTString(u"nonsense"), ZTString(u"001122AABBCC"), ZTString(u"FFEEDDCCBBAA")});
  EXPECT_EQ(r.getCode(), ZTError::eNoError);
  const auto got = receiveAll(5000);
  ASSERT_EQ(got.size(), 2u) << "one datagram for each readable MAC, in order";
  EXPECT_EQ(got[0], magicPacket({0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC}));
  EXPECT_EQ(got[1], magicPacket({0xFF, 0xEE, 0xDD, 0xCC, 0xBB, 0xAA}));
}

TEST(CWolUtilSend, AnUnreachableDestinationIsReported) {
  CWolUtil wol(0, 40000);
  ZTMemBlock block;
  ASSERT_FALSE(CWolUtil::createMagicPacket_(ZTString(u"001122AABBCC"), block).isError());
  const ZTResult r = wol.sendMagicPacket_(block);
  EXPECT_TRUE(r.isError()) << "the address 0.0.0.0 is refused";
  EXPECT_NE(zttest::narrow(r.getMessage()).find("Error returned at"), std::string::npos);
}

}  // namespace
