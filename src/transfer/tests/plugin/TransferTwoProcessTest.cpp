// Two file-transfer plug-ins in two processes, each with its own session joined to the loopback
// multicast stand-in (servers/mcast, a third process): each end sends the other a 200 MiB file
// (sparse, so it costs little disk and time) and a tree of 1,000 files of 4 KiB, and every byte
// arrives, checked by md5sum and diff outside the code; meanwhile a third participant (a
// process of its own) writes numbered records on the session, and this end reads every one of
// them, in order, while the transfers run.
#include <gtest/gtest.h>

#include <mutex>

#include "testsupport/TvqChild.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqShell.h"
#include "testsupport/TvqTempFolder.h"
#include "transfer/tests/plugin/TransferPeer.h"

namespace {

using namespace channelpeer;

// A 200 MiB file with a few distinct bytes in its holes, and 1,000 files of 4 KiB in 10 folders.
bool makeOutbox(const std::string& root, int seed) {
  return tvqtest::shellRun("mkdir -p " + root + " && truncate -s 200M " + root + "/big.bin && printf 'seed%d' " +
                           std::to_string(seed) + " | dd of=" + root + "/big.bin bs=1 seek=104857600 conv=notrunc 2>/dev/null") &&
         tvqtest::shellRun("cd " + root + " && for d in 0 1 2 3 4 5 6 7 8 9; do mkdir -p tree/d$d; for f in $(seq 0 99); do "
                           "head -c 4096 /dev/urandom > tree/d$d/f$f; done; done");
}

// The third participant's records as this end reads them: their numbers, live and replayed.
struct Records : IReadChannelListener {
  ZTResult packetReceived(const PacketData& record) override {
    int32_t n = -1;
    PacketData::getContent(record).getInt32(u"n", n);
    std::lock_guard<std::mutex> lock(mutex);
    numbers.push_back(n);
    return ZTError::eNoError;
  }
  ZTResult packetsReplayed(const std::vector<PacketData>& records) override {
    std::lock_guard<std::mutex> lock(mutex);
    replayed += records.size();
    return ZTError::eNoError;
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(mutex);
    return numbers.size();
  }
  std::mutex mutex;
  std::vector<int32_t> numbers;
  size_t replayed = 0;
};

std::string md5(const std::string& file) {
  std::string out;
  tvqtest::shellOutput("md5sum < " + file, out);
  return out;
}

class TransferTwoProcessTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (int32_t pid : {child_, chatter_, server_})
      if (pid > 0) {
        tvqtest::shellRun("kill -KILL " + std::to_string(pid) + " 2>/dev/null");
        tvqtest::reapChild(pid);
      }
  }
  tvqtest::TempFolder folder_{"tvq-transfer-peers"};
  int32_t server_ = -1;
  int32_t child_ = -1;
  int32_t chatter_ = -1;
};

TEST_F(TransferTwoProcessTest, BigFileAndThousandFileTreeBothWaysBesideAThirdParticipantsTraffic) {
  ASSERT_TRUE(makeOutbox(folder_.file("parent-out"), 1));
  ASSERT_TRUE(makeOutbox(folder_.file("child-out"), 2));
  const std::string ready = folder_.file("server-ready");
  server_ = tvqtest::spawnProgram(TVQ_TRANSFER_MCAST_STANDIN, {"--port", "0", "--server-id", std::to_string(kServerId),
                                                               "--session", std::to_string(kSession), "--ready-file", ready})
                .pid;
  int64_t port = 0;
  ASSERT_TRUE(server_ > 0 && awaitValue(ready, port)) << "the multicast stand-in did not start";
  chatter_ = tvqtest::spawnProgram(TVQ_TRANSFER_PEER_CHILD, {std::to_string(port), folder_.path(), "--chatter"}).pid;
  ASSERT_GT(chatter_, 0);
  child_ = tvqtest::spawnProgram(TVQ_TRANSFER_PEER_CHILD, {std::to_string(port), folder_.path()}).pid;
  ASSERT_GT(child_, 0);
  std::shared_ptr<comm::mcapi::IMSession> session;
  int32_t own = 0;
  ASSERT_FALSE(join(static_cast<uint16_t>(port), session, own).isError());
  int64_t peer = 0, third = 0;
  ASSERT_TRUE(awaitValue(folder_.file("chatter-id"), third)) << "the third participant did not join";
  ASSERT_TRUE(awaitValue(folder_.file("child-id"), peer)) << "the child did not join";

  // The third participant's traffic is under way before the transfers start.
  std::shared_ptr<IChannelsManager> manager;
  ASSERT_FALSE(
      RecordableChannelsManagerFactory::create(session, RecordableChannelsManagerFactory::kChatSpace, manager).isError());
  Records records;
  std::shared_ptr<IReadChannel> in;
  ASSERT_FALSE(manager->createReadChannel(kChannel, {2}, &records, in).isError());
  int64_t started = 0;
  ASSERT_FALSE(session->getTime(started).isError());
  writeValue(folder_.file("reader-ready"), started);
  ASSERT_TRUE(tvqtest::eventually([&] { return records.count() > 0; })) << "no records from the third participant";
  const size_t before = records.count();

  writeValue(folder_.file("parent-id"), own);
  const std::string failure =
      transferpeer::run(session, static_cast<int32_t>(peer),
                        {folder_.file("parent-out/big.bin"), folder_.file("parent-out/tree")}, 2, folder_.file("parent-in"));
  EXPECT_EQ(failure, "");
  const size_t during = records.count() - before;
  EXPECT_EQ(tvqtest::reapChild(child_), 0);
  child_ = -1;

  writeValue(folder_.file("done"), 1);
  int64_t sent = 0;
  ASSERT_TRUE(awaitValue(folder_.file("chatter-sent"), sent, 120));
  EXPECT_TRUE(tvqtest::eventually([&] { return records.count() >= static_cast<size_t>(sent); }));
  writeValue(folder_.file("chatter-read"), 1);
  EXPECT_EQ(tvqtest::reapChild(chatter_), 0);
  chatter_ = -1;
  {
    std::lock_guard<std::mutex> lock(records.mutex);
    std::vector<int32_t> expected(static_cast<size_t>(sent));
    for (int32_t n = 0; n < sent; ++n) expected[static_cast<size_t>(n)] = n;
    EXPECT_EQ(records.numbers, expected) << "the third participant's records lost, repeated or reordered";
    EXPECT_EQ(records.replayed, 0u);
  }
  EXPECT_GT(during, 0u) << "no session traffic while the transfers ran";
  in.reset();
  manager.reset();
  session->leave();
  for (const auto& [out, in] : {std::pair{"parent-out", "child-in"}, std::pair{"child-out", "parent-in"}}) {
    EXPECT_EQ(md5(folder_.file(std::string(in) + "/big.bin")), md5(folder_.file(std::string(out) + "/big.bin"))) << in;
    EXPECT_TRUE(tvqtest::shellRun("diff -r " + folder_.file(std::string(out) + "/tree") + " " +
                                  folder_.file(std::string(in) + "/tree")))
        << in;
  }
}

}  // namespace
