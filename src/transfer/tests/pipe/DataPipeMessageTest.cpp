// Pipe command frames: cutting them out of received chunks however the bytes are split, their
// order, empty payloads, the length fix on the send side and the cap on announced lengths.
#include <gtest/gtest.h>

#include <vector>

#include "transfer/pipe/DataPipeDefs.h"
#include "transfer/pipe/ZTDataPipeMessage.h"

namespace {

struct Frame {
  uint8_t command;
  std::vector<uint8_t> payload;
  bool operator==(const Frame&) const = default;
};

struct Collector : IDataPipeMessageSink {
  ZTResult IncomingMessage(uint8_t command, const ZTMemBlockPtr& payload) override {
    Frame f{command, {}};
    // A frame without content may come as a null block; it is recorded as an empty payload, equal
    // to one that came as an empty block.
    if (payload) f.payload.assign(payload->data(), payload->data() + payload->size());
    frames.push_back(f);
    // The frame is recorded before the answer is given, so a sink set to fail still shows what
    // reached it.
    return answer;
  }
  std::vector<Frame> frames;
  ZTResult answer = ZTError::eNoError;
};

// Returns header and payload as they go on the wire: five bytes for the command and length, then
// the content.
std::vector<uint8_t> bytesOf(uint8_t command, const std::vector<uint8_t>& payload) {
  ZTMemBlockPtr frame;
  EXPECT_FALSE(buildPipeFrame(command, payload.data(), static_cast<int32_t>(payload.size()), frame).isError());
  return {frame->data(), frame->data() + frame->size()};
}

// Feeds `stream` in the given chunks the way the pipe's reader does: bytes a chunk did not use
// stay in front of the next one.
ZTResult feed(const std::vector<uint8_t>& stream, const std::vector<size_t>& cuts, Collector& sink) {
  // Carries a partly read message from one chunk to the next, so it has to outlive the loop's
  // reader and block.
  std::unique_ptr<ZTDataPipeMessage> underWay;
  std::vector<uint8_t> held;
  size_t at = 0;
  ZTResult last = ZTError::eNoError;
  std::vector<size_t> ends = cuts;
  ends.push_back(stream.size());
  for (size_t end : ends) {
    // Skips a cut that adds no bytes, because parseMessages answers an empty chunk with
    // ePreconditionFailed. Cuts must be ascending and no greater than the stream's size.
    if (end <= at) continue;
    held.insert(held.end(), stream.begin() + at, stream.begin() + end);
    at = end;
    auto block = std::make_shared<ZTMemBlock>(held.data(), static_cast<uint32_t>(held.size()));
    ZTMemReader reader(block);
    last = parseMessages(underWay, reader, &sink);
    // Running out of bytes inside a frame is normal between chunks, so eIncomplete goes on to the
    // next one. Any other error ends the feed.
    if (last.isError() && last.getCode() != ZTError::eIncomplete) return last;
    held.assign(held.end() - reader.remaining(), held.end());
  }
  // The result of the last chunk only. A stream that ends inside a frame therefore returns
  // eIncomplete, which the callers' isError() checks catch.
  return last;
}

TEST(DataPipeMessageTest, FrameSplitAtEveryByteIsDispatchedOnce) {
  const std::vector<uint8_t> payload = {9, 8, 7, 6, 5, 4, 3};
  const std::vector<uint8_t> stream = bytesOf(77, payload);
  // The stream is 12 bytes, 5 of header and 7 of payload. Cuts 1 to 4 fall inside the header, 5
  // between header and payload, and 6 to 11 inside the payload.
  for (size_t cut = 1; cut < stream.size(); ++cut) {
    Collector sink;
    EXPECT_FALSE(feed(stream, {cut}, sink).isError()) << cut;
    ASSERT_EQ(sink.frames.size(), 1u) << cut;
    EXPECT_EQ(sink.frames[0], (Frame{77, payload})) << cut;
  }
  // Byte by byte.
  std::vector<size_t> every;
  for (size_t i = 1; i < stream.size(); ++i) every.push_back(i);
  Collector sink;
  EXPECT_FALSE(feed(stream, every, sink).isError());
  EXPECT_EQ(sink.frames, (std::vector<Frame>{{77, payload}}));
}

TEST(DataPipeMessageTest, FramesInOneChunkKeepTheirOrderAndEmptyPayloadsComeThrough) {
  std::vector<uint8_t> stream = bytesOf(datapipe::eCmdInit, {});
  // The frame layout in full: one command byte, then the payload length in four bytes, here zero.
  // The length does not count the header.
  EXPECT_EQ(stream, (std::vector<uint8_t>{1, 0, 0, 0, 0}));
  for (uint8_t c = 64; c < 70; ++c) {
    // The payload length grows with the command: 64 carries one byte of value 64, 69 carries six
    // of value 69. A swapped or shifted frame would show up in the comparison.
    const auto more = bytesOf(c, std::vector<uint8_t>(c - 63, c));
    stream.insert(stream.end(), more.begin(), more.end());
  }
  Collector sink;
  // The first frame takes bytes 0 to 4 and command 64 bytes 5 to 10. So cut 3 splits a header, cut
  // 11 falls exactly between two frames, and cut 12 leaves a chunk holding just the command byte
  // of 65.
  EXPECT_FALSE(feed(stream, {3, 11, 12}, sink).isError());
  ASSERT_EQ(sink.frames.size(), 7u);
  EXPECT_EQ(sink.frames[0], (Frame{1, {}}));
  for (uint8_t c = 64; c < 70; ++c) EXPECT_EQ(sink.frames[c - 63], (Frame{c, std::vector<uint8_t>(c - 63, c)}));
}

TEST(DataPipeMessageTest, DispatchErrorsDoNotStopParsing) {
  std::vector<uint8_t> stream = bytesOf(6, {1});
  const auto second = bytesOf(7, {2});
  stream.insert(stream.end(), second.begin(), second.end());
  Collector sink;
  // The sink now fails for both frames. The parser still has to deliver the second one and return
  // success, so a handler's error is not taken for a broken stream.
  sink.answer = ZTError::eNotInitialized;
  EXPECT_FALSE(feed(stream, {}, sink).isError());
  EXPECT_EQ(sink.frames.size(), 2u);
}

TEST(DataPipeMessageTest, WrongLengthFieldIsCorrectedBeforeSending) {
  ZTMemBlockPtr frame;
  ZTMemWriter w;
  ASSERT_FALSE(startPipeFrame(65, frame, w).isError());
  ASSERT_FALSE(w.writeUInt32(0xAABBCCDD).isError());
  ASSERT_FALSE(w.writeUInt8(1).isError());
  // Five bytes of header, four of the 32-bit value and one of the last byte. The block grows as
  // the writer adds to it.
  EXPECT_EQ(frame->size(), 10u);
  // The last byte of the length field is still zero here; startPipeFrame cannot know how much will
  // follow.
  EXPECT_EQ(frame->data()[4], 0);
  ASSERT_TRUE(fixFrameLength(*frame));
  // The corrected length is the block size less the header, 10 - 5 = 5, with the most significant
  // byte first.
  EXPECT_EQ((std::vector<uint8_t>(frame->data(), frame->data() + 5)), (std::vector<uint8_t>{65, 0, 0, 0, 5}));
  // Two bytes cannot hold the five-byte header, so there is no length field to correct.
  ZTMemBlock tooShort(reinterpret_cast<const uint8_t*>("ab"), 2);
  EXPECT_FALSE(fixFrameLength(tooShort));
}

TEST(DataPipeMessageTest, AnnouncedLengthAboveTheCapIsRefusedBeforeAllocating) {
  // Announces 0x7FFFFFFF bytes, but three follow. Getting eBadFormat instead of eIncomplete shows
  // that the length is judged from the header, without waiting for the content.
  const std::vector<uint8_t> stream = {6, 0x7F, 0xFF, 0xFF, 0xFF, 1, 2, 3};
  Collector sink;
  EXPECT_EQ(feed(stream, {}, sink).getCode(), ZTError::eBadFormat);
  EXPECT_TRUE(sink.frames.empty());
  // The largest accepted length still goes through.
  std::vector<uint8_t> big(datapipe::kMaxFramePayload, 0x5A);
  Collector ok;
  EXPECT_FALSE(feed(bytesOf(66, big), {1000}, ok).isError());
  ASSERT_EQ(ok.frames.size(), 1u);
  EXPECT_EQ(ok.frames[0].payload.size(), big.size());
}

TEST(DataPipeMessageTest, EmptyChunkAndIncompleteDispatchAreRefused) {
  std::unique_ptr<ZTDataPipeMessage> underWay;
  auto empty = std::make_shared<ZTMemBlock>();
  ZTMemReader reader(empty);
  Collector sink;
  EXPECT_EQ(parseMessages(underWay, reader, &sink).getCode(), ZTError::ePreconditionFailed);
  // This message has parsed nothing yet, so it must not reach the sink even though a sink is
  // given.
  ZTDataPipeMessage message(5);
  EXPECT_EQ(message.dispatch(&sink).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(ZTDataPipeMessage::forFrame(nullptr)->dispatch(nullptr).getCode(), ZTError::ePreconditionFailed);
}

}  // namespace
