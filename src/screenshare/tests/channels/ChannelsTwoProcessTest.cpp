// The channel library between two processes, each with its own session joined to the loopback
// multicast stand-in (servers/mcast, a third process): the child writes records on a write
// channel and streams 16 MiB through a unicast root; this process reads them through a read
// channel that joins late (it receives the early records as replays, then the live ones in
// order) and a unicast leaf (every byte in order, under the window of capacity 127).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "screenshare/channels/CMulticastReadChannel.h"
#include "screenshare/channels/MUnicastStreamLeaf.h"
#include "screenshare/channels/MulticastChannelsManager.h"
#include "screenshare/tests/channels/ChannelsPeer.h"
#include "testsupport/TvqChild.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqShell.h"
#include "testsupport/TvqTempFolder.h"

namespace twoprocesstest {

using namespace channelpeer;

// Checks both directions of trust between the processes: the child reports what it sent by its
// exit status, and this side compares what arrived with values it can compute itself. Records and
// Bytes gather results under their own mutex in the listener callbacks, while the test body polls
// them under the same mutex. Files in a temporary folder carry ids, clock readings and go-ahead
// flags, and their order matters: the reader is created after the early records, and the child may
// continue once the reader and the leaf are ready. The fixture ends whatever process is still
// running when a check fails midway.
int32_t numberOf(const PacketData& record) {
  // Starts outside the numbers the child sends (-5 to 999), so a record whose number wasn't read
  // shows up in the comparison.
  int32_t n = -99;
  PacketData::getContent(record).getInt32(u"n", n);
  return n;
}

struct Records : IReadChannelListener {
  ZTResult packetReceived(const PacketData& record) override {
    std::lock_guard<std::mutex> lock(mutex);
    live.push_back(numberOf(record));
    return ZTError::eNoError;
  }
  ZTResult packetsReplayed(const std::vector<PacketData>& records) override {
    std::lock_guard<std::mutex> lock(mutex);
    // Each call is kept as a batch of its own, since the test checks the number of batches as well
    // as the content of the last.
    std::vector<int32_t> numbers;
    for (const auto& r : records) numbers.push_back(numberOf(r));
    replays.push_back(numbers);
    return ZTError::eNoError;
  }
  std::mutex mutex;
  std::vector<int32_t> live;
  std::vector<std::vector<int32_t>> replays;
};

// Checks every payload against the pattern as it arrives; keeps only counts.
struct Bytes : IUnicastStreamLeafListener {
  void packetReceived(int32_t, const ZTMemBlockPtr& payload) override {
    std::lock_guard<std::mutex> lock(mutex);
    // The size is compared first, so the loop below never reads past the end of a short payload.
    bool same = payload->size() == kChunk;
    // The arrival count serves as the expected chunk number: if chunk 5 were lost, chunk 6 would
    // start with 186 where 155 is expected and be counted as wrong.
    for (uint32_t i = 0; same && i < kChunk; ++i) same = payload->data()[i] == patternByte(chunks, i);
    if (!same) ++wrong;
    // Counted even when the content is wrong, so the test's wait still ends and the mismatch is
    // reported.
    ++chunks;
    total += payload->size();
  }
  std::mutex mutex;
  uint32_t chunks = 0;
  uint32_t wrong = 0;
  uint64_t total = 0;
};

class ChannelsTwoProcessTest : public ::testing::Test {
 protected:
  // The child is killed here only if the test stopped before reaping it; the server has no other
  // end than this one.
  void TearDown() override {
    if (child_ > 0) {
      tvqtest::shellRun("kill -KILL " + std::to_string(child_) + " 2>/dev/null");
      tvqtest::reapChild(child_);
    }
    if (server_ > 0) {
      tvqtest::shellRun("kill -KILL " + std::to_string(server_));
      tvqtest::reapChild(server_);
    }
  }
  // Asks for port 0 and takes the real port from the ready file; a return of 0 means that the
  // server did not start.
  uint16_t startServer() {
    const std::string ready = folder_.file("server-ready");
    server_ = tvqtest::spawnProgram(TVQ_SCREENSHARE_MCAST_STANDIN,
                                    {"--port", "0", "--server-id", std::to_string(kServerId), "--session",
                                     std::to_string(kSession), "--ready-file", ready})
                  .pid;
    int64_t port = 0;
    if (server_ <= 0 || !awaitValue(ready, port)) return 0;
    return static_cast<uint16_t>(port);
  }
  std::string file(const char* name) { return folder_.file(name); }

  tvqtest::TempFolder folder_{"tvq-screenshare-peers"};
  int32_t server_ = -1;
  int32_t child_ = -1;
};

TEST_F(ChannelsTwoProcessTest, RecordsReplaysAndA16MiBStreamCrossBetweenProcesses) {
  const uint16_t port = startServer();
  ASSERT_NE(port, 0) << "the multicast stand-in did not start";
  child_ = tvqtest::spawnProgram(TVQ_SCREENSHARE_PEER_CHILD, {std::to_string(port), folder_.path()}).pid;
  ASSERT_GT(child_, 0);
  std::shared_ptr<comm::mcapi::IMSession> session;
  int32_t own = 0;
  ASSERT_FALSE(join(port, session, own).isError());
  int64_t peer = 0;
  ASSERT_TRUE(awaitValue(file("child-id"), peer)) << "the child did not join";
  // Released only after the child's id was read, the counterpart of the child's order of writing
  // first and waiting second.
  writeValue(file("parent-id"), own);

  std::unique_ptr<MUnicastStreamLeaf> leaf;
  // Capacity and channel pair are the shared constants the child's root is made with, so both ends
  // agree.
  ASSERT_FALSE(MUnicastStreamLeaf::create(session, kCapacity, static_cast<int32_t>(peer), kPair, 0, leaf).isError());
  Bytes bytes;
  MDispatcher dispatcher(session, u"MCDataPortalUnicastStream");
  // The listener is attached and the dispatcher started before open, so a packet that follows the
  // opening already has a taker.
  leaf->addListener(dispatcher, &bytes);
  ASSERT_FALSE(dispatcher.start().isError());
  const ZTResult opened = leaf->open();
  ASSERT_FALSE(opened.isError()) << describe(opened);

  std::shared_ptr<IChannelsManager> manager;
  ASSERT_FALSE(
      RecordableChannelsManagerFactory::create(session, RecordableChannelsManagerFactory::kChatSpace, manager).isError());
  int64_t flag = 0;
  ASSERT_TRUE(awaitValue(file("early-sent"), flag));
  // The session clocks of two participants agree only to some milliseconds: the reader starts
  // once its clock is past the time the writer read after its early records.
  ASSERT_TRUE(tvqtest::eventually([&] {
    int64_t now = 0;
    return !session->getTime(now).isError() && now > flag;
  }));
  Records records;
  std::shared_ptr<IReadChannel> in;
  ASSERT_FALSE(manager->createReadChannel(kChannel, {2}, &records, in).isError());
  ASSERT_TRUE(tvqtest::eventually([&] {
    std::lock_guard<std::mutex> lock(records.mutex);
    // Waits for five replay calls, not five records; the last call must then hold all five early
    // records.
    return records.replays.size() == kEarlyRecords;
  })) << "the late reader got no replay of the early records: subscribed "
         << static_cast<CMulticastReadChannel&>(*in).isSubscribed(static_cast<int32_t>(peer)) << ", replays "
         << records.replays.size() << ", live " << records.live.size();
  {
    std::lock_guard<std::mutex> lock(records.mutex);
    EXPECT_EQ(records.replays.back(), (std::vector<int32_t>{-5, -4, -3, -2, -1}));
  }
  // Read after the replays arrived; the child holds its live records back until its own clock has
  // passed this time.
  int64_t started = 0;
  ASSERT_FALSE(session->getTime(started).isError());
  writeValue(file("reader-ready"), started);
  // Just a flag: the child waits for the file and doesn't use the number.
  writeValue(file("leaf-ready"), 1);

  ASSERT_TRUE(tvqtest::eventually([&] {
    std::lock_guard<std::mutex> lock(records.mutex);
    // At least, not exactly: a surplus record should fail the comparison below, not this wait.
    return records.live.size() >= kLiveRecords;
  }));
  {
    std::lock_guard<std::mutex> lock(records.mutex);
    std::vector<int32_t> expected;
    for (int32_t n = 0; n < kLiveRecords; ++n) expected.push_back(n);
    EXPECT_EQ(records.live, expected) << "the live records in order";
  }

  ASSERT_TRUE(tvqtest::eventually([&] {
    std::lock_guard<std::mutex> lock(bytes.mutex);
    return bytes.chunks >= kChunks;
  })) << "the stream stopped after " << bytes.chunks << " chunks";
  {
    std::lock_guard<std::mutex> lock(bytes.mutex);
    // 1024 chunks of 16384 bytes make 16777216.
    EXPECT_EQ(bytes.total, uint64_t(kChunks) * kChunk);
    EXPECT_EQ(bytes.wrong, 0u) << "chunks lost, reordered or changed";
  }
  // Lets the child drop its root, which it keeps until all chunks are counted here.
  writeValue(file("done"), 1);
  EXPECT_EQ(tvqtest::reapChild(child_), 0);
  // Keeps TearDown from sending a kill to a process id that is already reaped and may belong to
  // another process by then.
  child_ = -1;
  // Detached while both objects still live, since `bytes` is a local that goes away at the end of
  // the test.
  leaf->removeListener(dispatcher, &bytes);
  in.reset();
  manager.reset();
  session->leave();
}

}  // namespace twoprocesstest
