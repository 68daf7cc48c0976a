#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "pal/objcall/PalObjectCallFrame.h"
#include "pal/objcall/PalObjectCallInternal.h"

namespace pal::objcall {
namespace {

std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 31 + (i >> 9));
  return v;
}

// Growth from the inline bytes through the heap to blocks of their own and past them keeps every
// byte, whichever way each step grows (append's doubling, reserve, a mapping grown again).
TEST(WipedBufferTest, GrowingAcrossEveryKindOfBlockKeepsTheContents) {
  const size_t steps[] = {100, 240, 241, 4096, 100000, 131071, 131072, 131073, 300000, 1u << 20, 3000001};
  WipedBuffer b;
  std::vector<uint8_t> expected;
  uint8_t seed = 1;
  for (size_t target : steps) {
    const std::vector<uint8_t> more = pattern(target - expected.size(), seed++);
    if (seed % 2) {
      ASSERT_TRUE(b.reserve(target));
    }
    ASSERT_TRUE(b.append(more.data(), more.size()));
    expected.insert(expected.end(), more.begin(), more.end());
    ASSERT_EQ(b.size(), expected.size());
    ASSERT_GE(b.capacity(), b.size());
    ASSERT_EQ(std::vector<uint8_t>(b.data(), b.data() + b.size()), expected) << "after growing to " << target;
  }
}

TEST(WipedBufferTest, MovedAndClearedBlocksKeepWhatTheyShould) {
  for (size_t n : {size_t{200}, size_t{5000}, size_t{400000}}) {
    const std::vector<uint8_t> bytes = pattern(n, 7);
    WipedBuffer a;
    ASSERT_TRUE(a.append(bytes.data(), n));
    WipedBuffer b(std::move(a));
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(std::vector<uint8_t>(b.data(), b.data() + b.size()), bytes) << n;
    WipedBuffer c;
    ASSERT_TRUE(c.append("x", 1));
    c = std::move(b);
    EXPECT_EQ(std::vector<uint8_t>(c.data(), c.data() + c.size()), bytes) << n;
    const size_t capacity = c.capacity();
    c.clear();
    EXPECT_EQ(c.size(), 0u);
    EXPECT_EQ(c.capacity(), capacity) << "the block stays for reuse";
    ASSERT_TRUE(c.append(bytes.data(), n));
    EXPECT_EQ(std::vector<uint8_t>(c.data(), c.data() + c.size()), bytes) << n;
  }
}

// The accepting side may call at once over a connection it has just welcomed: the client reads
// the welcome and leaves the call's bytes to the connection, which then reads the call whole.
TEST(WelcomeTest, ACallRightBehindTheWelcomeStaysWhole) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  const std::vector<uint8_t> payload = pattern(40, 3);
  uint8_t header[kFrameHeaderBytes];
  encodeHeader(FrameHeader{FrameType::Call, 0, static_cast<uint32_t>(payload.size()), 77, 5}, header);
  std::vector<uint8_t> call(header, header + kFrameHeaderBytes);
  call.insert(call.end(), payload.begin(), payload.end());
  ASSERT_TRUE(sendWelcome(fds[0], hr::S_OK_));
  ASSERT_EQ(::send(fds[0], call.data(), call.size(), 0), static_cast<ssize_t>(call.size()));
  EXPECT_EQ(readWelcome(fds[1], Clock::now() + std::chrono::seconds(30)), hr::S_OK_);
  ::close(fds[0]);
  FrameAssembler assembler;
  Frame frame;
  FrameAssembler::Status status;
  while ((status = assembler.next(frame)) == FrameAssembler::Status::NeedMore) {
    const auto [at, room] = assembler.space();
    const ssize_t n = ::recv(fds[1], at, room, 0);
    if (n <= 0) break;
    assembler.received(static_cast<size_t>(n));
  }
  ::close(fds[1]);
  ASSERT_EQ(status, FrameAssembler::Status::Frame);
  EXPECT_EQ(frame.header.type, FrameType::Call);
  EXPECT_EQ(frame.header.callId, 77u);
  EXPECT_EQ(std::vector<uint8_t>(frame.payload.bytes.data(), frame.payload.bytes.data() + frame.payload.bytes.size()),
            payload);
}

}  // namespace
}  // namespace pal::objcall
