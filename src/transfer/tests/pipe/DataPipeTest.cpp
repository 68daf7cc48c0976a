// Two data pipes over an in-memory stream: files of the sizes around the buffer edges arrive
// identical with their time, corruption fails both ends without leaving a file, refusals and
// batch cancels follow the keep-batch rules, early frames, closing and destruction.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>

#include "pal/files/PalTree.h"
#include "testsupport/TvqShell.h"
#include "testsupport/TvqTempFolder.h"
#include "transfer/tests/pipe/PipeTestSupport.h"

namespace {

using namespace datapipe;
using pipetest::PipePair;
namespace fs = std::filesystem;

// The fixed seed gives the same content on each run. Bytes 0 to 4095 are random; from 4096 to 8191
// the value is i / 100, so bytes 4100 to 4199 are all 41. Content of up to 4096 bytes is random
// throughout.
std::vector<uint8_t> randomBytes(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(n);
  // Half random, half runs, so that compression both helps and does not.
  for (size_t i = 0; i < n; ++i) bytes[i] = (i / 4096) % 2 ? uint8_t(i / 100) : uint8_t(random());
  return bytes;
}

JTransferObjectPtr sender(const std::string& path) {
  auto object = std::make_shared<JTransferObject>();
  EXPECT_FALSE(object->InitSender(ZTString(path.c_str()), 0).isError());
  return object;
}

// Receiving end that accepts every push into `folder`.
void acceptInto(PipePair& pair, const std::string& folder) {
  // The callback keeps a bare pointer and does not hold the pipe alive, so it must not run once
  // pair.b is gone.
  JDataPipe* b = pair.b.get();
  pair.eventsB.onEvent = [b, folder](const ZTPipeEvent& e) {
    if (e.code != DPX_RECEIVE_REQUEST) return;
    const std::string name = toUtf8(e.object->Name());
    // The destination has to be set before the push is accepted, since accepting lets the content
    // start to arrive.
    EXPECT_TRUE(e.object->SetDstFilePath(ZTString((folder + "/" + name).c_str())));
    b->AcceptPushRequest(true, true, 0);
  };
}

std::vector<std::string> listing(const std::string& folder) {
  std::vector<std::string> names;
  pal::listFolder(folder, names);
  return names;
}

class DataPipeTest : public ::testing::Test {
 protected:
  // Both folders are declared before the pair, so the pipes are destroyed first and no transfer is
  // still using a folder when it goes.
  tvqtest::TempFolder from{"tvq-pipe-from"};
  tvqtest::TempFolder to{"tvq-pipe-to"};
  PipePair pair;
};

TEST_F(DataPipeTest, FilesAroundTheBufferEdgesArriveIdenticalWithTheirTime) {
  ASSERT_TRUE(pair.open());
  acceptInto(pair, to.path());
  // Covers the empty file, a single byte, 40960 bytes with its neighbour one byte longer, and 1
  // MiB, which needs many reads and frames.
  const std::vector<size_t> sizes = {0, 1, 8082, 40960, 40961, 1 << 20};
  for (size_t i = 0; i < sizes.size(); ++i) {
    const std::string name = "f" + std::to_string(sizes[i]) + ".bin";
    from.write(name, randomBytes(sizes[i], static_cast<uint32_t>(i)));
    // Each file gets its own time, an hour after the one before: index 2 gets 1600007200. A time
    // taken from the wrong file, or from the moment of arrival, would not match.
    ASSERT_TRUE(tvqtest::shellRun("touch -m -d @" + std::to_string(1600000000 + i * 3600) + " " + from.file(name)));
    ASSERT_FALSE(pair.a->Send(sender(from.file(name)), 16).isError());
  }
  // The ends report completion separately, so both are awaited before files and times are
  // compared.
  ASSERT_TRUE(pair.eventsA.waitFor(DPX_DONE, sizes.size()));
  ASSERT_TRUE(pair.eventsB.waitFor(DPX_DONE, sizes.size()));
  for (size_t i = 0; i < sizes.size(); ++i) {
    const std::string name = "f" + std::to_string(sizes[i]) + ".bin";
    EXPECT_EQ(to.read(name), from.read(name)) << name;
    pal::TreeEntry entry;
    ASSERT_TRUE(pal::pathLookup(to.file(name), entry));
    EXPECT_EQ(entry.mtimeSeconds, int64_t(1600000000 + i * 3600)) << name;
  }
  EXPECT_EQ(listing(to.path()).size(), sizes.size());  // no temporary file left
  EXPECT_EQ(pair.eventsA.count(DPX_FAILED) + pair.eventsB.count(DPX_FAILED), 0u);
}

TEST_F(DataPipeTest, FlippedByteFailsBothEndsAndLeavesTheDestinationUntouched) {
  ASSERT_TRUE(pair.open());
  acceptInto(pair, to.path());
  from.write("x.bin", randomBytes(100000, 7));
  // An older file already sits at the destination. It must survive, which means received content
  // may replace it only after the digest has matched.
  to.write("x.bin", {'o', 'l', 'd'});
  bool flipped = false;
  // Looks at outgoing packets and changes one at most. A verdict of 29 bytes is 5 of header and 24
  // of payload, and the digest fills its last 16, at offsets 13 to 28.
  pair.streamA->onSend = [&flipped](std::vector<uint8_t>& packet) {
    // The last byte of the digest in the sender's verdict.
    if (!flipped && packet.size() == 29 && packet[0] == eCmdAlertReceiver) {
      // Flipping one bit is certain to change the byte, whatever the digest is; writing a fixed
      // value could happen to match.
      packet.back() ^= 0x01;
      flipped = true;
    }
  };
  ASSERT_FALSE(pair.a->Send(sender(from.file("x.bin")), 16).isError());
  ASSERT_TRUE(pair.eventsB.waitFor(DPX_FAILED));
  ASSERT_TRUE(pair.eventsA.waitFor(DPX_PEER_FAILED));
  // The receiver finds the mismatch and reports the cause as its own failure; the sender gets the
  // same code as its peer's failure.
  EXPECT_EQ(pair.eventsB.last(DPX_FAILED).data0, uint32_t(ZTError::eBadFormat));
  EXPECT_EQ(pair.eventsA.last(DPX_PEER_FAILED).data0, uint32_t(ZTError::eBadFormat));
  EXPECT_EQ(to.read("x.bin"), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(pair.eventsA.count(DPX_DONE), 0u);
  // The recorded events hold references to the received object. Dropping them releases it, and its
  // temporary file with it, before the folder is listed.
  pair.eventsB.clear();
  EXPECT_EQ(listing(to.path()), std::vector<std::string>{"x.bin"});
}

TEST_F(DataPipeTest, CorruptContentFailsTheInflateAndBothEnds) {
  ASSERT_TRUE(pair.open());
  acceptInto(pair, to.path());
  from.write("y.bin", randomBytes(50000, 9));
  bool flipped = false;
  pair.streamA->onSend = [&flipped](std::vector<uint8_t>& packet) {
    if (!flipped && packet.size() > 100 && packet[0] == eCmdData) {
      // Overwrites 35 bytes after the five-byte header. The command and length stay valid, so the
      // frame still parses and the failure comes from inflating the content. The size check above
      // keeps the indexes in range.
      for (size_t i = 5; i < 40; ++i) packet[i] = 0xFF;
      flipped = true;
    }
  };
  ASSERT_FALSE(pair.a->Send(sender(from.file("y.bin")), 16).isError());
  ASSERT_TRUE(pair.eventsB.waitFor(DPX_FAILED));
  ASSERT_TRUE(pair.eventsA.waitFor(DPX_PEER_FAILED));
  EXPECT_TRUE(listing(to.path()).empty());
}

TEST_F(DataPipeTest, RefusalWithoutKeepBatchDropsTheRestOfTheBatchOnly) {
  ASSERT_TRUE(pair.open());
  // The first object is refused only once all three are queued: the sender drops what it holds
  // of the batch when the refusal comes, and an object queued after that is a new send.
  std::atomic<bool> queued{false};
  // Steps through the test: 0 until the first request, 1 while that request is held unanswered, 2
  // once it has been refused. Requests after the first are accepted.
  int seen = 0;  // on B's main thread only
  uint32_t refusedBatch = 0;
  JDataPipe* b = pair.b.get();
  const std::string folder = to.path();
  pair.eventsB.onEvent = [&queued, &seen, &refusedBatch, b, folder](const ZTPipeEvent& e) {
    // The held request is answered from a later pending event, and only when the test thread has
    // queued all three files.
    if (e.code == DPX_PUSH_PENDING && seen == 1 && queued) {
      b->AcceptPushRequest(false, false, refusedBatch);  // refuse the first, and its batch
      seen = 2;
    }
    if (e.code != DPX_RECEIVE_REQUEST) return;
    // Returning without an answer leaves the push pending. The batch number is kept because the
    // refusal has to name it.
    if (seen == 0) {
      seen = 1;
      refusedBatch = e.object->BatchId();
      return;
    }
    EXPECT_TRUE(e.object->SetDstFilePath(ZTString((folder + "/" + toUtf8(e.object->Name())).c_str())));
    b->AcceptPushRequest(true, true, 0);
  };
  for (const char* name : {"a1", "a2", "b1"}) from.write(name, {1, 2, 3});
  ASSERT_FALSE(pair.a->Send(sender(from.file("a1")), 20).isError());
  ASSERT_FALSE(pair.a->Send(sender(from.file("a2")), 20).isError());
  ASSERT_FALSE(pair.a->Send(sender(from.file("b1")), 21).isError());
  queued = true;
  ASSERT_TRUE(pair.eventsB.waitFor(DPX_DONE));
  // Two files are dropped but one rejection is reported: a1 was refused by the peer, while a2 left
  // the queue with its batch and was never announced.
  EXPECT_EQ(pair.eventsA.count(DPX_REJECTED), 1u);
  EXPECT_EQ(refusedBatch, 20u);
  EXPECT_EQ(listing(to.path()), std::vector<std::string>{"b1"});
}

TEST_F(DataPipeTest, RefusalWithKeepBatchDropsOnlyTheObject) {
  ASSERT_TRUE(pair.open());
  int seen = 0;
  JDataPipe* b = pair.b.get();
  const std::string folder = to.path();
  pair.eventsB.onEvent = [&seen, b, folder](const ZTPipeEvent& e) {
    if (e.code != DPX_RECEIVE_REQUEST) return;
    // The second argument keeps the batch, so a2 is still announced although it shares batch 20
    // with the refused a1. The counter rises on each request, so only the first is refused.
    if (seen++ == 0) return b->AcceptPushRequest(false, true, e.object->BatchId());
    EXPECT_TRUE(e.object->SetDstFilePath(ZTString((folder + "/" + toUtf8(e.object->Name())).c_str())));
    b->AcceptPushRequest(true, true, 0);
  };
  for (const char* name : {"a1", "a2"}) from.write(name, {4, 5});
  ASSERT_FALSE(pair.a->Send(sender(from.file("a1")), 20).isError());
  ASSERT_FALSE(pair.a->Send(sender(from.file("a2")), 20).isError());
  ASSERT_TRUE(pair.eventsB.waitFor(DPX_DONE));
  EXPECT_EQ(listing(to.path()), std::vector<std::string>{"a2"});
}

TEST_F(DataPipeTest, BatchCancelByTheReceiverDropsTheSendersQueuedObjects) {
  ASSERT_TRUE(pair.open());
  JDataPipe* b = pair.b.get();
  pair.eventsB.onEvent = [b](const ZTPipeEvent& e) {
    // Cancels from inside the request event and never answers the push itself; the cancel has to
    // end the announced file as well as those waiting behind it.
    if (e.code == DPX_RECEIVE_REQUEST && e.object->BatchId() == 30) b->CancelRecvBatch(30);
  };
  for (const char* name : {"c1", "c2", "c3"}) from.write(name, {7});
  for (const char* name : {"c1", "c2", "c3"}) ASSERT_FALSE(pair.a->Send(sender(from.file(name)), 30).isError());
  // Both conditions are needed: a sender between two files is not sending but still has a queue,
  // and the last file leaves the queue while it is being sent.
  ASSERT_TRUE(tvqtest::eventually([&] { return !pair.a->IsSending() && pair.a->GetSendQueueLength() == 0; }));
  EXPECT_EQ(pair.eventsA.count(DPX_DONE), 0u);
  EXPECT_TRUE(listing(to.path()).empty());
}

TEST_F(DataPipeTest, FrameBeforeInitIsRefusedAndThePipeGoesOn) {
  // This pipe has no stream. Frames are handed to it directly on the test's thread, so each result
  // can be checked at once without waiting.
  JDataPipe pipe(u"Lone");
  pipetest::Recorder events;
  pipe.AddListener(&events);
  EXPECT_EQ(pipe.IncomingMessage(eCmdData, std::make_shared<ZTMemBlock>(reinterpret_cast<const uint8_t*>("x"), 1)).getCode(),
            ZTError::eNotInitialized);
  // The first frame must be eCmdInit, and it needs no payload. It makes the pipe ready, and the
  // same data command is then refused with eBadStatus instead of eNotInitialized.
  EXPECT_FALSE(pipe.IncomingMessage(eCmdInit, nullptr).isError());
  EXPECT_TRUE(pipe.IsInitialized());
  EXPECT_EQ(events.count(DPX_READY), 1u);
  // A field missing from a payload is a read error; the pipe stays usable.
  EXPECT_EQ(pipe.IncomingMessage(eCmdBatchInfo, std::make_shared<ZTMemBlock>(reinterpret_cast<const uint8_t*>("ab"), 2)).getCode(),
            ZTError::eEnd);
  // Data while nothing is being received is dropped.
  EXPECT_EQ(pipe.IncomingMessage(eCmdData, std::make_shared<ZTMemBlock>(reinterpret_cast<const uint8_t*>("x"), 1)).getCode(),
            ZTError::eBadStatus);
}

TEST_F(DataPipeTest, OwnerCommandsReachThePeersListeners) {
  ASSERT_TRUE(pair.open());
  // Two bytes are sent, the character and its terminating zero. The next call sends a command with
  // no payload, and the commands must arrive in the order sent.
  ASSERT_FALSE(pair.a->SendCommand(70, "7", 2).isError());
  ASSERT_FALSE(pair.a->SendCommand(3).isError());
  ASSERT_TRUE(tvqtest::eventually([&] { return pair.eventsB.commands().size() == 2; }));
  EXPECT_EQ(pair.eventsB.commands(), (std::vector<uint8_t>{70, 3}));
}

TEST_F(DataPipeTest, LocalCloseKeepsTheLinkAndRemoteCloseEndsIt) {
  ASSERT_TRUE(pair.open());
  // With false the pipe only starts closing: it reports DPX_CLOSING and IsClosed() stays false.
  // With true, as for the other end below, it is closed and disconnected when the call returns.
  EXPECT_FALSE(pair.a->ClosePipe(false).isError());
  EXPECT_EQ(pair.eventsA.count(DPX_CLOSING), 1u);
  EXPECT_FALSE(pair.a->IsClosed());
  EXPECT_TRUE(pair.a->IsClosing());
  EXPECT_FALSE(pair.b->ClosePipe(true).isError());
  EXPECT_EQ(pair.eventsB.count(DPX_CLOSED), 1u);
  EXPECT_TRUE(pair.b->IsClosed());
  EXPECT_FALSE(pair.b->IsConnected());
}

TEST_F(DataPipeTest, DestructionDuringATransferDoesNotHang) {
  ASSERT_TRUE(pair.open());
  acceptInto(pair, to.path());
  from.write("big.bin", randomBytes(4 << 20, 3));
  ASSERT_FALSE(pair.a->Send(sender(from.file("big.bin")), 16).isError());
  // A status event shows that content is already moving, so the pipes are destroyed in the middle
  // of the file and not before it starts.
  ASSERT_TRUE(pair.eventsB.waitFor(DPX_STATUS));
  // The receiver goes first, so the sender loses its peer while it still has data to send and must
  // still be able to shut down.
  pair.b.reset();
  pair.a.reset();
  pair.eventsB.clear();  // the last reference to the partial object
  EXPECT_TRUE(listing(to.path()).empty());
}

TEST_F(DataPipeTest, SenderCancelBeforeTheAnnouncementAbortsLocally) {
  JDataPipe pipe(u"Lone");
  pipetest::Recorder events;
  pipe.AddListener(&events);
  from.write("z", {1});
  ASSERT_FALSE(pipe.Send(sender(from.file("z")), 5).isError());
  // No eCmdInit has come yet, so the file is queued but not announced. No peer knows of it, and
  // the abort has to be reported without any answer from one.
  EXPECT_TRUE(pipe.CancelSend(true));
  pipe.IncomingMessage(eCmdInit, nullptr);
  // Called by hand because no stream drives this pipe. The pipe is ready by now, yet it must
  // report the cancelled file as aborted and not send it.
  pipe.CheckState();
  EXPECT_EQ(events.count(DPX_ABORTED), 1u);
  EXPECT_FALSE(pipe.IsSending());
}

}  // namespace
