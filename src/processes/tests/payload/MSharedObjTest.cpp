// The shared object record and its packet, read back by Python's zlib as another participant
// would.
#include "processes/payload/MSharedObj.h"

#include <gtest/gtest.h>

#include "runtime/tests/TestSupport.h"
#include "processes/tests/payload/SharedObjPacketScript.h"
#include "testsupport/TvqShell.h"
#include "testsupport/TvqTempFolder.h"

namespace {

using sharedobjtest::kReadPacket;
using zttest::narrow;

MSharedSpace* const kSpace = reinterpret_cast<MSharedSpace*>(0x1000);

TEST(MSharedObj, ANewRecordIsEmptyAndACopyKeepsEveryMember) {
  MSharedObjState record(u"WriteChannels", 7, kSpace);
  EXPECT_EQ(record.memberCount(), 0u);
  EXPECT_EQ(record.timestamp, 0);
  EXPECT_EQ(record.filingValue, 0u);
  EXPECT_EQ(record.objectNumber, 0u);
  record.setInt32(u"width", 1280);
  record.timestamp = 123456789012LL;
  record.filingValue = 4;
  record.objectNumber = 9;
  MSharedObjState copy(record);
  record.setInt32(u"width", 640);
  EXPECT_EQ(copy.owner, 7);
  EXPECT_EQ(copy.space, kSpace);
  EXPECT_EQ(copy.name, ZTString(u"WriteChannels"));
  EXPECT_EQ(copy.timestamp, 123456789012LL);
  EXPECT_EQ(copy.filingValue, 4u);
  EXPECT_EQ(copy.objectNumber, 9u);
  int32_t width = 0;
  ASSERT_FALSE(copy.getInt32(u"width", width).isError());
  EXPECT_EQ(width, 1280) << "the copy holds its own members";
  EXPECT_EQ(copy.setName(u"").getCode(), ZTError::eNoError);
  EXPECT_TRUE(copy.name.empty());
}

TEST(MSharedObj, PythonsZlibReadsThePacketAndTheRecordComesBackFromIt) {
  MSharedObjState record(u"Settings €", 3, kSpace);
  record.setString(u"greeting", u"grüße");
  record.setInt32(u"depth", 24);
  record.timestamp = -5;
  ZTMemBlock packet;
  ASSERT_FALSE(record.writePacket(packet).isError());
  EXPECT_EQ(record.isMember(u"_name"), ZTStatus::eNo) << "the transfer members are not left in the record";

  tvqtest::TempFolder folder;
  folder.write("packet.bin", std::vector<uint8_t>(packet.data(), packet.data() + packet.size()));
  std::string out;
  ASSERT_TRUE(tvqtest::python(kReadPacket, {folder.file("packet.bin")}, out)) << "python3 is needed";
  EXPECT_EQ(out.substr(0, out.find('\n')), "True True True");
  EXPECT_NE(out.find("gr\xC3\xBC\xC3\x9F" "e"), std::string::npos) << out;
  EXPECT_NE(out.find("Settings \xE2\x82\xAC"), std::string::npos) << "the name travels in the text: " << out;

  MSharedObjState received(u"", 8, kSpace);
  ASSERT_FALSE(received.readPacket(packet.data(), packet.size()).isError());
  EXPECT_EQ(received.name, ZTString(u"Settings €"));
  EXPECT_EQ(received.timestamp, -5);
  EXPECT_EQ(received.owner, 8) << "the owner is the sender's, not part of the packet";
  ZTString greeting;
  ASSERT_FALSE(received.getString(u"greeting", greeting).isError());
  EXPECT_EQ(greeting, ZTString(u"grüße"));
  EXPECT_EQ(received.memberCount(), 2u) << "_name and _timestamp were taken out";
}

TEST(MSharedObj, PacketsThatLieAboutTheirSizesAreRefused) {
  MSharedObjState record(u"x", 1, kSpace);
  ZTMemBlock packet;
  ASSERT_FALSE(record.writePacket(packet).isError());
  std::vector<uint8_t> bytes(packet.data(), packet.data() + packet.size());
  const auto withHeader = [&](uint32_t n, uint32_t m) {
    std::vector<uint8_t> b = bytes;
    for (int i = 0; i < 4; ++i) {
      b[static_cast<size_t>(i)] = static_cast<uint8_t>(n >> (24 - 8 * i));
      b[static_cast<size_t>(4 + i)] = static_cast<uint8_t>(m >> (24 - 8 * i));
    }
    return b;
  };
  const uint32_t n = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
  const uint32_t m = static_cast<uint32_t>(bytes.size() - 8);
  const std::vector<std::vector<uint8_t>> bad = {
      withHeader(0xFFFFFFFFu, m),  // more than any packet may announce
      withHeader(n, m + 1),        // more compressed bytes than arrived
      withHeader(n + 1, m),        // the stream inflates to fewer bytes than announced
      withHeader(n - 1, m),        // ... or to more
      withHeader(0, m),
      std::vector<uint8_t>(bytes.begin(), bytes.begin() + 5),
  };
  for (size_t i = 0; i < bad.size(); ++i) {
    MSharedObjState received(u"", 2, kSpace);
    EXPECT_EQ(received.readPacket(bad[i].data(), static_cast<uint32_t>(bad[i].size())).getCode(), ZTError::eBadFormat)
        << "case " << i;
  }
}

}  // namespace
