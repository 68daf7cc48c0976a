#include "diagnostics/channels/DiagnosticsChannels.h"

#include <gtest/gtest.h>

#include "diagnostics/channels/Compressor.h"
#include "diagnostics/tests/channels/FakeChannels.h"
#include "processes/payload/ZttlHelpers.h"
#include "screenshare/tests/channels/FakeChannelSession.h"
#include "testsupport/TvqSysRoot.h"

namespace {

struct Requests : IDiagnosticsRequestReceiver {
  std::vector<ZTContainer> received;
  ZTResult requestReceived(const ZTContainer& request) override {
    received.push_back(request);
    return ZTError::eUnexpected;  // the channel answers 2000 whatever the receiver says
  }
};

struct Reports : IDiagnosticsReportReceiver {
  std::vector<ZTMemBlock> received;
  ZTResult reportReceived(const std::shared_ptr<ZTMemBlock>& block) override {
    received.push_back(*block);
    return ZTError::eNoError;
  }
};

ZTMemBlock valueOf(const ZTContainer& content) {
  ZTMemBlock block;
  content.getMemBlock(kZttlValueMember, block);
  return block;
}

PacketData packetWith(const ZTContainer& content) {
  PacketData packet;
  packet.setContainer(u"Content", content);
  return packet;
}

class DiagnosticsChannelsTest : public ::testing::Test {
 protected:
  tvqtest::SysRoot root;
  channeltest::FakeNet net;
  std::shared_ptr<channeltest::FakeSession> session = std::make_shared<channeltest::FakeSession>(net, 1);
  std::shared_ptr<FakeChannelsManager> manager = std::make_shared<FakeChannelsManager>();
  Requests requests;
  Reports reports;
};

TEST_F(DiagnosticsChannelsTest, SetUpNeedsItsParts) {
  CDiagnosticsServerChannel server;
  EXPECT_EQ(server.setUp(nullptr, manager, &requests, 1).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(server.setUp(session, nullptr, &requests, 1).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(server.setUp(session, manager, nullptr, 1).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(server.publishQueryResult(std::make_shared<ZTMemBlock>("x", 1)).getCode(), ZTError::ePreconditionFailed);
  CDiagnosticsClientChannel client;
  EXPECT_EQ(client.send(ZTContainer()).getCode(), ZTError::eVerifyFailed);
  EXPECT_EQ(client.setCustomerId(3).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(client.setUp(session, manager, 3, nullptr).getCode(), ZTError::ePreconditionFailed);
}

TEST_F(DiagnosticsChannelsTest, ServerPublishesCompressedAndKeepsTheHistory) {
  CDiagnosticsServerChannel server;
  ASSERT_FALSE(server.setUp(session, manager, &requests, 99).isError());
  EXPECT_EQ(manager->lastGroups, (std::set<int32_t>{2}));
  auto writer = manager->writers.at(30);
  EXPECT_EQ(writer->budget(), 2097152u);
  EXPECT_TRUE(writer->sent.empty());
  const auto report = std::make_shared<ZTMemBlock>("report one", 10);
  ASSERT_FALSE(server.publishQueryResult(report).isError());
  EXPECT_EQ(*report, ZTMemBlock("report one", 10));
  ASSERT_EQ(writer->sent.size(), 1u);
  auto sent = std::make_shared<ZTMemBlock>(valueOf(writer->sent[0]));
  ASSERT_FALSE(Compressor::uncompress(sent).isError());
  EXPECT_EQ(*sent, *report);
  ASSERT_FALSE(server.publishQueryResult(std::make_shared<ZTMemBlock>("report two", 10)).isError());

  // A send that fails keeps the history as it was.
  writer->failWith = ZTError::eDiskFull;
  EXPECT_EQ(server.publishQueryResult(std::make_shared<ZTMemBlock>("lost", 4)).getCode(), ZTError::eDiskFull);

  // A second channel of the same session publishes both again, uncompressed, in order.
  auto other = std::make_shared<FakeChannelsManager>();
  {
    CDiagnosticsServerChannel again;
    ASSERT_FALSE(again.setUp(session, other, &requests, 99).isError());
    const auto& replayed = other->writers.at(30)->sent;
    ASSERT_EQ(replayed.size(), 2u);
    EXPECT_EQ(valueOf(replayed[0]), ZTMemBlock("report one", 10));
    EXPECT_EQ(valueOf(replayed[1]), ZTMemBlock("report two", 10));
  }
  // The history went with the channel.
  std::vector<ZTMemBlock> kept;
  EXPECT_EQ(server.history().read(kept).getCode(), ZTError::eNotFound);
}

TEST_F(DiagnosticsChannelsTest, ServerHandsOnTheFirstRequestOfABatch) {
  CDiagnosticsServerChannel server;
  ASSERT_FALSE(server.setUp(session, manager, &requests, 5).isError());
  auto reader = manager->readers.at(32);
  ZTContainer first, second;
  first.setString(u"ExpertName", u"A");
  second.setString(u"ExpertName", u"B");
  EXPECT_FALSE(reader->listener->packetReceived(packetWith(first)).isError());
  EXPECT_FALSE(reader->listener->packetsReplayed({packetWith(second), packetWith(first)}).isError());
  EXPECT_EQ(reader->listener->packetsReplayed({}).getCode(), ZTError::ePreconditionFailed);
  ASSERT_EQ(requests.received.size(), 2u);
  ZTString name;
  requests.received[1].getString(u"ExpertName", name);
  EXPECT_EQ(name, u"B");
}

TEST_F(DiagnosticsChannelsTest, ClientDecompressesLiveReportsAndPassesReplayedOnes) {
  CDiagnosticsClientChannel client;
  ASSERT_FALSE(client.setUp(session, manager, 4, &reports).isError());
  ZTContainer request;
  request.setString(u"ExpertName", u"E");
  ASSERT_FALSE(client.send(request).isError());
  ASSERT_EQ(manager->writers.at(32)->sent.size(), 1u);
  auto compressed = std::make_shared<ZTMemBlock>("live", 4);
  ASSERT_FALSE(Compressor::compress(compressed).isError());
  CMemBlockContainer live, replayed;
  live.setValue(*compressed);
  replayed.setValue(ZTMemBlock("kept", 4));
  auto reader = manager->readers.at(30);
  reader->listener->packetsReplayed({packetWith(replayed), packetWith(live)});
  ASSERT_EQ(reports.received.size(), 2u);
  EXPECT_EQ(reports.received[0], ZTMemBlock("kept", 4));
  EXPECT_EQ(reports.received[1], ZTMemBlock("live", 4));
  ASSERT_FALSE(client.setCustomerId(8).isError());
  EXPECT_NE(manager->readers.at(30), reader);
}

}  // namespace
