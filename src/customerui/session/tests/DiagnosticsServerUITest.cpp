/*
 * Drives the diagnostics adapter with a fake server behind it and reads the results back from that
 * fake. The fixture's lookup yields a plug-in whose one interface is the fake, so connecting,
 * listener registration and answers can all be checked there. Requests and results are fed in by
 * calling the adapter's event methods directly. With an InstalledSwitcher, work for the UI thread
 * waits until deliver(), which lets a test look at the state on both sides of that turn.
 */
#include <gtest/gtest.h>

#include "customerui/session/CDiagnosticsServerUI.h"
#include "customerui/session/tests/FeaturePluginFakes.h"
#include "customerui/session/tests/SessionFakes.h"

using customerui::test::InstalledSwitcher;
using customerui::test::LookupRecord;
using customerui::test::OneInterfacePlugin;

namespace {

class FakeDiagnosticsServer : public CRemotableObject<IDiagnosticsServer> {
 public:
  std::vector<std::pair<int64_t, std::u16string>> answers;
  std::vector<std::shared_ptr<IDiagnosticsListener>> listeners;
  int unregistered = 0;

  ZTResult processExpertRequest(int64_t timeStamp, const ZTString& action) override {
    answers.emplace_back(timeStamp, action.c_str());
    return ZTError::eNoError;
  }
  ZTResult registerListener(const std::shared_ptr<IDiagnosticsListener>& listener) override {
    listeners.push_back(listener);
    return ZTError::eNoError;
  }
  ZTResult unregisterListener(const std::shared_ptr<IDiagnosticsListener>&) override {
    ++unregistered;
    // Drops the whole list whichever listener is passed; the tests go by the count of calls
    // instead.
    listeners.clear();
    return ZTError::eNoError;
  }
};

ZTContainer request(int64_t timeStamp) {
  ZTContainer c;
  c.setInt64(u"ReqTimeStamp", timeStamp);
  return c;
}

ZTContainer shown(uint8_t byte) {
  ZTContainer c;
  ZTMemBlock block;
  block.resize(1);
  block.data()[0] = byte;
  c.setMemBlock(u"RDData", block);
  return c;
}

class DiagnosticsServerUITest : public ::testing::Test {
 protected:
  // The members' initializers have run by now, so server exists when the plug-in is built around
  // it.
  DiagnosticsServerUITest() {
    lookup.plugin = std::make_shared<OneInterfacePlugin>(DiagnosticsServerIpc::kInterfaceId, server);
    adapter = std::make_shared<CDiagnosticsServerUI>(lookup.lookup());
  }

  std::shared_ptr<FakeDiagnosticsServer> server = std::make_shared<FakeDiagnosticsServer>();
  LookupRecord lookup;
  // Declared after lookup, so this reference is released before the record its callable points
  // into is destroyed.
  std::shared_ptr<CDiagnosticsServerUI> adapter;
};

TEST_F(DiagnosticsServerUITest, ConnectsOnlyOnceTheSessionIndexIsSet) {
  EXPECT_EQ(adapter->initialize().getCode(), ZTError::ePreconditionFailed);
  // The missing index is noticed before any lookup is made.
  EXPECT_TRUE(lookup.asked.empty());

  adapter->setSessionIndex(2);
  ASSERT_FALSE(adapter->initialize().isError());
  ASSERT_EQ(lookup.asked.size(), 1u);
  EXPECT_EQ(lookup.asked[0], (std::pair<std::u16string, int32_t>{u"DIAGNOSTICS", 2}));
  ASSERT_EQ(server->listeners.size(), 1u);
  // The cast makes both sides point at the listener base, whose address may differ from that of
  // the whole adapter.
  EXPECT_EQ(server->listeners[0].get(), static_cast<IDiagnosticsListener*>(adapter.get()));

  ASSERT_FALSE(adapter->reset().isError());
  EXPECT_EQ(server->unregistered, 1);
  EXPECT_EQ(adapter->answerRequest(1, true).getCode(), ZTError::ePreconditionFailed);
}

TEST_F(DiagnosticsServerUITest, ResetWhileUnconnectedUnregistersNothing) {
  EXPECT_FALSE(adapter->reset().isError());
  EXPECT_EQ(server->unregistered, 0);
}

TEST_F(DiagnosticsServerUITest, TwoRequestsAreAskedAboutAndAnsweredOldestFirst) {
  InstalledSwitcher installed;
  std::vector<bool> choices = {true, false};
  // Serves both as the index of the next choice and as the number of answers expected so far: the
  // first prompt must see 0 answers, the second 1. Were both prompts shown before any answer went
  // out, the second would see 0 and fail.
  size_t asked = 0;
  CDiagnosticsConsent consent(adapter, [&] {
    EXPECT_EQ(server->answers.size(), asked) << "asked only before the request is answered";
    return choices[asked++];
  });
  ASSERT_FALSE(consent.attach().isError());
  adapter->setSessionIndex(0);
  installed.switcher->deliver();  // the index observer connects on the UI thread
  ASSERT_EQ(lookup.asked.size(), 1u);
  // Session index 0 is looked up as -1, while 2 is passed on unchanged in the first test.
  EXPECT_EQ(lookup.asked[0].second, -1);

  adapter->diagnosticsRequestedEvent(request(100));
  adapter->diagnosticsRequestedEvent(request(200));
  EXPECT_TRUE(server->answers.empty());
  installed.switcher->deliver();
  EXPECT_EQ(asked, 2u);
  EXPECT_EQ(server->answers, (std::vector<std::pair<int64_t, std::u16string>>{{100, u"ReqGatherAndSend"},
                                                                             {200, u"ReqCancel"}}));
  int64_t next = 0;
  EXPECT_EQ(adapter->getNextRequest(next).getCode(), ZTError::eNotFound);
}

TEST_F(DiagnosticsServerUITest, WithoutAPromptTheRequestIsDeclined) {
  CDiagnosticsConsent consent(adapter, nullptr);
  consent.attach();
  adapter->setSessionIndex(0);
  // No switcher is installed and nothing is delivered, so the refusal must be out when this call
  // returns.
  adapter->diagnosticsRequestedEvent(request(7));
  EXPECT_EQ(server->answers, (std::vector<std::pair<int64_t, std::u16string>>{{7, u"ReqCancel"}}));
}

TEST_F(DiagnosticsServerUITest, ResultsAreKeptTakenAndClearedOnReset) {
  adapter->diagnosticsShowEvent(shown(1));
  adapter->diagnosticsShowEvent(shown(2));
  std::vector<ZTMemBlock> blocks;
  adapter->takeNewResults(blocks);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[1].data()[0], 2);
  // Taking replaces the vector's contents and uses up only the new results; getResults still gives
  // both blocks.
  adapter->takeNewResults(blocks);
  EXPECT_TRUE(blocks.empty());
  adapter->getResults(blocks);
  EXPECT_EQ(blocks.size(), 2u);

  adapter->reset();
  adapter->getResults(blocks);
  EXPECT_TRUE(blocks.empty());
  adapter->takeNewResults(blocks);
  EXPECT_TRUE(blocks.empty());
}

}  // namespace
