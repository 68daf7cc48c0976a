/*
 * Tests the adapter between the transfer plug-in and the UI, in both directions. Commands end in a
 * fake that logs each with its peer and cookie; setup followed by initialize makes that
 * connection, and files sent earlier wait for it. Events are fed straight into the adapter: they
 * gather per cookie until the UI drains them, and event observers hear them during the call.
 * Questions about folders and existing files also go to UI listeners, for which the test has to
 * wait.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "customerui/session/CFileTransferUI.h"
#include "customerui/session/tests/FeaturePluginFakes.h"
#include "customerui/session/tests/SessionFakes.h"
#include "testsupport/TvqEventually.h"

using customerui::test::listenTo;
using customerui::test::LookupRecord;
using customerui::test::OneInterfacePlugin;
using customerui::test::RecordingSink;

namespace {

class FakeFileTransfer : public CRemotableObject<IFileTransfer> {
 public:
  std::vector<std::u16string> calls;
  std::vector<std::list<ZTString>> sent;
  int listeners = 0;

  ZTResult sendFiles(const std::list<ZTString>& files, int32_t peer, int32_t& cookie) override {
    sent.push_back(files);
    // The cookie is the number of the batch, counted from 1. The log line below shows 0 instead,
    // since the caller brings no cookie along.
    cookie = static_cast<int32_t>(sent.size());
    return heard(u"sendFiles", peer, 0);
  }
  ZTResult setTargetDirectory(const ZTString& folder, int32_t peer, int32_t cookie) override {
    return heard(u"setTargetDirectory(" + std::u16string(folder.c_str()) + u")", peer, cookie);
  }
  ZTResult setOverWrite(int32_t peer, int32_t answer, int32_t cookie) override {
    // Only the answer 3 can be told apart in the log; other answers are noted without their
    // number.
    return heard(answer == 3 ? u"setOverWrite(3)" : u"setOverWrite", peer, cookie);
  }
  ZTResult abortTransfer(bool) override { return heard(u"abortTransfer", 0, 0); }
  ZTResult cancelSend(int32_t peer, int32_t cookie) override { return heard(u"cancelSend", peer, cookie); }
  ZTResult cancelReceive(int32_t peer, int32_t cookie) override { return heard(u"cancelReceive", peer, cookie); }
  ZTResult registerListener(const std::shared_ptr<IFileTransferListener>&) override {
    ++listeners;
    return ZTError::eNoError;
  }
  ZTResult unregisterListener(const std::shared_ptr<IFileTransferListener>&) override {
    // Back at 0 when each registration has been matched by an unregistration.
    --listeners;
    return ZTError::eNoError;
  }

 private:
  // Builds entries such as "cancelSend 42/8", peer before cookie. The digits are plain ASCII, so
  // copying them char by char into UTF-16 is correct.
  ZTResult heard(std::u16string call, int32_t peer, int32_t cookie) {
    const std::string numbers = " " + std::to_string(peer) + "/" + std::to_string(cookie);
    calls.push_back(call + std::u16string(numbers.begin(), numbers.end()));
    return ZTError::eNoError;
  }
};

class RecordingUIListener : public IFileTransferUIListener {
 public:
  ZTResult requestTargetDirectoryEvent(const ZTContainer& info) override { return heard(u"directory", info); }
  ZTResult preExistingFileEvent(const ZTContainer& info) override { return heard(u"exists", info); }
  // Returns a copy made under the lock, so a test can poll and compare while events may still be
  // arriving on another thread.
  std::vector<std::u16string> heardSoFar() {
    std::lock_guard<std::mutex> guard(lock_);
    return heard_;
  }

 private:
  ZTResult heard(const char16_t* what, const ZTContainer& info) {
    ZTString name;
    info.getString(u"FileName", name);
    // Taken only once the name has been read, and held until the entry is in the list.
    std::lock_guard<std::mutex> guard(lock_);
    std::u16string entry = what;
    entry += u':';
    entry.append(name.c_str());
    heard_.push_back(std::move(entry));
    return ZTError::eNoError;
  }
  std::mutex lock_;
  std::vector<std::u16string> heard_;
};

// The cookie decides under which transfer the adapter files the event.
ZTContainer payload(int32_t cookie, const char16_t* file = u"") {
  ZTContainer c;
  c.setInt32(u"SendCookie", cookie);
  c.setString(u"FileName", file);
  return c;
}

std::vector<int32_t> kinds(const std::vector<FileTransferUIEventPtr>& events) {
  std::vector<int32_t> out;
  for (const auto& e : events) out.push_back(e->getKind());
  return out;
}

class FileTransferUITest : public ::testing::Test {
 protected:
  FileTransferUITest() {
    lookup.plugin = std::make_shared<OneInterfacePlugin>(FileTransferIpc::kInterfaceId, transfer);
    adapter = std::make_shared<CFileTransferUI>(&sink, pool, lookup.lookup());
  }
  // The destructor's body runs before the members are destroyed, so the pool is told to stop while
  // sink, lookup and adapter still exist.
  ~FileTransferUITest() override { pool->stop(); }

  // setup has to come first, as initialize fails without it. The assertions leave only this
  // helper, so the calling test goes on after a failure here.
  void connect() {
    ASSERT_FALSE(adapter->setup(0, 42).isError());
    ASSERT_FALSE(adapter->initialize().isError());
  }

  std::shared_ptr<ZTDynamicThreadPool> pool = std::make_shared<ZTDynamicThreadPool>(u"FileTransferUITest", 1, 4, 30);
  std::shared_ptr<FakeFileTransfer> transfer = std::make_shared<FakeFileTransfer>();
  RecordingSink sink;
  LookupRecord lookup;
  // Holds a plain pointer to sink and a callable pointing into lookup. Being declared last, it is
  // released first.
  std::shared_ptr<CFileTransferUI> adapter;
};

TEST_F(FileTransferUITest, EveryEventOfATransferIsDrainedInOrder) {
  auto heard = listenTo(*adapter);
  adapter->fileTransferPrepareEvent(payload(5));
  adapter->fileTransferDoneEvent(payload(5));
  adapter->fileTransferStatusEvent(payload(6));
  adapter->fileTransferStatusEvent(payload(6));
  // One notification for each event, even for the two alike in a row.
  EXPECT_EQ(heard->count, 4);

  FileTransferUIEvents events;
  adapter->takeEvents(events);
  ASSERT_EQ(events.size(), 2u);
  // Prepared and done between two drains: the UI sees both, so the row does not stay "sending".
  EXPECT_EQ(kinds(events[5]), (std::vector<int32_t>{FileTransferUIEventKind::ePrepare, FileTransferUIEventKind::eDone}));
  EXPECT_EQ(kinds(events[6]), (std::vector<int32_t>{FileTransferUIEventKind::eStatus, FileTransferUIEventKind::eStatus}));
  // A drain also empties the map it is given: the two entries from the first drain are gone.
  adapter->takeEvents(events);
  EXPECT_TRUE(events.empty());

  adapter->fileTransferStatusEvent(payload(7));
  adapter->fileTransferErrorEvent(payload(7));
  FileTransferUILatestEvents latest;
  // Only the last event of each transfer is handed over, here the error and not the status before
  // it. The earlier one is used up as well, so the full drain that follows finds nothing.
  adapter->takeLatestEvents(latest);
  ASSERT_EQ(latest.size(), 1u);
  EXPECT_EQ(latest[7]->getKind(), FileTransferUIEventKind::eError);
  adapter->takeEvents(events);
  EXPECT_TRUE(events.empty());
}

class RecordingEventObserver final : public IFileTransferUIEventObserver {
 public:
  void fileTransferUIEvent(int32_t kind, const ZTContainer& payload) override {
    // Stays -1 when the payload has no cookie, which is how the reset shows up in the expected
    // list.
    int32_t cookie = -1;
    payload.getInt32(u"SendCookie", cookie);
    heard.emplace_back(kind, cookie);
  }
  std::vector<std::pair<int32_t, int32_t>> heard;
};

// An event observer hears every event as it comes, and the UI's drain still finds them all.
TEST_F(FileTransferUITest, EventObserversHearEachEventBesideTheDrain) {
  auto observer = std::make_shared<RecordingEventObserver>();
  ASSERT_FALSE(adapter->addEventObserver(observer).isError());
  // Adding it again succeeds but must not double the calls, or each event would be in the list
  // twice.
  ASSERT_FALSE(adapter->addEventObserver(observer).isError());  // once only
  adapter->fileTransferPrepareEvent(payload(5));
  adapter->fileTransferStatusEvent(payload(5));
  adapter->fileTransferDoneEvent(payload(5));
  // The observer stays registered through the reset, since it hears the reset itself as its fourth
  // event.
  adapter->reset();
  using namespace FileTransferUIEventKind;
  EXPECT_EQ(observer->heard, (std::vector<std::pair<int32_t, int32_t>>{{ePrepare, 5}, {eStatus, 5}, {eDone, 5}, {eReset, -1}}));
  FileTransferUIEvents events;
  adapter->takeEvents(events);
  EXPECT_EQ(events.size(), 1u) << "the reset leaves only itself to drain";

  ASSERT_FALSE(adapter->removeEventObserver(observer).isError());
  adapter->fileTransferStatusEvent(payload(6));
  // Still the four from before: the status for cookie 6 came after the removal.
  EXPECT_EQ(observer->heard.size(), 4u);
}

TEST_F(FileTransferUITest, TypedViewsMatchTheirKinds) {
  // Each view gives the payload only for kinds it fits; otherwise reading the cookie from it
  // fails. A done event has identity information but neither error nor init information, while an
  // aborted one has error information.
  const FileTransferUIEvent done(FileTransferUIEventKind::eDone, payload(3));
  int32_t cookie = 0;
  EXPECT_FALSE(done.getIdentityInfo().getInt32(u"SendCookie", cookie).isError());
  EXPECT_EQ(cookie, 3);
  EXPECT_TRUE(done.getErrorInfo().getInt32(u"SendCookie", cookie).isError());
  EXPECT_TRUE(done.getInitInfo().getInt32(u"SendCookie", cookie).isError());
  const FileTransferUIEvent aborted(FileTransferUIEventKind::eAborted, payload(4));
  EXPECT_FALSE(aborted.getErrorInfo().getInt32(u"SendCookie", cookie).isError());
}

TEST_F(FileTransferUITest, FilesSentBeforeTheConnectionAreSentInOrderOnConnecting) {
  auto connecting = listenTo(*adapter);  // any notification of the adapter itself
  adapter->sendFiles({u"/a"});
  adapter->sendFiles({u"/b", u"/c"});
  // The sink is asked once per sendFiles, even with no connection yet. The files themselves are
  // held back.
  EXPECT_EQ(sink.calls, (std::vector<std::u16string>{u"requestFileTransfer", u"requestFileTransfer"}));
  EXPECT_TRUE(transfer->sent.empty());

  connect();
  ASSERT_EQ(lookup.asked.size(), 1u);
  // Session index 0 becomes -1 in the lookup, whereas index 2 goes through as 2 in the setup test.
  EXPECT_EQ(lookup.asked[0], (std::pair<std::u16string, int32_t>{u"FILETRANSFER", -1}));
  EXPECT_EQ(transfer->listeners, 1);
  // The two waiting batches go out as they were given, neither merged nor reordered.
  ASSERT_EQ(transfer->sent.size(), 2u);
  EXPECT_EQ(transfer->sent[0], (std::list<ZTString>{u"/a"}));
  EXPECT_EQ(transfer->sent[1], (std::list<ZTString>{u"/b", u"/c"}));
  adapter->sendFiles({u"/d"});
  EXPECT_EQ(transfer->sent.size(), 3u);
  // Two calls from before the connection and one for the last batch: a live connection does not
  // spare the request to the sink.
  EXPECT_EQ(sink.calls.size(), 3u);
  EXPECT_EQ(connecting->count, 0);
}

TEST_F(FileTransferUITest, CommandsNeedTheConnection) {
  EXPECT_EQ(adapter->setTargetDirectory(u"/x", 1).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(adapter->setOverWrite(2, 1).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(adapter->cancelSend(1).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(adapter->cancelReceive(1).getCode(), ZTError::ePreconditionFailed);
  // Fails because setup has not yet given it a session and a peer.
  EXPECT_EQ(adapter->initialize().getCode(), ZTError::ePreconditionFailed);

  connect();
  adapter->setTargetDirectory(u"/in", 8);
  adapter->setTargetDirectory(u"", 9);
  adapter->setOverWrite(3, 8);
  adapter->cancelSend(8);
  adapter->cancelReceive(8);
  // Callers name only the cookie; the peer 42 is added by the adapter from setup. The call for
  // cookie 9 is expected to arrive as a cancelled receive.
  EXPECT_EQ(transfer->calls, (std::vector<std::u16string>{u"setTargetDirectory(/in) 42/8", u"cancelReceive 42/9",
                                                           u"setOverWrite(3) 42/8", u"cancelSend 42/8",
                                                           u"cancelReceive 42/8"}));
}

TEST_F(FileTransferUITest, SetupOnceAndItTellsTheConnectObservers) {
  auto observer = std::make_shared<customerui::test::CountingListener>();
  adapter->addConnectObserver(observer);
  ASSERT_FALSE(adapter->setup(2, 42).isError());
  // setup alone tells the connect observers; the plug-in is not looked up until initialize.
  EXPECT_EQ(observer->count, 1);
  EXPECT_EQ(adapter->getSessionIndex(), 2);
  EXPECT_EQ(adapter->getPeerId(), 42);
  // The refused second setup must leave the first peer in place, as the next check shows.
  EXPECT_EQ(adapter->setup(3, 43).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(adapter->getPeerId(), 42);
  ASSERT_FALSE(adapter->initialize().isError());
  EXPECT_EQ(lookup.asked[0].second, 2);
  EXPECT_EQ(adapter->initialize().getCode(), ZTError::ePreconditionFailed);
}

TEST_F(FileTransferUITest, ResetUnregistersAndLeavesOnlyTheResetToDrain) {
  connect();
  adapter->fileTransferPrepareEvent(payload(5));
  ASSERT_FALSE(adapter->reset().isError());
  EXPECT_EQ(transfer->listeners, 0);
  // Back at -1, the adapter counts as not set up, which is why the setup at the end of the test is
  // accepted again.
  EXPECT_EQ(adapter->getSessionIndex(), -1);
  EXPECT_EQ(adapter->cancelSend(5).getCode(), ZTError::ePreconditionFailed);

  FileTransferUIEvents events;
  adapter->takeEvents(events);
  // The prepare event for cookie 5 was dropped undrained. The reset belongs to no transfer and is
  // filed under key 0.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(kinds(events[0]), (std::vector<int32_t>{FileTransferUIEventKind::eReset}));
  EXPECT_FALSE(adapter->setup(0, 42).isError());  // a new session may follow
}

TEST_F(FileTransferUITest, QuestionsReachTheUIListenersInOrder) {
  EXPECT_EQ(adapter->addUIListener(nullptr).getCode(), ZTError::ePreconditionFailed);
  auto listener = std::make_shared<RecordingUIListener>();
  ASSERT_FALSE(adapter->addUIListener(listener).isError());
  // Unlike an event observer, a UI listener added twice is refused with an error.
  EXPECT_EQ(adapter->addUIListener(listener).getCode(), ZTError::eExists);

  adapter->fileTransferSetDirectoryEvent(payload(1, u"a.txt"));
  adapter->fileTransferExistsEvent(payload(1, u"b.txt"));
  // The questions need not have been delivered when the event calls return, so wait for both
  // before checking their order.
  ASSERT_TRUE(tvqtest::eventually([&] { return listener->heardSoFar().size() == 2; }));
  EXPECT_EQ(listener->heardSoFar(), (std::vector<std::u16string>{u"directory:a.txt", u"exists:b.txt"}));

  ASSERT_FALSE(adapter->removeUIListener(listener).isError());
  EXPECT_EQ(adapter->removeUIListener(listener).getCode(), ZTError::eNotFound);
}

}  // namespace
