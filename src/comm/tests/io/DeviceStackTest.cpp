/*
 * Checks the buffered socket device from the smallest part up: the block buffer alone, a device
 * that lacks a part, one device stack stepped by hand, and whole stacks joined by a loopback pipe.
 * Bytes from the far end enter the input buffer in chunks and leave it through drivePush; the
 * output buffer is emptied by write and refilled by a pull. The stepped tests call those stages
 * directly and look at the tasks collected in io.tasks to see what a reschedule offered. A read
 * depends on the monitor having marked the socket, so loops that meet eNoProgress run the
 * monitor's pool before they try again.
 */
#include <gtest/gtest.h>

#include <deque>
#include <utility>
#include <vector>

#include "comm/tests/CommTestSupport.h"
#include "comm/tests/io/IoPipe.h"
#include "comm/tests/io/IoStackFixture.h"

namespace {

using namespace comm::io;
using namespace comm::io::stack;
using iotest::IoStackTest;

// Tests that look at the content write it themselves; the others rely on the size alone.
std::shared_ptr<ZTMemBlock> blockOf(uint32_t size) {
  auto block = std::make_shared<ZTMemBlock>();
  block->resize(size);
  return block;
}

TEST(IoStackPipeTest, MovesHundredMebibytesBothWaysOverLoopback) {
  constexpr uint64_t kBytes = 100ull << 20;
  iotest::IoPipe pipe;
  ASSERT_TRUE(pipe.open(kBytes, 16384));
  ASSERT_TRUE(pipe.runUntil(kBytes, 120));
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(pipe.endpoints[i]->sentAll());
    EXPECT_EQ(pipe.endpoints[1 - i]->received, kBytes);
    // Equal counts would not show swapped or damaged blocks, so each direction also compares the
    // sender's running hash with the receiver's.
    EXPECT_EQ(pipe.endpoints[1 - i]->receivedHash, pipe.endpoints[i]->sentHash) << i;
  }
  EXPECT_TRUE(pipe.devices[0]->buffersEmpty());
  EXPECT_EQ(pipe.stacks[0]->state(), comm::io::stack::IoStackState::eRunning);
}

TEST(IoStackPipeTest, DataPassesThroughAHandlerLayerOnBothEnds) {
  constexpr uint64_t kBytes = 8ull << 20;
  std::weak_ptr<iotest::PassThrough> left[2];
  {
    iotest::IoPipe pipe;
    ASSERT_TRUE(pipe.open(kBytes, 16384));
    // These strong references live in the inner scope with the pipe. If one outlived it, expired()
    // below would be false whatever the io stacks do.
    std::shared_ptr<iotest::PassThrough> handlers[2];
    for (int i = 0; i < 2; ++i) {
      handlers[i] = std::make_shared<iotest::PassThrough>();
      left[i] = handlers[i];
      ASSERT_EQ(pipe.stacks[i]->addLayer(handlers[i]).getCode(), ZTError::eNoError);
    }
    ASSERT_TRUE(pipe.runUntil(kBytes, 60));
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(pipe.endpoints[1 - i]->receivedHash, pipe.endpoints[i]->sentHash) << i;
      // The handler on the receiving end must have seen the whole payload on its way up, which
      // shows that no data went round the added layer.
      EXPECT_EQ(handlers[1 - i]->pushedBytes, kBytes) << i;
      EXPECT_EQ(pipe.stats[1 - i]->bytesRead, kBytes) << i;
      EXPECT_EQ(pipe.stats[i]->bytesWritten, kBytes) << i;
    }
  }
  // Gone with their io stacks: the links inside an io stack do not keep its handlers alive.
  for (const auto& handler : left) EXPECT_TRUE(handler.expired());
}

TEST(DeviceBufferTest, ConsumeWalksAcrossBlocks) {
  // The limit is reached exactly: 4 + 6 = 10. Consuming 5 uses up the 4-byte block and one byte of
  // the next, which leaves one block with 5 bytes to read.
  DeviceBuffer buffer(10);
  for (uint32_t size : {4u, 6u}) ASSERT_FALSE(buffer.append(blockOf(size)).isError());
  EXPECT_TRUE(buffer.isFull());
  buffer.consume(5);
  EXPECT_EQ(buffer.blockCount(), 1u);
  EXPECT_EQ(buffer.available(), 5u);
  ZTMemReader reader;
  ASSERT_TRUE(buffer.peekWindow(reader));
  EXPECT_EQ(reader.remaining(), 5u);
  buffer.consume(5);
  EXPECT_TRUE(buffer.isEmpty());
}

TEST(DeviceBufferTest, LimitsAndEmptyAnswers) {
  DeviceBuffer buffer(10);
  for (uint32_t size : {3u, 4u}) ASSERT_FALSE(buffer.append(blockOf(size)).isError());
  ASSERT_FALSE(buffer.consume(5).isError());
  EXPECT_EQ(buffer.blockCount(), 1u);
  // bytes() counts held blocks at their whole size, available() only what is still unread. After 3
  // + 4 bytes less 5 consumed, the first block is gone and two bytes of the second are used: 4
  // held, 2 available.
  EXPECT_EQ(buffer.bytes(), 4u);
  EXPECT_EQ(buffer.available(), 2u);
  // The limit is tested once, before the first block of a list.
  BlockList three = {blockOf(3), nullptr, blockOf(3), blockOf(3)};
  // The buffer holds 4 of 10 bytes, so the whole list is let in although it ends at 4 + 9 = 13.
  // The null entry is skipped, which makes four blocks and not five.
  ASSERT_FALSE(buffer.appendAll(three).isError());
  EXPECT_EQ(buffer.bytes(), 13u);
  EXPECT_EQ(buffer.blockCount(), 4u);
  EXPECT_TRUE(buffer.isFull());
  struct Case {
    const char* what;
    ZTResult result;
    ZTResultCode expected;
  };
  BlockList one = {blockOf(1)};
  std::shared_ptr<ZTMemBlock> front;
  // A braced list is evaluated from left to right, so these calls run in the order written: the
  // refused appends meet a full buffer, and popFront comes last. A null block answers eNullPointer
  // even here, ahead of the limit.
  const Case full[] = {
      {"append to a full buffer", buffer.append(blockOf(1)), ZTError::eEnd},
      {"appendAll to a full buffer", buffer.appendAll(one), ZTError::eEnd},
      {"append of no block", buffer.append(nullptr), ZTError::eNullPointer},
      {"popFront", buffer.popFront(front), ZTError::eNoError},
  };
  for (const Case& c : full) EXPECT_EQ(c.result.getCode(), c.expected) << c.what;
  // The partly consumed block left whole, and its consumed part with it.
  EXPECT_EQ(front->size(), 4u);
  // Three blocks of 3 bytes remain. The popped block took its two consumed bytes out of the count,
  // and the refused blocks added nothing.
  EXPECT_EQ(buffer.available(), 9u);
  BlockList out;
  ASSERT_FALSE(buffer.takeAll(out).isError());
  EXPECT_EQ(out.size(), 3u);
  // Taking from an empty buffer answers eNotFound, while asking it to consume or append nothing
  // succeeds. The last row empties `out` as part of its own call.
  const Case empty[] = {
      {"takeAll", buffer.takeAll(out), ZTError::eNotFound},
      {"popFront", buffer.popFront(front), ZTError::eNotFound},
      {"consume", buffer.consume(1), ZTError::eNotFound},
      {"consume of nothing", buffer.consume(0), ZTError::eNoError},
      {"appendAll of nothing", buffer.appendAll(out = BlockList()), ZTError::eNoError},
  };
  for (const Case& c : empty) EXPECT_EQ(c.result.getCode(), c.expected) << c.what;
  ZTMemReader reader;
  EXPECT_FALSE(buffer.peekWindow(reader));
  EXPECT_EQ(reader.remaining(), 0u);
}

// The buffer reuses its storage (a first index, compaction, trading storage on takeAll): a long
// mixed run must answer exactly as a plain queue of blocks would.
TEST(DeviceBufferTest, ReusedStorageAnswersAsAPlainQueue) {
  DeviceBuffer buffer(64);
  std::deque<std::pair<uint8_t, uint32_t>> model;  // tag and size of each held block
  // Bytes already consumed from the model's front block. It stays below that block's size and
  // returns to 0 whenever the front block leaves.
  uint32_t consumed = 0;
  uint32_t seed = 7;
  // A fixed seed makes every run take the same steps, so a failing step number can be reproduced.
  // Unsigned arithmetic wraps by definition, and `range` must not be 0.
  auto next = [&seed](uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % range;
  };
  uint8_t tag = 0;
  for (int step = 0; step < 4000; ++step) {
    const uint32_t op = next(6);
    if (op < 3) {
      auto block = blockOf(1 + next(12));
      // The tag advances even when the full buffer then refuses the block, so the tags held may
      // skip numbers. The model records accepted blocks only.
      block->data()[0] = ++tag;
      // Asked before the append, because the block that reaches the limit is itself accepted and
      // the buffer counts as full only afterwards.
      const bool full = buffer.isFull();
      ASSERT_EQ(buffer.append(block).getCode(), full ? ZTError::eEnd : ZTError::eNoError);
      if (!full) model.emplace_back(tag, block->size());
    } else if (op == 3) {
      uint32_t n = next(20);
      // Consuming more than is held succeeds as long as something is held, and empties the buffer.
      // Only a non-zero request to an empty buffer answers eNotFound.
      ASSERT_EQ(buffer.consume(n).getCode(), model.empty() && n > 0 ? ZTError::eNotFound : ZTError::eNoError);
      while (n > 0 && !model.empty()) {
        const uint32_t left = model.front().second - consumed;
        // With a front block of 5 bytes, 2 of them consumed, and n = 10: left is 3, the block
        // goes, and n = 7 carries on into the next one. A smaller n only moves `consumed` and ends
        // the walk.
        if (n < left) {
          consumed += n;
          break;
        }
        n -= left;
        model.pop_front();
        consumed = 0;
      }
    } else if (op == 4) {
      std::shared_ptr<ZTMemBlock> front;
      ASSERT_EQ(buffer.popFront(front).getCode(), model.empty() ? ZTError::eNotFound : ZTError::eNoError);
      if (model.empty()) continue;
      EXPECT_EQ(front->data()[0], model.front().first);
      model.pop_front();
      consumed = 0;
    } else {
      BlockList out;
      // Half of the lists already hold a block. takeAll must add behind it and leave it in place,
      // so the buffer's blocks are looked for from index `before`.
      if (next(2) == 0) out.push_back(blockOf(1));
      const size_t before = out.size();
      ASSERT_EQ(buffer.takeAll(out).getCode(), model.empty() ? ZTError::eNotFound : ZTError::eNoError);
      ASSERT_EQ(out.size(), before + model.size());
      for (size_t i = 0; i < model.size(); ++i) {
        EXPECT_EQ(out[before + i]->data()[0], model[i].first);
      }
      model.clear();
      consumed = 0;
    }
    uint32_t bytes = 0;
    for (const auto& held : model) bytes += held.second;
    ASSERT_EQ(buffer.bytes(), bytes) << step;
    ASSERT_EQ(buffer.available(), bytes - consumed) << step;
    ASSERT_EQ(buffer.blockCount(), model.size()) << step;
    uint32_t length = 0;
    // The window covers the unread rest of the front block only, never bytes of the block after
    // it, and is null when nothing is held.
    const uint8_t* window = buffer.peekBytes(length);
    if (model.empty()) {
      ASSERT_EQ(window, nullptr);
    } else {
      ASSERT_EQ(length, model.front().second - consumed) << step;
      // The tag is the block's first byte, so it can be seen only while nothing of the block has
      // been consumed.
      if (consumed == 0) {
        ASSERT_EQ(window[0], model.front().first) << step;
      }
    }
  }
}

TEST(BufferedDeviceTest, ADeviceWithoutAdaptorOrRecorderAnswers2002) {
  schedule::DescriptorMonitor monitor;
  AdapterParams params;
  params.descriptorId = 3;
  auto provider = std::make_shared<iotest::ManualProvider>();
  // Each device lacks exactly one part, so the loop shows that either gap alone stops all four
  // operations with an error code instead of a null access.
  BufferedDevice noAdaptor(nullptr, std::make_shared<iotest::CountingStats>());
  BufferedDevice noRecorder(std::make_unique<JSocketAdapter>(params, &monitor, iotest::providerOf(provider)), nullptr);
  const IdKey key(3);
  for (BufferedDevice* device : {&noAdaptor, &noRecorder}) {
    EXPECT_EQ(device->attach().getCode(), ZTError::eNullPointer);
    EXPECT_EQ(device->rebind(key).getCode(), ZTError::eNullPointer);
    EXPECT_EQ(device->read().getCode(), ZTError::eNullPointer);
    EXPECT_EQ(device->write().getCode(), ZTError::eNullPointer);
  }
  EXPECT_FALSE(noAdaptor.isOpen());
  EXPECT_TRUE(noAdaptor.keys().empty());
  comm::schedule::ISchedule* none = nullptr;
  auto stack = std::make_shared<DeviceStack>(std::make_unique<BufferedDevice>(nullptr, nullptr), none);
  EXPECT_EQ(stack->init().getCode(), ZTError::eNullPointer);
}

class DeviceStackTest : public IoStackTest {
 protected:
  // Sends `bytes` from the far end; they are in the near end's socket once this returns.
  void sendFromPeer(uint32_t bytes) {
    std::vector<uint8_t> data(bytes, 'x');
    uint32_t sent = 0;
    ASSERT_FALSE(pair.server->write(data.data(), bytes, sent).isError());
    // The tests count on the full amount being there to read, so a short write ends the helper
    // here instead of showing up later as a missing block.
    ASSERT_EQ(sent, bytes);
  }
  // Puts every drive task the schedule holds back to done, so the next reschedule offers it again.
  void finishTasks() {
    for (auto& task : io.tasks)
      if (task->state() == comm::schedule::TaskState::eScheduled) {
        task->setState(comm::schedule::TaskState::eRunning);
        task->setState(comm::schedule::TaskState::eFinished);
      }
  }
  // Lists the stages offered since io.tasks had `first` entries, in the order they were offered.
  // Callers note the size before the action they test; tasks that are not io tasks are left out.
  std::vector<int32_t> stagesFrom(size_t first) const {
    std::vector<int32_t> stages;
    for (size_t i = first; i < io.tasks.size(); ++i)
      if (auto task = std::dynamic_pointer_cast<schedule::IIoTask>(io.tasks[i])) stages.push_back(task->stage());
    return stages;
  }
  BufferedDevice& buffered() { return *device->device(); }
};

TEST_F(DeviceStackTest, ReadsAreChunkedAndStopAtTheInputLimit) {
  // Five chunks take 40,960 bytes and leave 4,040 in the socket, so the refused sixth read is due
  // to the input limit and not to an empty socket.
  sendFromPeer(45000);
  int reads = 0;
  while (!device->input().isFull() && reads < 100) {
    ZTResult result = buffered().read();
    // The socket is not marked readable yet. Running the pool lets the monitor report it, and such
    // a round is not counted as a read.
    if (result.getCode() == DeviceResult::eNoProgress) {
      monitor.pool()->runOnce(20);
      continue;
    }
    ASSERT_FALSE(result.isError()) << result.getCode();
    ++reads;
  }
  ASSERT_TRUE(device->input().isFull());
  EXPECT_EQ(device->input().blockCount(), 5u);  // 4 x 8,192 < 33,792 <= 5 x 8,192
  EXPECT_EQ(device->input().bytes(), 5u * 8192u);
  EXPECT_EQ(buffered().read().getCode(), ZTError::ePreconditionFailed);
  EXPECT_FALSE(device->canRead());
  EXPECT_EQ(stats->bytesRead, 5u * 8192u);
  EXPECT_EQ(buffered().write().getCode(), ZTError::ePreconditionFailed);
  // forward() fills the same input buffer as a socket read, so the same limit refuses it, here
  // with eEnd and a log line.
  EXPECT_EQ(device->forward(blockOf(1)).getCode(), ZTError::eEnd);
  EXPECT_TRUE(log->contains(u"forward: failed to append to the input buffer"));
}

TEST_F(DeviceStackTest, PriorityTenBatchesReadsAndWrites) {
  // The rows read 1 + 1 + 5 = 7 blocks, so eight are enough for every row to find full chunks
  // waiting.
  sendFromPeer(8 * 8192);
  struct Row {
    int32_t priority;
    size_t blocksRead;  // per read task run, while the limit allows
    size_t blocksLeft;  // of three queued blocks after one write task run
  };
  for (const Row& row : {Row{5, 1, 2}, Row{9, 1, 2}, Row{10, 5, 0}}) {
    SCOPED_TRACE(row.priority);
    stack->setPriority(row.priority);
    EXPECT_EQ(device->priority(), row.priority);
    device->read();
    EXPECT_EQ(device->input().blockCount(), row.blocksRead);
    device->drivePush();  // no upper link: the blocks are dropped
    EXPECT_TRUE(device->input().isEmpty());
    for (int i = 0; i < 3; ++i) ASSERT_FALSE(buffered().outputBuffer().append(blockOf(100)).isError());
    device->write();
    EXPECT_EQ(device->output().blockCount(), row.blocksLeft);
    // Rows below ten leave two blocks behind. Without this the next row would start with more than
    // its three.
    buffered().outputBuffer().clear();
  }
}

class WideDeviceStackTest : public DeviceStackTest {
 protected:
  void SetUp() override {
    // Set before build(). Ten chunks are 81,920 bytes, so with this limit a batch is ended by its
    // own count or by the socket, not by a full input buffer.
    bufferLimit = 1u << 20;
    build(true);
  }
};

// Counts the socket reads that reach the raw link.
class CountingLink : public comm::dodiv::JStreamLink {
 public:
  ZTResult write(const void* data, uint32_t length, uint32_t& written) override {
    return next_->write(data, length, written);
  }
  ZTResult read(void* buffer, uint32_t size, uint32_t& got) override {
    // Counted before the call goes down, so a read that finds nothing counts too.
    ++reads;
    return next_->read(buffer, size, got);
  }
  ZTResultCode flush() override { return next_->flush(); }
  ZTResultCode hasBufferedInput() override { return next_->hasBufferedInput(); }
  int reads = 0;
};

TEST_F(WideDeviceStackTest, APriorityTenBatchEndsAtTheReadThatEmptiedTheSocket) {
  auto link = std::make_shared<CountingLink>();
  pair.client->pushLink(link);
  // Two full chunks and a half one: the third read comes back short, and that alone tells the
  // device that the socket is empty.
  sendFromPeer(2 * 8192 + 4096);
  stack->setPriority(10);
  device->read();
  EXPECT_EQ(device->input().blockCount(), 3u);
  EXPECT_EQ(device->input().bytes(), 2u * 8192u + 4096u);
  // No fourth read to be told that nothing is there; the socket stays marked for the next run.
  EXPECT_EQ(link->reads, 3);
  sendFromPeer(100);
  // No pool run lies between the send and this read, so it succeeds only because the earlier short
  // read left the socket marked.
  device->read();
  EXPECT_EQ(device->input().bytes(), 2u * 8192u + 4196u);
}

TEST_F(WideDeviceStackTest, PriorityTenReadsTenChunksPerRun) {
  // Two chunks more than a batch takes, so the first run stops at its count of ten. Nothing drains
  // the input in between, hence 11 blocks after the single read at priority 1.
  sendFromPeer(12 * 8192);
  stack->setPriority(10);
  device->read();
  EXPECT_EQ(device->input().blockCount(), 10u);
  stack->setPriority(1);
  device->read();
  EXPECT_EQ(device->input().blockCount(), 11u);
}

TEST_F(DeviceStackTest, RescheduleOffersReadWritePushPullInThatOrder) {
  namespace S = schedule::IoStage;
  // A task still in the scheduled state is not offered again, so earlier ones must be finished
  // before the new offers can be seen.
  finishTasks();
  ASSERT_FALSE(buffered().outputBuffer().append(blockOf(10)).isError());
  size_t first = io.tasks.size();
  ASSERT_FALSE(device->forward(blockOf(10)).isError());
  EXPECT_EQ(stagesFrom(first), (std::vector<int32_t>{S::eRead, S::eWrite, S::ePush}));
  // Pulling waits for an empty output buffer and a request from above.
  finishTasks();
  buffered().outputBuffer().clear();
  first = io.tasks.size();
  device->handleInbound(comm::stack::NotifyEvent(nullptr));
  // The push is offered again because the block forwarded above is still in the input buffer.
  EXPECT_EQ(stagesFrom(first), (std::vector<int32_t>{S::eRead, S::ePush, S::ePull}));
}

TEST_F(DeviceStackTest, AnEmptyPullWaitsForTheNextRequest) {
  auto transport = std::make_shared<iotest::Endpoint>(0, 1, 1);
  ASSERT_FALSE(comm::stack::linkStacks(true, transport, stack).isError());
  device->handleInbound(comm::stack::NotifyEvent(nullptr));
  EXPECT_TRUE(device->wantsPull());
  // The transport has nothing to give, so the pull uses up the request. A shutdown event then
  // counts as a new request, just as a notify does.
  device->drivePull();
  EXPECT_FALSE(device->pullRequested());
  EXPECT_FALSE(device->wantsPull());
  device->handleInbound(comm::io::stack::ShutdownEvent());
  EXPECT_TRUE(device->wantsPull());
}

TEST_F(DeviceStackTest, EventsAfterTheDeviceClosedAreIgnoredQuietly) {
  device->close();
  ASSERT_FALSE(device->isOpen());
  device->handleInbound(comm::stack::PeerInfoEvent(false, nullptr));
  device->handleInbound(comm::stack::NotifyEvent(nullptr));
  EXPECT_FALSE(device->pullRequested());
  EXPECT_FALSE(log->contains(u"spurious"));
}

// A full read's block goes up and comes back for a later read only once nobody above holds it:
// bytes still held are never overwritten.
TEST_F(DeviceStackTest, AReadBlockIsTakenBackOnlyOnceNothingAboveHoldsIt) {
  auto readOne = [&](uint8_t fill, std::shared_ptr<ZTMemBlock>& out) {
    std::vector<uint8_t> data(BufferedDevice::kReadBlock, fill);
    uint32_t sent = 0;
    ASSERT_FALSE(pair.server->write(data.data(), BufferedDevice::kReadBlock, sent).isError());
    ZTResult result = buffered().read();
    for (int i = 0; i < 50 && result.getCode() == DeviceResult::eNoProgress; ++i) {
      monitor.pool()->runOnce(20);
      result = buffered().read();
    }
    ASSERT_FALSE(result.isError()) << result.getCode();
    ASSERT_FALSE(buffered().inputBuffer().popFront(out).isError());
    ASSERT_EQ(out->size(), BufferedDevice::kReadBlock);
  };
  auto filledWith = [](const ZTMemBlock& block, uint8_t fill) {
    for (uint32_t i = 0; i < block.size(); ++i)
      if (block.data()[i] != fill) return false;
    return true;
  };
  // One block more than kLentBlocks, all held at once, so reuse that ignored the holders would
  // show as a wrong fill in an earlier block.
  std::vector<std::shared_ptr<ZTMemBlock>> held(BufferedDevice::kLentBlocks + 1);
  for (size_t i = 0; i < held.size(); ++i) readOne(static_cast<uint8_t>('a' + i), held[i]);
  for (size_t i = 0; i < held.size(); ++i) EXPECT_TRUE(filledWith(*held[i], static_cast<uint8_t>('a' + i))) << i;
  // Released above: the next read lands in the released block.
  const ZTMemBlock* released = held[2].get();
  held[2].reset();
  std::shared_ptr<ZTMemBlock> again;
  readOne('z', again);
  EXPECT_EQ(again.get(), released);
  EXPECT_TRUE(filledWith(*again, 'z'));
  for (size_t i = 0; i < held.size(); ++i) {
    if (held[i]) {
      EXPECT_TRUE(filledWith(*held[i], static_cast<uint8_t>('a' + i))) << i;
    }
  }
}

TEST_F(DeviceStackTest, ANothingNowReadChangesNothing) {
  ASSERT_FALSE(device->read().isError());
  EXPECT_TRUE(device->canRead());
  EXPECT_TRUE(device->input().isEmpty());
  EXPECT_TRUE(owner.events.empty());
}

TEST_F(DeviceStackTest, ThePushThatDrainsAShuttingDownStackClosesIt) {
  fillInput();
  // Unread input keeps the stack in the shutting-down state; it closes only when drivePush has
  // emptied the buffer.
  stack->handleInbound(comm::io::stack::ShutdownEvent());
  ASSERT_EQ(stack->state(), IoStackState::eShuttingDown);
  EXPECT_FALSE(device->isDrained());
  device->drivePush();  // no upper link: the blocks are dropped
  EXPECT_EQ(stack->state(), IoStackState::eClosed);
  EXPECT_FALSE(device->isOpen());
}

}  // namespace
