// Two data-pipe managers over an in-memory session: a nested tree end to end, the overwrite
// choices, cancels, errors from the peer, and a hostile peer's folder paths refused with nothing
// written outside the chosen folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <random>
#include <thread>

#include "pal/files/PalFiles.h"
#include "runtime/core/ZTMemWriter.h"
#include "runtime/tests/LogLines.h"
#include "testsupport/TvqShell.h"
#include "testsupport/TvqTempFolder.h"
#include "transfer/records/FileTransferCommand.h"
#include "transfer/pipe/MCDataPortalUnicastStream.h"
#include "transfer/tests/manager/ManagerTestSupport.h"
#include "transfer/tests/pipe/PipeTestSupport.h"

namespace {

using namespace managertest;
namespace ftn = FileTransferNotification;
namespace fs = std::filesystem;

std::string tree(const std::string& root) {
  std::string out;
  if (!tvqtest::shellOutput("cd " + root + " && find . | sort", out)) return "";
  return out;
}

// The receiving user: chooses `folder` for every offer.
void chooseFolder(ManagerPair& p, const std::string& folder) {
  DataPipeManager* b = p.b.get();
  p.listenerB->onHeard = [b, folder](const std::string& op, const ZTContainer& r) {
    if (op == "setDirectory") b->setTargetDirectory(ZTString(folder.c_str()), ftn::getSendCookie(r));
  };
}

TEST(DataPipeManagerCounters, FirstCookieIs16AndFirstJobIdIs11) {
  if (std::getenv("TVQ_FRESH_COUNTERS")) {
    EXPECT_EQ(DataPipeManager::nextSendCookie(), 16);
    EXPECT_EQ(DataPipeManager::nextJobId(), 11);
    return;
  }
  // In a process of its own: other tests of this program draw from the same counters.
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  EXPECT_TRUE(tvqtest::shellRun("TVQ_FRESH_COUNTERS=1 " + self +
                                " --gtest_filter=DataPipeManagerCounters.FirstCookieIs16AndFirstJobIdIs11 > /dev/null"));
  EXPECT_EQ(DataPipeManager::streamName(7, 3), u"_FileTransfer_3_7");
}

TEST(DataPipeManagerTest, NestedTreeArrivesWhole) {
  tvqtest::TempFolder from{"tvq-mgr-from"}, to{"tvq-mgr-to"};
  from.write("top/a.txt", {'a'});
  from.write("top/sub/b.txt", std::vector<uint8_t>(50000, 'b'));
  from.write("top/sub/deeper/c.txt", {});
  ASSERT_TRUE(tvqtest::shellRun("mkdir " + from.file("top/empty")));
  ManagerPair p;
  ASSERT_TRUE(p.open());
  chooseFolder(p, to.path() + "/in");
  int32_t cookie = 0;
  ASSERT_FALSE(p.a->sendFiles({ZTString(from.file("top").c_str())}, cookie).isError());
  ASSERT_TRUE(p.listenerA->waitFor("done"));
  ASSERT_TRUE(p.listenerB->waitFor("done"));
  EXPECT_EQ(tree(from.path()), tree(to.path() + "/in"));
  EXPECT_EQ(to.read("in/top/sub/b.txt"), from.read("top/sub/b.txt"));
  const auto prepare = p.listenerB->all("prepare");
  ASSERT_EQ(prepare.size(), 1u);
  EXPECT_TRUE(ftn::isSingleEntry(prepare[0].record));
  EXPECT_EQ(datapipe::toUtf8(ftn::getSourceFolder(prepare[0].record)), "top");
  EXPECT_EQ(ftn::getSendCookie(p.listenerB->all("done")[0].record), cookie);
  EXPECT_TRUE(p.listenerA->all("error").empty());
  EXPECT_TRUE(p.listenerB->all("error").empty());
}

// The customer UI names its files and folders in the system's Windows form ("C:\...").
TEST(DataPipeManagerTest, WindowsFormPathsNameTheFilesAndFoldersTheyMap) {
  tvqtest::TempFolder from{"tvq-mgr-from"}, to{"tvq-mgr-to"};
  from.write("sent.bin", std::vector<uint8_t>(30000, 's'));
  std::u16string source, target;
  ASSERT_TRUE(pal::unmapPath(from.file("sent.bin"), source));
  ASSERT_TRUE(pal::unmapPath(to.path(), target));
  ASSERT_NE(source.front(), u'/');
  ManagerPair p;
  ASSERT_TRUE(p.open());
  DataPipeManager* b = p.b.get();
  const ZTString folder((target + u"\\in").c_str());
  p.listenerB->onHeard = [b, folder](const std::string& op, const ZTContainer& r) {
    if (op == "setDirectory") b->setTargetDirectory(folder, ftn::getSendCookie(r));
  };
  int32_t cookie = 0;
  ASSERT_FALSE(p.a->sendFiles({ZTString(source.c_str())}, cookie).isError());
  ASSERT_TRUE(p.listenerA->waitFor("done"));
  ASSERT_TRUE(p.listenerB->waitFor("done"));
  EXPECT_EQ(to.read("in/sent.bin"), from.read("sent.bin"));
  EXPECT_TRUE(p.listenerA->all("error").empty());
}

TEST(DataPipeManagerTest, OverwriteChoicesForExistingFiles) {
  tvqtest::TempFolder from{"tvq-mgr-from"}, to{"tvq-mgr-to"};
  for (const char* n : {"x1", "x2", "x3"}) from.write(n, {'n', 'e', 'w'});
  for (const char* n : {"x1", "x2", "x3"}) to.write(n, {'o', 'l', 'd'});
  ManagerPair p;
  ASSERT_TRUE(p.open());
  chooseFolder(p, to.path());
  DataPipeManager* b = p.b.get();
  int asked = 0;
  auto choose = p.listenerB->onHeard;
  p.listenerB->onHeard = [&asked, b, choose](const std::string& op, const ZTContainer& r) {
    choose(op, r);
    // The first file is skipped (1), the second overwritten (2): it asks again for the third,
    // which is overwritten with every later one (3).
    if (op == "exists") b->setOverWrite(++asked == 1 ? 1 : asked == 2 ? 2 : 3, ftn::getSendCookie(r));
  };
  int32_t cookie = 0;
  ASSERT_FALSE(p.a->sendFiles({ZTString(from.file("x1").c_str()), ZTString(from.file("x2").c_str()),
                               ZTString(from.file("x3").c_str())}, cookie).isError());
  ASSERT_TRUE(p.listenerB->waitFor("done"));
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(to.read("x1"), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(to.read("x2"), (std::vector<uint8_t>{'n', 'e', 'w'}));
  EXPECT_EQ(to.read("x3"), (std::vector<uint8_t>{'n', 'e', 'w'}));
  EXPECT_EQ(p.b->setOverWrite(0, cookie).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(p.b->setOverWrite(2, 999).getCode(), ZTError::eNotFound);
}

TEST(DataPipeManagerTest, ReceiverDecliningTheOfferCancelsTheSend) {
  tvqtest::TempFolder from{"tvq-mgr-from"};
  from.write("f", {1});
  ManagerPair p;
  ASSERT_TRUE(p.open());
  DataPipeManager* b = p.b.get();
  p.listenerB->onHeard = [b](const std::string& op, const ZTContainer& r) {
    if (op == "setDirectory") b->cancelReceive(ftn::getSendCookie(r));
  };
  int32_t cookie = 0;
  ASSERT_FALSE(p.a->sendFiles({ZTString(from.file("f").c_str())}, cookie).isError());
  ASSERT_TRUE(p.listenerA->waitFor("canceled"));
  EXPECT_EQ(ftn::getSendCookie(p.listenerA->all("canceled")[0].record), cookie);
  EXPECT_FALSE(ftn::isReceiving(p.listenerA->all("canceled")[0].record));
}

TEST(DataPipeManagerTest, CancelWhileHandingOverReturnsAndStopsTheBatch) {
  tvqtest::TempFolder from{"tvq-mgr-from"}, to{"tvq-mgr-to"};
  std::mt19937 random(3);
  for (int i = 0; i < 20; ++i) {
    std::vector<uint8_t> bytes(400000);
    for (auto& b : bytes) b = uint8_t(random());
    from.write("many/f" + std::to_string(i), bytes);
  }
  ManagerPair p;
  ASSERT_TRUE(p.open());
  chooseFolder(p, to.path());
  int32_t cookie = 0;
  ASSERT_FALSE(p.a->sendFiles({ZTString(from.file("many").c_str())}, cookie).isError());
  ASSERT_TRUE(p.listenerA->waitFor("status"));
  ASSERT_FALSE(p.a->cancelSend(cookie).isError());
  ASSERT_TRUE(p.listenerB->waitFor("canceled"));
  EXPECT_EQ(ftn::getSendCookie(p.listenerB->all("canceled")[0].record), cookie);
  EXPECT_TRUE(p.listenerA->all("done").empty());
  std::vector<std::string> arrived;
  pal::listFolder(to.path() + "/many", arrived);
  EXPECT_LT(arrived.size(), 20u);
}

TEST(DataPipeManagerTest, AbortRequestCancelsThePeerAndIsAnswered) {
  ManagerPair p;
  ASSERT_TRUE(p.open());
  ASSERT_FALSE(p.a->abortTransfers(true).isError());
  ASSERT_TRUE(p.listenerB->waitFor("aborted"));
  ASSERT_TRUE(p.listenerA->waitFor("aborted"));
}

// The peer's abort is handled on the pipe's own thread, which holds the pipe meanwhile. A manager
// destroyed during that handler waits for it: else the handler ran on in the destroyed manager
// and the pipe, its last holder gone, was destroyed on its own thread, stopping its own pool.
TEST(DataPipeManagerTest, AManagerDestroyedDuringAPipeHandlerWaitsForIt) {
  zttest::LogLines log;
  for (int round = 0; round < 3; ++round) {
    ManagerPair p;
    ASSERT_TRUE(p.open());
    std::promise<void> inside;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> held{false};
    p.listenerA->onHeard = [&](const std::string& op, const ZTContainer&) {
      if (op != "aborted" || held.exchange(true)) return;
      inside.set_value();
      released.wait();
    };
    ASSERT_FALSE(p.b->abortTransfers(true).isError());
    inside.get_future().wait();
    std::thread closer([&] { p.a.reset(); });
    // Each manager holds the pool: give a destruction that does not wait the time to end.
    for (int i = 0; i < 50 && p.pool.use_count() > 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    release.set_value();
    closer.join();
  }
  EXPECT_EQ(log.count(u"cannot wait for itself to stop"), 0) << "a pipe was destroyed on its own thread";
}

// A partner whose pipe never answers: the build's wait for the pipe fails after 10 s, the
// transfer ends with a connection error, and the pipe is dropped so the next one opens afresh.
TEST(DataPipeManagerTest, PipeThePartnerNeverAnsweredIsShutDownAfterTheBuildsWait) {
  tvqtest::TempFolder from{"tvq-mgr-from"};
  from.write("f", {1});
  ManagerPair p;
  ASSERT_FALSE(p.a->openPipe().isError());
  uint32_t idle = 0;
  ASSERT_TRUE(tvqtest::eventually([&] { return !p.a->getTimeSinceActivity(idle).isError(); }));
  int32_t cookie = 0;
  ASSERT_FALSE(p.a->sendFiles({ZTString(from.file("f").c_str())}, cookie).isError());
  // The partner's choice of folder as the pipe hands such a command over.
  ZTContainer chosen;
  chosen.setInt32(u"SendCookie", cookie);
  ZTString xml;
  chosen.toXML(xml);
  auto payload = std::make_shared<ZTMemBlock>();
  ZTMemWriter w(payload);
  ASSERT_FALSE(w.writeString(xml).isError());
  PipeNotice notice;
  notice.type = PipeNotice::eUnhandledMessage;
  notice.command = ftcmd::kTargetChosen;
  notice.payload = payload;
  ASSERT_FALSE(p.a->handlePipeNotification(notice).isError());
  // One connection error from the offer's wait, one from the build's.
  ASSERT_TRUE(p.listenerA->waitFor("error", 2));
  for (const auto& e : p.listenerA->all("error")) EXPECT_EQ(ftn::getErrorType(e.record), 2);
  EXPECT_TRUE(tvqtest::eventually([&] { return p.a->getTimeSinceActivity(idle).isError(); }))
      << "the pipe that never initialised is still open";
}

// A hostile peer: a raw pipe that speaks the managers' commands with folder paths of its own.
class HostilePeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manager = std::make_shared<DataPipeManager>(listener, pool);
    manager->setSession(sessionM, 7, 3);
    ASSERT_FALSE(manager->openPipe().isError());
    stream->configure(sessionH, 3, 7);
    peer->SetStream(stream);
    peer->AddListener(&peerEvents);
    ASSERT_FALSE(peer->OpenPipe(false).isError());
    ASSERT_FALSE(manager->waitOnPipeReady(tvqtest::kLongMs).isError());
    ASSERT_FALSE(manager->setTargetDirectory(ZTString(target.path().c_str()), kCookie).isError());
    command(ftcmd::kTotals, u"");
  }
  void TearDown() override {
    manager.reset();
    peer.reset();
    pool->flush(tvqtest::kLongMs);
  }
  void command(uint8_t code, const ZTString& xml) {
    ZTString text = xml;
    if (code == ftcmd::kTotals) {
      ZTContainer c;
      c.setInt32(u"SendCookie", kCookie);
      c.setInt32(u"TotalFiles", 2);
      c.setInt64(u"TotalSize", 2);
      c.setInt32(u"ListSize", 2);
      c.toXML(text);
      totals = text;
    }
    ZTMemBlockPtr frame;
    ASSERT_FALSE(ftcmd::buildCommand(code, text, frame).isError());
    ASSERT_FALSE(peer->SendFrame(frame).isError());
  }
  void folder(int32_t jobId, const std::u16string& path) {
    ZTContainer c;
    c.setInt32(u"FolderId", jobId);
    c.setInt32(u"SendCookie", kCookie);
    c.setString(u"FolderPath", ZTString(path.c_str()));
    ZTString text;
    c.toXML(text);
    command(ftcmd::kItemFolder, text);
  }
  void push(int32_t jobId, const std::string& name) {
    source.write(name, {'x'});
    auto object = std::make_shared<JTransferObject>();
    ASSERT_FALSE(object->InitSender(ZTString(source.file(name).c_str()), 0).isError());
    object->SetObjectId(static_cast<uint32_t>(jobId));
    ASSERT_FALSE(peer->Send(object, kCookie).isError());
  }
  static constexpr int32_t kCookie = 40;
  ZTString totals;
  channeltest::FakeNet net;
  std::shared_ptr<channeltest::FakeSession> sessionM = std::make_shared<channeltest::FakeSession>(net, 7);
  std::shared_ptr<channeltest::FakeSession> sessionH = std::make_shared<channeltest::FakeSession>(net, 3);
  std::shared_ptr<ZTThreadPool> pool = std::make_shared<ZTThreadPool>(u"HostilePeerTest", 2, 4);
  std::shared_ptr<Listener> listener = std::make_shared<Listener>();
  std::shared_ptr<DataPipeManager> manager;
  std::shared_ptr<MCDataPortalUnicastStream> stream = std::make_shared<MCDataPortalUnicastStream>();
  std::unique_ptr<JDataPipe> peer = std::make_unique<JDataPipe>(u"FileTransfer");
  pipetest::Recorder peerEvents;
  tvqtest::TempFolder outside{"tvq-hostile-outside"};
  tvqtest::TempFolder target{"tvq-hostile-target"};
  tvqtest::TempFolder source{"tvq-hostile-source"};
};

TEST_F(HostilePeerTest, PathsThatLeaveTheTargetAreRefusedAndTheBatchGoesOn) {
  ASSERT_TRUE(tvqtest::shellRun("ln -s " + outside.path() + " " + target.file("link")));
  const std::u16string outsideName = ZTString(outside.path().c_str()).c_str();
  const std::vector<std::u16string> bad = {u"..\\x\\", u"../x/", u"a\\..\\..\\b\\", u"C:\\x\\", u"\\\\s\\x\\",
                                           u"/etc/x/", u"a\x01b\\", u".\\", u"link\\",
                                           u".." + outsideName.substr(outsideName.find_last_of(u'/')) + u"\\"};
  int32_t job = 100;
  for (const auto& path : bad) folder(job++, path);
  folder(job, u"fine\\");
  // As a sender would: the pushes follow the receiver's answer to "all announced".
  command(ftcmd::kAllAnnounced, totals);
  ASSERT_TRUE(tvqtest::eventually([&] {
    const auto seen = peerEvents.commands();
    return std::find(seen.begin(), seen.end(), ftcmd::kReady) != seen.end();
  }));
  for (int32_t j = 100; j < job; ++j) push(j, "bad" + std::to_string(j));
  push(job, "good");
  ASSERT_TRUE(peerEvents.waitFor(datapipe::DPX_DONE));
  ASSERT_TRUE(peerEvents.waitFor(datapipe::DPX_REJECTED, bad.size()));
  EXPECT_EQ(target.read("fine/good"), std::vector<uint8_t>{'x'});
  const auto errors = listener->all("error");
  EXPECT_EQ(errors.size(), bad.size());
  for (const auto& e : errors) EXPECT_EQ(ftn::getErrorType(e.record), 6);
  std::string inside, out;
  ASSERT_TRUE(tvqtest::shellOutput("cd " + target.path() + " && find . -not -type l | sort", inside));
  EXPECT_EQ(inside, ".\n./fine\n./fine/good\n");
  // The pushed files are named after their job: none may have landed anywhere else. Sources of
  // other runs of this test (ctest runs it alone and in the whole run, at once) are theirs.
  ASSERT_TRUE(tvqtest::shellOutput(
      "find /tmp /etc -maxdepth 4 -name 'bad1[0-9][0-9]' 2>/dev/null | grep -v '^/tmp/tvq-hostile-source-' | wc -l", out));
  EXPECT_EQ(out, "0\n");
  std::vector<std::string> names;
  ASSERT_TRUE(pal::listFolder(outside.path(), names));
  EXPECT_TRUE(names.empty());
}

}  // namespace
