/*
 * Drives the chat entry point through its command interface, with a fake chat channel on one side
 * and recording callbacks on the other. The fixture wraps a message in a QBNObject and sends or
 * posts it; the first command that needs the chat makes the entry point register its listener with
 * the channel. Lines spoken on the fake channel then go through that listener, and a waiting
 * request is answered on the same thread, so the tests can check the recorder straight afterwards.
 * A test must therefore issue such a command before it lets the channel speak.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "automation/ChatPlugin.pb.h"
#include "automation/ZTError.pb.h"
#include "automation/entrypoints/CChatCustomerEntryPoint.h"
#include "chat/ChatMessage.h"

namespace {

using namespace TVQ::Chat;

// Stands in for the chat. say() calls the listener without a null check, so a registration must
// have been accepted first. Each line gets the next value of time, starting at 1.
class FakeChatChannel final : public CRemotableObject<IChatChannel> {
 public:
  ZTResult sendMessage(const ZTString& text) override {
    sent.push_back(text);
    return ZTError::eNoError;
  }
  ZTResult registerListener(const std::shared_ptr<IChatChannelListener>& l) override {
    // Counted before the refusal, so registrations is the number of attempts, not of successes.
    ++registrations;
    if (refuse) return ZTError::eNoAccess;
    listener = l;
    return ZTError::eNoError;
  }
  ZTResult unregisterListener(const std::shared_ptr<IChatChannelListener>&) override { return ZTError::eNoError; }
  void say(const char16_t* text, int32_t author) {
    listener->messageReceivedEvent(ChatMessage(ZTString(text), author, ++time));
  }
  std::shared_ptr<IChatChannelListener> listener;
  std::vector<ZTString> sent;
  int registrations = 0;
  bool refuse = false;
  int64_t time = 0;
};

// Records each answer as a code and a parsed response. The mutex is recursive because onResponse
// runs while it is held: with a plain one, an answer reaching the same recorder from inside that
// callback would lock it twice on one thread.
class ChatAnswerRecorder final : public CRemotableObject<IQBNAsyncCallback> {
 public:
  ZTResult sendResponse(const ZTResult& result, const std::string& bytes) override {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    codes.push_back(result.getCode());
    // Added for an answer without bytes as well, so codes[i] and responses[i] belong to the same
    // answer.
    responses.emplace_back();
    if (!bytes.empty()) {
      EXPECT_TRUE(responses.back().ParseFromString(bytes));
    }
    if (onResponse) onResponse();
    return ZTError::eNoError;
  }
  ZTResult stopDelegator(int32_t) override { return ZTError::eNoError; }
  std::recursive_mutex mutex;
  std::vector<ZTResultCode> codes;
  std::vector<GetChatMessagesResponse> responses;
  std::function<void()> onResponse;
};

struct ChatFixture {
  ChatFixture() {
    CChatCustomerEntryPoint::Surface surface;
    // Reads the channel member at each call, so a test can take the chat away after construction.
    // The lambda keeps a pointer to the fixture, which must therefore not be copied or moved while
    // the entry point is in use.
    surface.findChannel = [this](std::shared_ptr<IChatChannel>& out) {
      out = channel;
      return out ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eUnexpected);
    };
    ep = std::make_shared<CChatCustomerEntryPoint>(surface);
  }
  QBNObject command(const google::protobuf::Message& m) {
    QBNObject o;
    o.set_name(m.GetDescriptor()->full_name());
    o.set_value(m.SerializeAsString());
    return o;
  }
  ZTResultCode post(const google::protobuf::Message& m, const std::shared_ptr<ChatAnswerRecorder>& cb) {
    return ep->postCommand(command(m), cb).getCode();
  }
  ZTResultCode send(const google::protobuf::Message& m) {
    std::string response;
    const ZTResultCode code = ep->sendCommand(command(m), response).getCode();
    // The commands sent through this helper answer with a code alone; one that writes a response
    // would fail here.
    EXPECT_TRUE(response.empty());
    return code;
  }
  std::shared_ptr<FakeChatChannel> channel = std::make_shared<FakeChatChannel>();
  std::shared_ptr<CChatCustomerEntryPoint> ep;
};

std::vector<std::string> texts(const GetChatMessagesResponse& r) { return {r.messages().begin(), r.messages().end()}; }

TEST(ChatEntryPointTest, AnEmptyHistoryWaitsAndTheNextUpdateAnswersOnlyTheNewLines) {
  ChatFixture f;
  auto first = std::make_shared<ChatAnswerRecorder>();
  EXPECT_EQ(f.post(GetChatMessagesCommand(), first), ZTError::eNoError);
  EXPECT_TRUE(first->codes.empty());
  ASSERT_TRUE(f.channel->listener);
  f.channel->say(u"hello", 7);
  ASSERT_EQ(first->responses.size(), 1u);
  EXPECT_EQ(first->codes[0], ZTError::eNoError);
  EXPECT_EQ(first->responses[0].count(), 1);
  EXPECT_EQ(texts(first->responses[0]), (std::vector<std::string>{"hello"}));
  EXPECT_EQ(first->responses[0].participantid(0), 7);

  // With a history, every Get answers the whole of it at once.
  f.channel->say(u"second", 8);
  for (int i = 0; i < 2; ++i) {
    auto again = std::make_shared<ChatAnswerRecorder>();
    EXPECT_EQ(f.post(GetChatMessagesCommand(), again), ZTError::eNoError);
    ASSERT_EQ(again->responses.size(), 1u);
    EXPECT_EQ(texts(again->responses[0]), (std::vector<std::string>{"hello", "second"}));
  }
  // Three requests were posted, yet the listener was registered once. A second registration could
  // deliver each line twice.
  EXPECT_EQ(f.channel->registrations, 1);
}

TEST(ChatEntryPointTest, NewLinesWaitForTheNextGetNew) {
  ChatFixture f;
  // Registers the listener before any request exists, so the two lines are collected first and the
  // later GetNew is answered at once.
  EXPECT_EQ(f.send(InitializeChatCommand()), ZTError::eNoError);
  f.channel->say(u"a", 1);
  f.channel->say(u"b", 2);
  auto cb = std::make_shared<ChatAnswerRecorder>();
  EXPECT_EQ(f.post(GetNewChatMessagesCommand(), cb), ZTError::eNoError);
  ASSERT_EQ(cb->responses.size(), 1u);
  EXPECT_EQ(texts(cb->responses[0]), (std::vector<std::string>{"a", "b"}));
  // Taken: the next GetNew waits for a line that is really new.
  auto next = std::make_shared<ChatAnswerRecorder>();
  EXPECT_EQ(f.post(GetNewChatMessagesCommand(), next), ZTError::eNoError);
  EXPECT_TRUE(next->codes.empty());
  f.channel->say(u"c", 3);
  ASSERT_EQ(next->responses.size(), 1u);
  EXPECT_EQ(texts(next->responses[0]), (std::vector<std::string>{"c"}));
}

TEST(ChatEntryPointTest, ClearNewForgetsOnlyTheNewLines) {
  ChatFixture f;
  EXPECT_EQ(f.send(InitializeChatCommand()), ZTError::eNoError);
  f.channel->say(u"a", 1);
  EXPECT_EQ(f.send(ClearNewChatMessagesCommand()), ZTError::eNoError);
  auto fresh = std::make_shared<ChatAnswerRecorder>();
  EXPECT_EQ(f.post(GetNewChatMessagesCommand(), fresh), ZTError::eNoError);
  EXPECT_TRUE(fresh->codes.empty());
  auto all = std::make_shared<ChatAnswerRecorder>();
  EXPECT_EQ(f.post(GetChatMessagesCommand(), all), ZTError::eNoError);
  // The first request was replaced: its caller hears so instead of waiting for ever.
  ASSERT_EQ(fresh->codes.size(), 1u);
  // Just an error is required here, not a particular code.
  EXPECT_NE(fresh->codes[0], ZTError::eNoError);
  ASSERT_EQ(all->responses.size(), 1u);
  EXPECT_EQ(texts(all->responses[0]), (std::vector<std::string>{"a"}));
}

TEST(ChatEntryPointTest, TextsGoOutAsUtf8CutOnCharacterBoundaries) {
  ChatFixture f;
  EXPECT_EQ(f.send(InitializeChatCommand()), ZTError::eNoError);
  const std::u16string longAscii(600, u'x');
  const std::u16string longAccents(300, u'\u00e9');  // two bytes each
  f.channel->say(u"gr\u00fc\u00df \u20ac", 1);
  f.channel->say(longAscii.c_str(), 2);
  f.channel->say(longAccents.c_str(), 3);
  auto cb = std::make_shared<ChatAnswerRecorder>();
  EXPECT_EQ(f.post(GetChatMessagesCommand(), cb), ZTError::eNoError);
  ASSERT_EQ(cb->responses.size(), 1u);
  const auto got = texts(cb->responses[0]);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], "gr\xc3\xbc\xc3\x9f \xe2\x82\xac");
  // 600 bytes are cut to 511. The accents also make 600 bytes, but a cut at 511 would split the
  // 256th character, so 255 whole ones remain, 510 bytes.
  EXPECT_EQ(got[1], std::string(511, 'x'));
  std::string accents;
  for (int i = 0; i < 255; ++i) accents += "\xc3\xa9";
  EXPECT_EQ(got[2], accents);
}

TEST(ChatEntryPointTest, SendAndLaunchReachTheChat) {
  ChatFixture f;
  SendChatMessageCommand message;
  message.set_message("caf\xc3\xa9");
  EXPECT_EQ(f.send(message), ZTError::eNoError);
  ASSERT_EQ(f.channel->sent.size(), 1u);
  EXPECT_EQ(f.channel->sent[0], ZTString(u"caf\u00e9"));
  // No chat view to open: the customer UI is gone.
  EXPECT_EQ(f.send(LaunchChatCommand()), ZTError::eUnexpected);
  EXPECT_EQ(f.send(CloseChatCommand()), ZTError::eNoError);
  int32_t type = 0;
  // The schema declares this message, but the entry point has no handler for it, so declaring a
  // command is not enough to make it known.
  EXPECT_EQ(f.ep->getCommandType("TVQ.Chat.ClearAllNewChatMessagesCommand", type).getCode(),
            QBNAgentLib::ZTError::ZTResult::ZTQBNAgentError_eUnknownRequest);
  EXPECT_EQ(f.ep->implementInterface("TVQ.Chat").getCode(), ZTStatus::eYes);
}

TEST(ChatEntryPointTest, ARefusedRegistrationIsNotTriedAgain) {
  ChatFixture f;
  f.channel->refuse = true;
  EXPECT_EQ(f.send(InitializeChatCommand()), ZTError::eNoError);
  // Both sends report success although the channel refused: the refusal is not passed on to the
  // sender, and the attempt is remembered even though it failed.
  EXPECT_EQ(f.send(InitializeChatCommand()), ZTError::eNoError);
  EXPECT_EQ(f.channel->registrations, 1);
  // Without a chat the commands still answer; sending reports the missing chat.
  ChatFixture none;
  none.channel.reset();
  EXPECT_EQ(none.send(InitializeChatCommand()), ZTError::eNoError);
  SendChatMessageCommand message;
  message.set_message("x");
  EXPECT_EQ(none.send(message), ZTError::eUnexpected);
}

TEST(ChatEntryPointTest, AnAgentMayCallBackFromInsideTheAnswer) {
  ChatFixture f;
  auto cb = std::make_shared<ChatAnswerRecorder>();
  auto nested = std::make_shared<ChatAnswerRecorder>();
  // The answer's receiver asks again at once, on the answering thread.
  bool asked = false;
  cb->onResponse = [&] {
    // exchange returns the old value, so the first answer asks again and later ones return at
    // once, which keeps the callback from posting without end.
    if (std::exchange(asked, true)) return;
    EXPECT_EQ(f.post(GetNewChatMessagesCommand(), nested), ZTError::eNoError);
  };
  EXPECT_EQ(f.post(GetChatMessagesCommand(), cb), ZTError::eNoError);
  f.channel->say(u"one", 1);
  ASSERT_EQ(cb->responses.size(), 1u);
  // The line "one" was already taken by the answer in progress, so the nested request waits for
  // the next line instead of getting the same one again.
  EXPECT_TRUE(nested->codes.empty());
  f.channel->say(u"two", 1);
  ASSERT_EQ(nested->responses.size(), 1u);
  EXPECT_EQ(texts(nested->responses[0]), (std::vector<std::string>{"two"}));
}

}  // namespace
