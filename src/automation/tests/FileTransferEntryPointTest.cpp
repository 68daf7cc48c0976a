#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "automation/FileTransfer.pb.h"
#include "automation/entrypoints/AutomationRegistration.h"
#include "automation/entrypoints/CFileTransferCustomerEntryPoint.h"
#include "customerui/session/CFileTransferUI.h"
#include "transfer/records/FileTransferNotification.h"

namespace {

using namespace TVQ::FileTransfer;
namespace ftn = FileTransferNotification;

class FakeTransferSurface final : public IFileTransferSurface {
 public:
  ZTResult setSourceDirectory(const ZTString& path) override {
    source = path;
    return ZTError::eNoError;
  }
  ZTResult setDestinationDirectory(const ZTString& path) override {
    destination = path;
    return ZTError::eNoError;
  }
  ZTResult sendFiles(const std::list<ZTString>& paths) override {
    sent.push_back(paths);
    return ZTError::eNoError;
  }
  ZTResult cancelTransfer(int32_t cookie, bool receiving) override {
    cancels.emplace_back(cookie, receiving);
    return ZTError::eNoError;
  }
  int32_t getSessionToken() override { return 77; }
  int32_t getParticipantId() override { return 12; }
  ZTString source, destination;
  std::vector<std::list<ZTString>> sent;
  std::vector<std::pair<int32_t, bool>> cancels;
};

class TransferAnswerRecorder final : public CRemotableObject<IQBNAsyncCallback> {
 public:
  ZTResult sendResponse(const ZTResult& result, const std::string& bytes) override {
    codes.push_back(result.getCode());
    lists.emplace_back();
    EXPECT_TRUE(lists.back().ParsePartialFromString(bytes));
    if (onResponse) onResponse();
    return ZTError::eNoError;
  }
  ZTResult stopDelegator(int32_t) override { return ZTError::eNoError; }
  std::vector<std::vector<FileTransferStatus>> statuses() const {
    std::vector<std::vector<FileTransferStatus>> out;
    for (const auto& l : lists) {
      out.emplace_back();
      for (const auto& r : l.statuslist()) out.back().push_back(r.status());
    }
    return out;
  }
  std::vector<ZTResultCode> codes;
  std::vector<TransferStatusListReponse> lists;
  std::function<void()> onResponse;
};

ZTContainer record(int32_t cookie, bool receiving) {
  ZTContainer r;
  ftn::setSendCookie(r, cookie);
  ftn::setReceiving(r, receiving);
  return r;
}

ZTContainer progress(int32_t cookie, int32_t files, int64_t bytes) {
  ZTContainer r = record(cookie, false);
  ftn::setNumFilesSent(r, files);
  ftn::setBytesSent(r, bytes);
  return r;
}

struct TransferFixture {
  template <class M>
  QBNObject command(const M& m) {
    QBNObject o;
    o.set_name(m.GetDescriptor()->full_name());
    o.set_value(m.SerializeAsString());
    return o;
  }
  template <class M>
  ZTResultCode post(const M& m, const std::shared_ptr<TransferAnswerRecorder>& cb) {
    return ep.postCommand(command(m), cb).getCode();
  }
  ZTResultCode wait(FileTransferStatus notify, const std::shared_ptr<TransferAnswerRecorder>& cb) {
    WaitForTransferStatusCommand w;
    w.set_notify(notify);
    return post(w, cb);
  }
  std::shared_ptr<FakeTransferSurface> surface = std::make_shared<FakeTransferSurface>();
  CFileTransferCustomerEntryPoint ep{surface};
};

TEST(FileTransferEntryPointTest, TransferWithTwoFilesAnswersEveryStepAtItsEnd) {
  TransferFixture f;
  SetSourceDirectoryCommand source;
  source.set_path("/home/c/docs");
  std::string response;
  EXPECT_EQ(f.ep.sendCommand(f.command(source), response).getCode(), ZTError::eNoError);
  TransferCommand transfer;
  transfer.set_participantid(3);
  transfer.add_filenames("a.txt");
  transfer.add_filenames("b.txt");
  transfer.set_notify(FT_DONE);
  auto cb = std::make_shared<TransferAnswerRecorder>();
  EXPECT_EQ(f.post(transfer, cb), ZTError::eNoError);
  ASSERT_EQ(f.surface->sent.size(), 1u);
  EXPECT_EQ(f.surface->sent[0], (std::list<ZTString>{ZTString(u"/home/c/docs/a.txt"), ZTString(u"/home/c/docs/b.txt")}));

  ZTContainer start = record(5, false);
  ftn::setFolder(start, ZTString(u"docs"));
  f.ep.onTransferEvent(0, start);
  f.ep.onTransferEvent(1, progress(5, 0, 100));
  f.ep.onTransferEvent(1, progress(5, 1, 250));
  EXPECT_TRUE(cb->codes.empty());
  f.ep.onTransferEvent(2, record(5, false));
  ASSERT_EQ(cb->codes, (std::vector<ZTResultCode>{ZTError::eNoError}));
  EXPECT_EQ(cb->statuses()[0], (std::vector<FileTransferStatus>{FT_INIT, FT_PROGRESS, FT_PROGRESS, FT_DONE}));
  const auto& list = cb->lists[0].statuslist();
  EXPECT_EQ(list[0].sessioninfo().sessiontoken(), 77);
  EXPECT_EQ(list[0].sessioninfo().participantid(), 12);
  EXPECT_EQ(list[0].sessioninfo().cookie(), 5);
  EXPECT_FALSE(list[0].sessioninfo().isreceiving());
  EXPECT_EQ(list[0].initinfo().folder(), "docs");
  EXPECT_EQ(list[2].progressinfo().totalbytessent(), 250);
  EXPECT_EQ(list[3].progressinfo().numfilessent(), 2);
}

TEST(FileTransferEntryPointTest, WaitForInitAnswersAtTheNextStart) {
  TransferFixture f;
  auto cb = std::make_shared<TransferAnswerRecorder>();
  EXPECT_EQ(f.wait(FT_INIT, cb), ZTError::eNoError);
  f.ep.onTransferEvent(0, record(8, true));
  EXPECT_EQ(cb->statuses(), (std::vector<std::vector<FileTransferStatus>>{{FT_INIT}}));
}

TEST(FileTransferEntryPointTest, AbortAndFailureAnswerAtOnceWhateverWasAsked) {
  TransferFixture f;
  auto cb = std::make_shared<TransferAnswerRecorder>();
  EXPECT_EQ(f.wait(FT_DONE, cb), ZTError::eNoError);
  f.ep.onTransferEvent(0, record(4, true));
  ZTContainer failure = record(4, true);
  ftn::setErrorType(failure, 9);
  ftn::setErrorDescription(failure, ZTString(std::u16string(300, u'\u00e9').c_str()));
  f.ep.onTransferEvent(4, failure);
  ASSERT_EQ(cb->statuses(), (std::vector<std::vector<FileTransferStatus>>{{FT_INIT, FT_ABORT}}));
  EXPECT_EQ(cb->lists[0].statuslist(1).errorinfo().errortype(), 9);
  EXPECT_EQ(cb->lists[0].statuslist(1).errorinfo().errordescription().size(), 260u);
  // Without a pending request a failure sends nothing.
  f.ep.onTransferEvent(5, record(4, true));
  EXPECT_EQ(cb->codes.size(), 1u);
}

TEST(FileTransferEntryPointTest, ACancelIsAnsweredWhenItsNotificationArrives) {
  for (const bool receiving : {true, false}) {
    SCOPED_TRACE(receiving);
    TransferFixture f;
    f.ep.onTransferEvent(0, record(9, receiving));
    CancelTransferCommand cancel;
    cancel.set_cookie(9);
    cancel.set_isreceiving(receiving);
    auto cb = std::make_shared<TransferAnswerRecorder>();
    EXPECT_EQ(f.post(cancel, cb), ZTError::eNoError);
    EXPECT_EQ(f.surface->cancels, (std::vector<std::pair<int32_t, bool>>{{9, receiving}}));
    EXPECT_TRUE(cb->codes.empty());
    f.ep.onTransferEvent(3, record(9, receiving));
    EXPECT_EQ(cb->statuses(), (std::vector<std::vector<FileTransferStatus>>{{FT_INIT, FT_CANCEL}}));
  }
}

// The agent may post again from inside the answer, on a thread of its own, while the answer is
// still being delivered: the entry point holds nothing then.
TEST(FileTransferEntryPointTest, AnAgentPostingFromInsideTheAnswerIsNotBlocked) {
  TransferFixture f;
  auto first = std::make_shared<TransferAnswerRecorder>();
  auto next = std::make_shared<TransferAnswerRecorder>();
  ZTResultCode posted = 0;
  first->onResponse = [&] {
    std::thread agent([&] { posted = f.wait(FT_INIT, next); });
    agent.join();
  };
  EXPECT_EQ(f.wait(FT_DONE, first), ZTError::eNoError);
  f.ep.onTransferEvent(0, record(3, false));
  f.ep.onTransferEvent(4, record(3, false));
  EXPECT_EQ(posted, ZTError::eNoError);
  EXPECT_EQ(first->statuses(), (std::vector<std::vector<FileTransferStatus>>{{FT_INIT, FT_ABORT}}));
  f.ep.onTransferEvent(0, record(5, false));
  EXPECT_EQ(next->statuses(), (std::vector<std::vector<FileTransferStatus>>{{FT_INIT}}));
}

TEST(FileTransferEntryPointTest, AResetDiscardsTheCollectedLists) {
  TransferFixture f;
  f.ep.onTransferEvent(0, record(2, false));
  f.ep.onTransferEvent(6, ZTContainer());
  auto cb = std::make_shared<TransferAnswerRecorder>();
  EXPECT_EQ(f.wait(FT_DONE, cb), ZTError::eNoError);
  f.ep.onTransferEvent(5, record(2, false));
  EXPECT_EQ(cb->statuses(), (std::vector<std::vector<FileTransferStatus>>{{FT_ERROR}}));
}

TEST(FileTransferEntryPointTest, CommandsWithoutAnAnswerNeverAnswer) {
  TransferFixture f;
  auto cb = std::make_shared<TransferAnswerRecorder>();
  TransferCommand empty;
  empty.set_participantid(1);
  empty.set_notify(FT_PROGRESS);
  EXPECT_EQ(f.post(empty, cb), ZTError::eNoError);
  EXPECT_TRUE(f.surface->sent.empty());
  SetDestinationDirectoryCommand destination;
  destination.set_path("/tmp/in");
  auto other = std::make_shared<TransferAnswerRecorder>();
  EXPECT_EQ(f.post(destination, other), ZTError::eNoError);
  EXPECT_EQ(f.surface->destination, ZTString(u"/tmp/in"));
  GetFilesCommand files;
  files.set_participantid(1);
  EXPECT_EQ(f.post(files, other), ZTError::eNoError);
  EXPECT_TRUE(other->codes.empty());
  // The empty transfer's request still waits: a second request replaces it, and it hears so.
  EXPECT_TRUE(cb->codes.empty());
  EXPECT_EQ(f.wait(FT_INIT, other), ZTError::eNoError);
  ASSERT_EQ(cb->codes.size(), 1u);
  EXPECT_NE(cb->codes[0], ZTError::eNoError);
  EXPECT_EQ(f.ep.implementInterface("TVQ.FileTransfer").getCode(), ZTStatus::eYes);
}

// The session UI as the surface sees it: what it is told, and its event observers.
class FakeSessionUI final : public IFileTransferUI {
 public:
  void emit(int32_t kind, const ZTContainer& payload) {
    for (const auto& observer : observers)
      if (auto held = observer.lock()) held->fileTransferUIEvent(kind, payload);
  }
  ZTResult addListener(Listener) override { return ZTError::eNoError; }
  ZTResult removeListener(Listener) override { return ZTError::eNoError; }
  ZTResult initialize() override { return ZTError::eNoError; }
  ZTResult addConnectObserver(Listener) override { return ZTError::eNoError; }
  ZTResult removeConnectObserver(Listener) override { return ZTError::eNoError; }
  ZTResult takeEvents(FileTransferUIEvents&) override { return ZTError::eNoError; }
  ZTResult takeLatestEvents(FileTransferUILatestEvents&) override { return ZTError::eNoError; }
  int32_t getPeerId() override { return 12; }
  int32_t getSessionIndex() override { return 3; }
  ZTResult setTargetDirectory(const ZTString&, int32_t) override { return ZTError::eNoError; }
  ZTResult sendFiles(const std::list<ZTString>& files) override {
    sent.push_back(files);
    return ZTError::eNoError;
  }
  ZTResult setOverWrite(int32_t, int32_t) override { return ZTError::eNoError; }
  ZTResult cancelSend(int32_t cookie) override {
    cancels.emplace_back(cookie, false);
    return ZTError::eNoError;
  }
  ZTResult cancelReceive(int32_t cookie) override {
    cancels.emplace_back(cookie, true);
    return ZTError::eNoError;
  }
  ZTResult addUIListener(const std::shared_ptr<IFileTransferUIListener>&) override { return ZTError::eNoError; }
  ZTResult removeUIListener(const std::shared_ptr<IFileTransferUIListener>&) override { return ZTError::eNoError; }
  ZTResult addEventObserver(const std::shared_ptr<IFileTransferUIEventObserver>& observer) override {
    for (const auto& known : observers)
      if (known.lock() == observer) return ZTError::eNoError;
    observers.push_back(observer);
    return ZTError::eNoError;
  }
  ZTResult removeEventObserver(const std::shared_ptr<IFileTransferUIEventObserver>&) override {
    return ZTError::eNoError;
  }
  std::vector<std::weak_ptr<IFileTransferUIEventObserver>> observers;
  std::vector<std::list<ZTString>> sent;
  std::vector<std::pair<int32_t, bool>> cancels;
};

// The entry point drives the session UI and follows the transfer from the UI's own events.
TEST(FileTransferEntryPointTest, TheSessionUIIsDrivenAndItsEventsAnswerTheTransfer) {
  auto ui = std::make_shared<FakeSessionUI>();
  bool found = true;
  auto ep = std::make_shared<CFileTransferCustomerEntryPoint>(nullptr);
  ep->setSurface(processFileTransferSurface(fileTransferEventsFor(ep), [&](std::shared_ptr<IFileTransferUI>& out) {
    out = found ? ui : nullptr;
    return found ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eUnexpected);
  }));
  TransferFixture f;
  TransferCommand transfer;
  transfer.set_participantid(12);
  transfer.add_filenames("/tmp/a.txt");
  transfer.set_notify(FT_DONE);
  auto cb = std::make_shared<TransferAnswerRecorder>();
  EXPECT_EQ(ep->postCommand(f.command(transfer), cb).getCode(), ZTError::eNoError);
  ASSERT_EQ(ui->sent.size(), 1u);
  EXPECT_EQ(ui->observers.size(), 1u);
  ui->emit(0, record(5, false));
  ui->emit(2, record(5, false));
  ASSERT_EQ(cb->statuses(), (std::vector<std::vector<FileTransferStatus>>{{FT_INIT, FT_DONE}}));
  EXPECT_EQ(cb->lists[0].statuslist(0).sessioninfo().sessiontoken(), 3);
  EXPECT_EQ(cb->lists[0].statuslist(0).sessioninfo().participantid(), 12);

  CancelTransferCommand cancel;
  cancel.set_cookie(9);
  cancel.set_isreceiving(true);
  EXPECT_EQ(ep->postCommand(f.command(cancel), std::make_shared<TransferAnswerRecorder>()).getCode(), ZTError::eNoError);
  EXPECT_EQ(ui->cancels, (std::vector<std::pair<int32_t, bool>>{{9, true}}));

  // Without a session UI the command fails and nothing is sent.
  found = false;
  EXPECT_TRUE(ep->postCommand(f.command(transfer), std::make_shared<TransferAnswerRecorder>()).isError());
  EXPECT_EQ(ui->sent.size(), 1u);
}

// A transfer that starts before the agent's first command is followed from its start: the
// session's file-transfer UI, made after the entry point, tells it every event, once, also after a
// command has found that UI.
TEST(FileTransferEntryPointTest, ATransferStartedBeforeAnyCommandIsReportedFromItsStart) {
  std::shared_ptr<IFileTransferUI> current;
  bool agentRuns = true;
  const auto ep = sessionFileTransferEntryPoint(
      [&](std::shared_ptr<IFileTransferUI>& out) {
        out = current;
        return out ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eUnexpected);
      },
      [&] { return agentRuns; });
  auto ui = std::make_shared<CFileTransferUI>(nullptr, nullptr);
  current = ui;
  ui->fileTransferPrepareEvent(record(4, false));
  ui->fileTransferStatusEvent(progress(4, 0, 100));
  TransferFixture f;
  auto waiting = std::make_shared<TransferAnswerRecorder>();
  EXPECT_EQ(ep->postCommand(f.command([] {
                              WaitForTransferStatusCommand w;
                              w.set_notify(FT_DONE);
                              return w;
                            }()),
                            waiting)
                .getCode(),
            ZTError::eNoError);
  ui->fileTransferAbortedEvent(record(4, false));
  EXPECT_EQ(waiting->statuses(), (std::vector<std::vector<FileTransferStatus>>{{FT_INIT, FT_PROGRESS, FT_ABORT}}));

  TransferCommand transfer;
  transfer.set_participantid(12);
  transfer.add_filenames("a.txt");
  transfer.set_notify(FT_DONE);
  auto sent = std::make_shared<TransferAnswerRecorder>();
  EXPECT_EQ(ep->postCommand(f.command(transfer), sent).getCode(), ZTError::eNoError);
  ui->fileTransferPrepareEvent(record(6, false));
  ui->fileTransferDoneEvent(record(6, false));
  EXPECT_EQ(sent->statuses(), (std::vector<std::vector<FileTransferStatus>>{{FT_INIT, FT_DONE}}));

  // While no agent runs nothing is collected: not even a failure reaches a pending request.
  agentRuns = false;
  auto idle = std::make_shared<TransferAnswerRecorder>();
  EXPECT_EQ(ep->postCommand(f.command(transfer), idle).getCode(), ZTError::eNoError);
  ui->fileTransferPrepareEvent(record(7, false));
  ui->fileTransferErrorEvent(record(7, false));
  EXPECT_TRUE(idle->codes.empty());
  agentRuns = true;

  // Once the automation stops, a new session's UI tells the entry point nothing.
  customerui::setStandingFileTransferObserver(nullptr);
  auto later = std::make_shared<CFileTransferUI>(nullptr, nullptr);
  auto unheard = std::make_shared<TransferAnswerRecorder>();
  EXPECT_EQ(ep->postCommand(f.command([] {
                              WaitForTransferStatusCommand w;
                              w.set_notify(FT_INIT);
                              return w;
                            }()),
                            unheard)
                .getCode(),
            ZTError::eNoError);
  later->fileTransferPrepareEvent(record(8, false));
  EXPECT_TRUE(unheard->codes.empty());
}

}  // namespace
