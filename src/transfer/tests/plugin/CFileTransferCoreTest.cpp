// The file-transfer plug-in's operations: one manager per partner, calls before initialising,
// listeners, the abort answer and the idle time; and a transfer between two plug-ins.
#include <gtest/gtest.h>

#include <random>
#include <tuple>

#include "testsupport/TvqTempFolder.h"
#include "transfer/plugin/CFileTransferCore.h"
#include "transfer/tests/manager/ManagerTestSupport.h"

namespace {

using namespace managertest;
namespace ftn = FileTransferNotification;

// Sets up two CFileTransferCore plug-ins as participants 3 and 7 of one fake session network,
// sharing a thread pool. A test registers listeners, initialises each core with its session,
// connects both ways and repeats connectTo until the pipe is up; only then does it send. The
// receiving listener answers "setDirectory" with a target folder and the cookie from the record,
// which lets the transfer go on to "done". Managers are kept per partner, so the tests also check
// that one can go without disturbing another.
struct Plugins {
  channeltest::FakeNet net;
  std::shared_ptr<channeltest::FakeSession> sessionA = std::make_shared<channeltest::FakeSession>(net, 3);
  std::shared_ptr<channeltest::FakeSession> sessionB = std::make_shared<channeltest::FakeSession>(net, 7);
  std::shared_ptr<ZTThreadPool> pool = std::make_shared<ZTThreadPool>(u"CFileTransferCoreTest", 4, 8);
  std::shared_ptr<CFileTransferCore> a = std::make_shared<CFileTransferCore>(pool);
  std::shared_ptr<CFileTransferCore> b = std::make_shared<CFileTransferCore>(pool);
  // The cores are dropped before the pool is flushed, so work left over from their shutdown is
  // covered by the flush. The net and the sessions are members and still exist during all of this.
  ~Plugins() {
    a.reset();
    b.reset();
    pool->flush(tvqtest::kLongMs);
  }
};

TEST(CFileTransferCoreTest, CallsBeforeInitializeAndWithoutAManagerAreRefused) {
  Plugins p;
  int32_t cookie = 0;
  EXPECT_EQ(p.a->connectTo(7).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(p.a->sendFiles({}, 7, cookie).getCode(), ZTError::ePreconditionFailed);
  ASSERT_FALSE(p.a->initialize(p.sessionA).isError());
  // Initialised now, but there is no manager for partner 9, which gives the same code as a core
  // that was not initialised.
  EXPECT_EQ(p.a->setOverWrite(9, 2, 16).getCode(), ZTError::ePreconditionFailed);
  // With no manager there is nothing to abort, and that counts as success.
  EXPECT_EQ(p.a->abortTransfer(true).getCode(), ZTError::eNoError);
  int32_t idle = 0;
  ASSERT_FALSE(p.a->getTimeSinceActivity(idle).isError());
  // The largest int32_t is the answer while there has been no activity to measure from.
  EXPECT_EQ(idle, 2147483647);
  EXPECT_FALSE(p.a->participantLeft(9).isError());
}

TEST(CFileTransferCoreTest, ListenersRegisterOnce) {
  Plugins p;
  auto listener = std::make_shared<Listener>();
  EXPECT_EQ(p.a->registerListener(nullptr).getCode(), ZTError::ePreconditionFailed);
  EXPECT_FALSE(p.a->registerListener(listener).isError());
  // A second registration of the same listener is reported as eExists, not silently accepted.
  EXPECT_EQ(p.a->registerListener(listener).getCode(), ZTError::eExists);
  EXPECT_FALSE(p.a->unregisterListener(listener).isError());
}

TEST(CFileTransferCoreTest, TwoPluginsMoveAFileAndTheSecondConnectSaysHello) {
  tvqtest::TempFolder from{"tvq-plugin-from"}, to{"tvq-plugin-to"};
  from.write("doc.txt", {'h', 'i'});
  Plugins p;
  auto heardA = std::make_shared<Listener>(), heardB = std::make_shared<Listener>();
  ASSERT_FALSE(p.a->registerListener(heardA).isError());
  ASSERT_FALSE(p.b->registerListener(heardB).isError());
  ASSERT_FALSE(p.a->initialize(p.sessionA).isError());
  ASSERT_FALSE(p.b->initialize(p.sessionB).isError());
  ASSERT_FALSE(p.a->connectTo(7).isError());
  ASSERT_FALSE(p.b->connectTo(3).isError());
  // Once the manager's pipe is up, connecting again says hello over it.
  ASSERT_TRUE(tvqtest::eventually([&] { return !p.a->connectTo(7).isError(); }));
  // The repeated connectTo calls reuse partner 7's manager instead of adding one for each call.
  EXPECT_EQ(p.a->managerCount(), 1u);
  // A plain pointer, so that the handler stored in the listener does not become another owner of
  // the core.
  CFileTransferCore* b = p.b.get();
  const std::string folder = to.path();
  heardB->onHeard = [b, folder](const std::string& op, const ZTContainer& r) {
    if (op == "setDirectory") b->setTargetDirectory(ZTString(folder.c_str()), 3, ftn::getSendCookie(r));
  };
  int32_t cookie = 0;
  ASSERT_FALSE(p.a->sendFiles({ZTString(from.file("doc.txt").c_str())}, 7, cookie).isError());
  ASSERT_TRUE(heardB->waitFor("done"));
  ASSERT_TRUE(heardA->waitFor("done"));
  EXPECT_EQ(to.read("doc.txt"), (std::vector<uint8_t>{'h', 'i'}));
  int32_t idle = -1;
  ASSERT_FALSE(p.a->getTimeSinceActivity(idle).isError());
  // After a transfer the idle time is a real measurement, no longer the largest int32_t.
  EXPECT_LT(idle, 2147483647);
  EXPECT_FALSE(p.a->participantLeft(7).isError());
  EXPECT_EQ(p.a->managerCount(), 0u);
}

// A partner that leaves while a file is moving: its manager is aborted and gone at once, and
// the manager of another partner carries on.
TEST(CFileTransferCoreTest, APartnerLeavingDuringATransferLeavesTheOtherPartnersManager) {
  tvqtest::TempFolder from{"tvq-plugin-from"}, toB{"tvq-plugin-to"}, toC{"tvq-plugin-to"};
  // The fixed seed gives the same bytes in every run.
  std::mt19937 random(5);
  // 8 << 20 is 8,388,608 bytes, large enough that the transfer should still be running when the
  // partner leaves.
  std::vector<uint8_t> big(8 << 20);
  for (auto& x : big) x = uint8_t(random());
  from.write("big.bin", big);
  from.write("next.txt", {'o', 'k'});
  Plugins p;
  auto sessionC = std::make_shared<channeltest::FakeSession>(p.net, 9);
  auto c = std::make_shared<CFileTransferCore>(p.pool);
  auto heardB = std::make_shared<Listener>(), heardC = std::make_shared<Listener>();
  ASSERT_FALSE(p.b->registerListener(heardB).isError());
  ASSERT_FALSE(c->registerListener(heardC).isError());
  // Gives each receiver its own folder. The lambda copies the pointer and the path, since the loop
  // variables end with each pass.
  for (auto [core, heard, folder] : {std::tuple{p.b.get(), heardB.get(), toB.path()}, std::tuple{c.get(), heardC.get(), toC.path()}})
    heard->onHeard = [core, folder](const std::string& op, const ZTContainer& r) {
      if (op == "setDirectory") core->setTargetDirectory(ZTString(folder.c_str()), 3, ftn::getSendCookie(r));
    };
  ASSERT_FALSE(p.a->initialize(p.sessionA).isError());
  ASSERT_FALSE(p.b->initialize(p.sessionB).isError());
  ASSERT_FALSE(c->initialize(sessionC).isError());
  for (int32_t partner : {7, 9}) ASSERT_FALSE(p.a->connectTo(partner).isError());
  ASSERT_FALSE(p.b->connectTo(3).isError());
  ASSERT_FALSE(c->connectTo(3).isError());
  ASSERT_TRUE(tvqtest::eventually([&] { return !p.a->connectTo(7).isError() && !p.a->connectTo(9).isError(); }));
  int32_t cookie = 0;
  ASSERT_FALSE(p.a->sendFiles({ZTString(from.file("big.bin").c_str())}, 7, cookie).isError());
  // The first status report from b shows that the transfer is under way, so the leave below falls
  // in the middle of it.
  ASSERT_TRUE(heardB->waitFor("status"));
  EXPECT_FALSE(p.a->participantLeft(7).isError());
  // Two managers, for 7 and 9, become one without any waiting: participantLeft removes the manager
  // before it returns.
  EXPECT_EQ(p.a->managerCount(), 1u);
  EXPECT_EQ(p.a->sendFiles({}, 7, cookie).getCode(), ZTError::ePreconditionFailed);
  ASSERT_FALSE(p.a->sendFiles({ZTString(from.file("next.txt").c_str())}, 9, cookie).isError());
  ASSERT_TRUE(heardC->waitFor("done"));
  EXPECT_EQ(toC.read("next.txt"), (std::vector<uint8_t>{'o', 'k'}));
  // Checked only after c has finished its file, which gives a stray "done" for the aborted
  // transfer time to show up.
  EXPECT_TRUE(heardB->all("done").empty());
  // c uses the pool of p, so it is released before the destructor of Plugins flushes that pool.
  c.reset();
}

}  // namespace
