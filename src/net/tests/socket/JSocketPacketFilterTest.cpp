#include "net/socket/JSocketPacketFilter.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>

#include "net/socket/JSocket.h"

using namespace comm::dodiv;

namespace {

// Encodes a block as "<data>" and decodes by upper-casing; either way can be told to fail.
struct MarkingCodec : PacketCodec {
  ZTResult protectAnswer = ZTError::eNoError;
  ZTResult processAnswer = ZTError::eNoError;
  ZTResult protect(const void* data, uint32_t length, ZTMemWriter& out) override {
    if (protectAnswer.isError()) return protectAnswer;
    std::string encoded = "<" + std::string(static_cast<const char*>(data), length) + ">";
    return out.writeBytes(encoded.data(), static_cast<uint32_t>(encoded.size()));
  }
  ZTResult process(ZTMemReader& received, ZTMemWriter& out) override {
    std::string text(reinterpret_cast<const char*>(received.getReadPointer()), received.remaining());
    received.skip(received.remaining());
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ZTResult wrote = out.writeBytes(text.data(), static_cast<uint32_t>(text.size()));
    return wrote.isError() ? wrote : processAnswer;
  }
};

// The link below: each write takes the next count of `takes` (all when none is left; 0 answers
// would-block), each read delivers the next text of `arrivals` (nothing: 2024).
struct ScriptedLink : JStreamLink {
  std::deque<uint32_t> takes;
  std::deque<std::string> arrivals;
  std::string sent;
  int reads = 0;
  ZTResult write(const void* data, uint32_t length, uint32_t& written) override {
    uint32_t take = length;
    if (!takes.empty()) {
      take = std::min(take, takes.front());
      takes.pop_front();
    }
    written = take;
    if (take == 0) return ZTResult(JSocketResult::eWouldBlock);
    sent.append(static_cast<const char*>(data), take);
    return ZTError::eNoError;
  }
  ZTResult read(void* buffer, uint32_t size, uint32_t& got) override {
    ++reads;
    got = 0;
    if (arrivals.empty()) return ZTError::eTimeout;
    std::string& next = arrivals.front();
    got = std::min<uint32_t>(size, static_cast<uint32_t>(next.size()));
    std::memcpy(buffer, next.data(), got);
    next.erase(0, got);
    if (next.empty()) arrivals.pop_front();
    return ZTError::eNoError;
  }
  ZTResultCode flush() override { return ZTNetworkStatus::eFlushAll; }
  ZTResultCode hasBufferedInput() override { return ZTStatus::eNo; }
};

class JSocketPacketFilterTest : public ::testing::Test {
 protected:
  void SetUp() override { filter->setNext(below); }
  ZTResult write(const std::string& text, uint32_t& written) {
    return filter->write(text.data(), static_cast<uint32_t>(text.size()), written);
  }
  // One read into a buffer of `size`; the text read, or the code as "#code".
  std::string read(uint32_t size) {
    std::string buffer(size, '\0');
    uint32_t got = 0;
    ZTResult result = filter->read(buffer.data(), size, got);
    if (result.isError()) return "#" + std::to_string(result.getCode());
    return buffer.substr(0, got);
  }

  std::shared_ptr<MarkingCodec> codec = std::make_shared<MarkingCodec>();
  std::shared_ptr<ScriptedLink> below = std::make_shared<ScriptedLink>();
  std::shared_ptr<JSocketPacketFilter> filter = std::make_shared<JSocketPacketFilter>(codec);
};

TEST_F(JSocketPacketFilterTest, APartlyTakenWriteCountsWholeAndItsRestGoesFirst) {
  uint32_t written = 0;
  below->takes = {3};
  ASSERT_FALSE(write("hello", written).isError());
  EXPECT_EQ(written, 5u) << "the data was encoded: all of it is taken";
  EXPECT_EQ(below->sent, "<he");
  EXPECT_EQ(filter->hasBufferedInput(), ZTStatus::eYes);

  below->takes = {2};
  ASSERT_FALSE(write("ab", written).isError());
  EXPECT_EQ(written, 0u) << "the rest went only in part again: nothing new is taken";
  EXPECT_EQ(below->sent, "<hell");

  ASSERT_FALSE(write("ab", written).isError());
  EXPECT_EQ(written, 2u);
  EXPECT_EQ(below->sent, "<hello><ab>");
  EXPECT_EQ(filter->hasBufferedInput(), ZTStatus::eNo);
}

TEST_F(JSocketPacketFilterTest, ALinkThatCanTakeNothingKeepsTheEncodedBytesForTheFlush) {
  uint32_t written = 0;
  below->takes = {0};
  ASSERT_FALSE(write("hi", written).isError()) << "encoded bytes are never encoded twice";
  EXPECT_EQ(written, 2u);
  EXPECT_EQ(below->sent, "");

  below->takes = {0};
  EXPECT_EQ(write("more", written).getCode(), JSocketResult::eWouldBlock);
  EXPECT_EQ(written, 0u);
  below->takes = {0};
  EXPECT_EQ(filter->flush(), ZTNetworkStatus::eFlushNone);
  below->takes = {1};
  EXPECT_EQ(filter->flush(), ZTNetworkStatus::eFlushSome);
  EXPECT_EQ(filter->flush(), ZTNetworkStatus::eFlushAll);
  EXPECT_EQ(filter->flush(), ZTNetworkStatus::eFlushAll) << "nothing pending";
  EXPECT_EQ(below->sent, "<hi>");
}

TEST_F(JSocketPacketFilterTest, AFailingEncodeTakesNothing) {
  codec->protectAnswer = ZTResult(ZTError::eUnexpected, u"refused");
  uint32_t written = 7;
  EXPECT_EQ(write("data", written).getCode(), ZTError::eUnexpected);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(below->sent, "");
  EXPECT_EQ(filter->hasBufferedInput(), ZTStatus::eNo);
}

TEST_F(JSocketPacketFilterTest, ASmallBufferGetsWhatFitsAndTheRestComesFirst) {
  below->arrivals = {"abcdef"};
  EXPECT_EQ(read(4), "ABCD");
  EXPECT_EQ(filter->undeliveredInput(), 2u);
  below->arrivals = {"gh"};
  EXPECT_EQ(read(4), "EFGH") << "the rest first, then what the link has now";
  EXPECT_EQ(below->reads, 2);
  EXPECT_EQ(read(4), "#2024") << "nothing decoded and nothing below";
  below->arrivals = {"x"};
  EXPECT_EQ(read(4), "X");
}

TEST_F(JSocketPacketFilterTest, TheInitialBytesComeFirstWithoutReadingTheLink) {
  filter = std::make_shared<JSocketPacketFilter>(codec, "early", 5);
  filter->setNext(below);
  below->arrivals = {"late"};
  EXPECT_EQ(filter->undeliveredInput(), 5u);
  EXPECT_EQ(read(5), "early");
  EXPECT_EQ(below->reads, 0);
  EXPECT_EQ(read(16), "LATE");
}

TEST_F(JSocketPacketFilterTest, BytesDecodedBeforeTheEndAreDeliveredThenTheEndStays) {
  codec->processAnswer = ZTResult(ZTError::eEnd, u"close message");
  below->arrivals = {"bye"};
  EXPECT_EQ(read(2), "BY");
  EXPECT_EQ(read(2), "E");
  EXPECT_EQ(read(2), "#2014");
  below->arrivals = {"after"};
  EXPECT_EQ(read(8), "#2014") << "a closed codec is not fed again";
  EXPECT_EQ(below->reads, 1);
}

TEST(JSocketPacketFilterAlone, WithoutALinkBelowEveryTransferFails) {
  JSocketPacketFilter filter(std::make_shared<MarkingCodec>());
  uint32_t count = 0;
  char buffer[4];
  ZTResult wrote = filter.write("x", 1, count);
  ZTResult read = filter.read(buffer, sizeof(buffer), count);
  for (const ZTResult* r : {&wrote, &read}) {
    EXPECT_EQ(r->getCode(), ZTError::eNotInitialized);
    EXPECT_NE(std::u16string(r->getMessage()).find(u"No forwarding filter"), std::u16string::npos);
  }
}

}  // namespace
