#include <gtest/gtest.h>

#include "comm/tests/CommTestSupport.h"
#include "comm/tests/io/IoPipe.h"

namespace {

TEST(IoStackPipeTest, MovesHundredMebibytesBothWaysOverLoopback) {
  constexpr uint64_t kBytes = 100ull << 20;
  iotest::IoPipe pipe;
  ASSERT_TRUE(pipe.open(kBytes, 16384));
  ASSERT_TRUE(pipe.runUntil(kBytes, 120));
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(pipe.endpoints[i]->sentAll());
    EXPECT_EQ(pipe.endpoints[1 - i]->received, kBytes);
    EXPECT_EQ(pipe.endpoints[1 - i]->receivedHash, pipe.endpoints[i]->sentHash) << i;
  }
  EXPECT_TRUE(pipe.devices[0]->buffersEmpty());
  EXPECT_EQ(pipe.stacks[0]->state(), comm::io::stack::IoStackState::eRunning);
}

TEST(DeviceBufferTest, ConsumeWalksAcrossBlocks) {
  comm::io::stack::DeviceBuffer buffer(10);
  for (uint32_t size : {4u, 6u}) {
    auto block = std::make_shared<ZTMemBlock>();
    block->resize(size);
    buffer.append(block);
  }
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

}  // namespace
