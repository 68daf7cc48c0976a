// The io factory assembles an io stack for a server definition: the recorder appears in the
// statistics tree, the adaptor connects to the chosen host, the io stack attaches to the registry,
// and a secure request puts a crypto handler on top.
#include <gtest/gtest.h>

#include "comm/io/crypto/CryptoHandler.h"
#include "comm/io/factory/IoFactory.h"
#include "comm/io/stack/IoStack.h"
#include "comm/io/stats/ConnectionStats.h"
#include "comm/io/stats/IoStatsTree.h"
#include "comm/tests/io/IoStackFixture.h"
#include "comm/tests/io/crypto/CryptoTestSupport.h"

namespace {

using comm::config::TreeKind;
using comm::config::TreeNode;
using comm::io::AdapterParams;
using comm::io::IoFactory;
using comm::session::mcast::MCSDefinition;

class IoFactoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log = commtest::LogRecorder::install();
    // Fills `holder`, whose nodes go into the factory's parts below, so it has to run first.
    ASSERT_FALSE(comm::io::stats::buildIoStatsTree(io, holder).isError());
    ASSERT_FALSE(monitor.init().isError());
    comm::io::IoFactoryParts parts;
    parts.libraryIndex = 3;
    parts.monitor = &monitor;
    parts.ioSchedule = &tasks;
    // Accepts each task and drops it, so nothing scheduled through the services runs behind a
    // test's back. The clock below stands still for the same steadiness.
    parts.services.schedule = [](const std::shared_ptr<comm::schedule::ITask>&) { return ZTResult(ZTError::eNoError); };
    parts.services.nowMillis = [] { return int64_t{1000}; };
    parts.services.registry = &registry;
    // The factory gets the same object as the fixture, so a test can set the certificate loader
    // later and the next init() sees it.
    parts.security = security;
    parts.cryptoStats = std::make_shared<comm::io::CryptoStats>();
    parts.ioStats = holder.tcp.device;
    parts.dodiv = holder.dodiv;
    // Records the parameters of each adaptor made and hands out the fixture's one provider. An
    // empty `seen` therefore means that no adaptor was asked for.
    parts.providers = [this](const AdapterParams& params, std::shared_ptr<comm::io::ISocketProvider>& out) {
      seen.push_back(params);
      out = provider;
      return ZTResult(ZTError::eNoError);
    };
    factory = std::make_unique<IoFactory>(parts);
  }
  void TearDown() override {
    // The io stack is closed and released before the factory, while the monitor, registry and
    // schedule that the factory was given by pointer still exist.
    if (made) made->close();
    made.reset();
    factory.reset();
    commtest::LogRecorder::uninstall();
  }
  static MCSDefinition twoHosts() { return MCSDefinition{{u"isp-a", u"isp-b"}, {u"10.0.0.1", u"10.0.0.2"}, {443, 80}}; }

  std::shared_ptr<commtest::LogRecorder> log;
  TreeNode io{TreeKind::eStats, u"io"};
  comm::config::IoStatsHolder holder;
  comm::io::schedule::DescriptorMonitor monitor;
  iotest::AcceptAll tasks;
  comm::io::stack::IoStackRegistry registry;
  std::shared_ptr<iotest::ManualProvider> provider = std::make_shared<iotest::ManualProvider>();
  std::vector<AdapterParams> seen;
  std::shared_ptr<comm::io::CryptoConfig> security = std::make_shared<comm::io::CryptoConfig>();
  std::unique_ptr<IoFactory> factory;
  std::shared_ptr<comm::io::stack::IoStack> made;
};

TEST_F(IoFactoryTest, AHostIndexOutsideTheDefinitionCreatesNothing) {
  // The definition has two hosts, so 2 is the first index past the end and -1 the first below it.
  // An empty definition has no valid index, not even 0.
  for (int32_t index : {2, -1}) {
    EXPECT_EQ(factory->createIoStack(twoHosts(), index, false, made).getCode(), ZTError::eVerifyFailed);
  }
  EXPECT_EQ(factory->createIoStack(MCSDefinition{}, 0, false, made).getCode(), ZTError::eVerifyFailed);
  EXPECT_EQ(made, nullptr);
  EXPECT_TRUE(seen.empty()) << "no adaptor was made";
  // Ids start at 1, so getting 1 here shows that the failed calls used none. The check takes that
  // id itself.
  EXPECT_EQ(monitor.newDescriptorId(), 1) << "no descriptor id was taken";
  EXPECT_TRUE(holder.dodiv->children().empty());
}

TEST_F(IoFactoryTest, TheStackConnectsToTheChosenHostAndAttaches) {
  ASSERT_EQ(factory->createIoStack(twoHosts(), 1, false, made).getCode(), ZTError::eNoError);
  ASSERT_NE(made, nullptr);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].hostIndex, 1);
  EXPECT_EQ(seen[0].libraryIndex, 3);
  EXPECT_EQ(seen[0].definition.ips, twoHosts().ips);
  // The first id from the monitor is used three times: as the descriptor id, as the registry key
  // and as the name of the record under dodiv.
  EXPECT_EQ(seen[0].descriptorId, 1);
  // The provider holds the callback and no test step answers it, so the io stack is examined with
  // its connect still under way.
  EXPECT_NE(provider->callback, nullptr) << "the connect was started";
  EXPECT_EQ(registry.find(comm::io::IdKey(1)), made) << "the io stack attached under its id";
  EXPECT_NE(holder.dodiv->find(u"1"), nullptr) << "the connection's record hangs under dodiv";
  // Both sides are brought to the same base type first, so that the comparison is about one object
  // and not about two pointer types.
  EXPECT_EQ(static_cast<const comm::io::IConnectionStats*>(made->deviceStack()->device()->adaptor()->connectionStats().get()),
            made->deviceStack()->device()->stats().get())
      << "the adaptor and the device share one recorder";
  // TearDown closes the same io stack again, so close() has to accept a second call.
  made->close();
}

TEST_F(IoFactoryTest, AnAddressGivesAOneHostDefinition) {
  ASSERT_EQ(factory->createIoStack(comm::io::SocketAddress{u"127.0.0.1", 5938}, false, made).getCode(),
            ZTError::eNoError);
  ASSERT_EQ(seen.size(), 1u);
  // The definition built from the address has one entry in each of its three lists, so index 0 is
  // valid in all of them.
  const MCSDefinition& d = seen[0].definition;
  EXPECT_EQ(d.isps, std::vector<ZTString>{ZTString()});
  EXPECT_EQ(d.ips, std::vector<ZTString>{ZTString(u"127.0.0.1")});
  EXPECT_EQ(d.ports, std::vector<int32_t>{5938});
  EXPECT_EQ(seen[0].hostIndex, 0);
}

TEST_F(IoFactoryTest, ASecureStackWithoutAHandlerFailsButIsAttached) {
  // Without init the factory has no builder, so no handler can be made.
  EXPECT_EQ(factory->createIoStack(twoHosts(), 0, true, made).getCode(), ZTError::eNoMemory);
  // An error code does not mean that `made` is empty. The caller then holds an attached io stack
  // and has to close it, as TearDown does here.
  ASSERT_NE(made, nullptr) << "the io stack made before the failing step is handed out";
  EXPECT_EQ(registry.find(comm::io::IdKey(1)), made);
}

TEST_F(IoFactoryTest, ASecureStackGetsACryptoHandlerOnTop) {
  // A failed init() can be repeated: once the loader is set in the shared config, the second call
  // succeeds on the same factory.
  EXPECT_EQ(factory->init().getCode(), ZTError::eNotFound) << "no trusted certificates";
  security->certificateLoader = std::make_shared<tlstest::FixedLoader>(cryptotest::TestPki::instance().caPem, false);
  ASSERT_EQ(factory->init().getCode(), ZTError::eNoError);
  ASSERT_EQ(factory->createIoStack(twoHosts(), 1, true, made).getCode(), ZTError::eNoError);
  ASSERT_EQ(made->layers().size(), 1u);
  EXPECT_NE(std::dynamic_pointer_cast<comm::io::crypto::CryptoHandler>(made->layers()[0]), nullptr);
}

TEST_F(IoFactoryTest, AConnectThatCannotStartDestroysWhatWasMade) {
  provider.reset();
  // The lambda runs at once and builds a second factory whose provider source fails. It leaves out
  // the security and clock parts, which this plain request does not get as far as needing.
  factory = std::make_unique<IoFactory>([&] {
    comm::io::IoFactoryParts parts;
    parts.monitor = &monitor;
    parts.ioSchedule = &tasks;
    parts.services.registry = &registry;
    parts.ioStats = holder.tcp.device;
    parts.dodiv = holder.dodiv;
    parts.providers = [](const AdapterParams&, std::shared_ptr<comm::io::ISocketProvider>&) {
      return ZTResult(ZTError::eNotFound);
    };
    return parts;
  }());
  EXPECT_TRUE(factory->createIoStack(twoHosts(), 0, false, made).isError());
  // Unlike the missing handler above, this failure comes before the io stack is usable, so nothing
  // is handed out and both the stats record and the registry entry must be absent.
  EXPECT_EQ(made, nullptr);
  EXPECT_TRUE(holder.dodiv->children().empty()) << "the recorder left the tree again";
  EXPECT_EQ(registry.size(), 0u);
}

}  // namespace
