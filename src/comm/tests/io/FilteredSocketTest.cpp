// Io stacks over sockets that carry a packet filter (the TLS link's kind): bytes the filter holds
// back either way must still reach the other end with no further help from the socket.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "comm/tests/io/IoPipe.h"
#include "net/socket/JSocketPacketFilter.h"
#include "testsupport/TvqTimeScale.h"

namespace {

using comm::dodiv::JSocketPacketFilter;

// Frames as a TLS record layer does: a 4-byte length, then the bytes masked; a frame that has not
// all arrived stays inside until it has.
class FramingCodec : public comm::dodiv::PacketCodec {
 public:
  ZTResult protect(const void* data, uint32_t length, ZTMemWriter& out) override {
    std::string frame(4 + length, '\0');
    std::memcpy(frame.data(), &length, 4);
    for (uint32_t i = 0; i < length; ++i) frame[4 + i] = static_cast<char>(static_cast<const uint8_t*>(data)[i] ^ 0x5A);
    return out.writeBytes(frame.data(), static_cast<uint32_t>(frame.size()));
  }
  ZTResult process(ZTMemReader& received, ZTMemWriter& out) override {
    partial_.append(reinterpret_cast<const char*>(received.getReadPointer()), received.remaining());
    received.skip(received.remaining());
    uint32_t length = 0;
    while (partial_.size() >= 4 && (std::memcpy(&length, partial_.data(), 4), partial_.size() >= 4 + length)) {
      for (uint32_t i = 0; i < length; ++i) partial_[4 + i] = static_cast<char>(partial_[4 + i] ^ 0x5A);
      ZTResult wrote = out.writeBytes(partial_.data() + 4, length);
      if (wrote.isError()) return wrote;
      partial_.erase(0, 4 + length);
    }
    return ZTError::eNoError;
  }

 private:
  std::string partial_;
};

// Below a filter: hands at most `cap` bytes of each write down, as a non-blocking send that
// found little room does.
class ThrottleLink : public comm::dodiv::JStreamLink {
 public:
  explicit ThrottleLink(uint32_t cap) : cap_(cap) {}
  ZTResult write(const void* data, uint32_t length, uint32_t& written) override {
    return next_->write(data, length < cap_ ? length : cap_, written);
  }
  ZTResult read(void* buffer, uint32_t size, uint32_t& got) override { return next_->read(buffer, size, got); }
  ZTResultCode flush() override { return next_->flush(); }
  ZTResultCode hasBufferedInput() override { return next_->hasBufferedInput(); }

 private:
  uint32_t cap_;
};

std::shared_ptr<JSocketPacketFilter> filter(const std::string& early = std::string()) {
  return std::make_shared<JSocketPacketFilter>(std::make_shared<FramingCodec>(), early.data(),
                                               static_cast<uint32_t>(early.size()));
}

TEST(FilteredSocketPipeTest, EncodedBytesTheSocketDidNotTakeStillGoAfterTheLastWrite) {
  // Every block leaves most of its encoded bytes in the filter, the last one too, after which the
  // device has nothing of its own left to write.
  constexpr uint64_t kBytes = 256u << 10;
  auto sockets = iotest::IoPipe::connectedPair();
  ASSERT_TRUE(sockets[0] && sockets[1]);
  for (auto& socket : sockets) {
    socket->pushLink(std::make_shared<ThrottleLink>(4096));
    socket->pushLink(filter());
  }
  iotest::IoPipe pipe;
  ASSERT_TRUE(pipe.openOver(sockets, kBytes, 16384, true, 10));
  ASSERT_TRUE(pipe.runUntil(kBytes, 30 * tvqtest::timeScale()))
      << pipe.endpoints[0]->received << " and " << pipe.endpoints[1]->received << " of " << kBytes;
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(pipe.endpoints[1 - i]->received, kBytes) << i;
    EXPECT_EQ(pipe.endpoints[1 - i]->receivedHash, pipe.endpoints[i]->sentHash) << i;
    EXPECT_TRUE(pipe.devices[i]->buffersEmpty()) << i;
  }
}

TEST(FilteredSocketPipeTest, PlaintextDecodedBeforeTheDeviceStartedIsDeliveredWithoutMoreTraffic) {
  // What arrived with the end of a handshake: the socket itself will not turn readable for it.
  const std::string early = "sent behind the last handshake message";
  auto sockets = iotest::IoPipe::connectedPair();
  ASSERT_TRUE(sockets[0] && sockets[1]);
  for (auto& socket : sockets) socket->pushLink(filter(early));
  iotest::IoPipe pipe;
  ASSERT_TRUE(pipe.openOver(sockets, 0, 16384, true, 10));
  ASSERT_TRUE(pipe.runUntil(early.size(), 10 * tvqtest::timeScale()))
      << pipe.endpoints[0]->received << " and " << pipe.endpoints[1]->received;
  const uint64_t hash = iotest::fnv1a(iotest::kFnvOffset, reinterpret_cast<const uint8_t*>(early.data()), early.size());
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(pipe.endpoints[i]->received, early.size()) << i;
    EXPECT_EQ(pipe.endpoints[i]->receivedHash, hash) << i;
  }
}

}  // namespace
