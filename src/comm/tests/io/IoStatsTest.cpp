/*
 * Checks that traffic counts, connection information and the tree nodes that show them stay in
 * step. An opened connection recorder hangs a device record under the tcp device node and an
 * information record under the dodiv node, both named by the connection id. Reads and writes then
 * count in the connection's record and in the device node's aggregate. Records turn into ordered
 * key and value pairs through describe, with a detail level that decides how much is listed. The
 * fixtures build on each other: first a tree with a manual clock, then a buffered device over a
 * loopback socket.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "comm/io/JSocketAdapter.h"
#include "comm/io/stack/BufferedDevice.h"
#include "comm/io/stats/ConnectionStats.h"
#include "comm/io/stats/IoStatsTree.h"
#include "comm/tests/CommTestSupport.h"
#include "comm/tests/io/IoTestSupport.h"

namespace {

using namespace comm::io::stats;
using comm::config::IoStatsHolder;
using comm::config::TreeNode;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Narrows both halves so that expected pairs can be plain literals. Order and repeated keys are
// kept, since the tests compare them too.
Pairs text(const DescribePairs& pairs) {
  Pairs out;
  for (const auto& [k, v] : pairs) out.emplace_back(commtest::narrow(k.c_str()), commtest::narrow(v.c_str()));
  return out;
}

Pairs describeAt(const IStats& record, int32_t detail) {
  DescribeOptions options;
  options.detail = detail;
  DescribePairs pairs;
  record.describe(pairs, options);
  return text(pairs);
}

// Drops the values, for checks where only the presence and the order of the keys matter.
std::vector<std::string> keys(const Pairs& pairs) {
  std::vector<std::string> out;
  for (const auto& [k, v] : pairs) out.push_back(k);
  return out;
}

TEST(DeviceStats, DetailZeroListsOnlyTheFourCounters) {
  DeviceStats stats;
  // The second argument is the time of the read. It comes back in the keys of the recent entries,
  // as in bytesIn::entries[5].
  stats.onRead(100, 5);
  stats.onRead(20, 6);
  stats.onWrite(7, 6);
  EXPECT_EQ(describeAt(stats, 0),
            (Pairs{{"reads", "2"}, {"bytesRead", "120"}, {"writes", "1"}, {"bytesWritten", "7"}}));
  const std::vector<std::string> normal = {"reads",          "bytesRead",          "writes",
                                           "bytesWritten",   "bytesIn::size",      "bytesIn::capacity",
                                           "bytesOut::size", "bytesOut::capacity"};
  // Detail 1 adds size and capacity of the two recent lists, and detail 2 adds their entries as
  // well.
  EXPECT_EQ(keys(describeAt(stats, 1)), normal);
  std::vector<std::string> full = {"reads",
                                   "bytesRead",
                                   "writes",
                                   "bytesWritten",
                                   "bytesIn::size",
                                   "bytesIn::capacity",
                                   "bytesIn::entries[6]",
                                   "bytesIn::entries[5]",
                                   "bytesOut::size",
                                   "bytesOut::capacity",
                                   "bytesOut::entries[6]"};
  const Pairs detailed = describeAt(stats, 2);
  EXPECT_EQ(keys(detailed), full);
  // Positions 4 to 7 belong to bytesIn: two entries out of a capacity of 10, then the totals 100 +
  // 20 = 120 and 100.
  EXPECT_EQ(detailed[4].second, "2");
  EXPECT_EQ(detailed[5].second, "10");
  EXPECT_EQ(detailed[6].second, "120") << "the recent values are the running totals, newest first";
  EXPECT_EQ(detailed[7].second, "100");
}

TEST(DeviceStats, RecentTotalsKeepTheTenNewest) {
  DeviceStats stats;
  // Eleven writes of 10 give the totals 10, 20 and so on up to 110. The list holds ten, so 10
  // drops out and 20 becomes the oldest.
  for (int64_t i = 1; i <= 11; ++i) stats.onWrite(10, i);
  ASSERT_EQ(stats.bytesOut.entries().size(), 10u);
  EXPECT_EQ(stats.bytesOut.entries().front().value, 110);
  EXPECT_EQ(stats.bytesOut.entries().back().value, 20) << "the first total should have been pushed out";
  // Reads and writes keep separate lists, so writing leaves this one empty.
  EXPECT_TRUE(stats.bytesIn.entries().empty());
}

TEST(ListenerStats, DescribesItsThreeCountersInOrder) {
  ListenerStats stats;
  stats.accepted = 3;
  stats.errors = 1;
  // The active counter was never set and is listed all the same: a zero is written, not left out.
  EXPECT_EQ(describeAt(stats, 0), (Pairs{{"accepted", "3"}, {"active", "0"}, {"errors", "1"}}));
}

TEST(ConnectionInfo, TwoProxiesAddEightIndexedKeys) {
  ConnectionInfo info;
  info.method = 2;
  info.proxySource = 1;
  info.proxySourceHistory = 3;
  info.detector = -1;
  // Written as one unsigned decimal number: 192 * 2^24 + 168 * 2^16 + 1 = 3232235521. Read as a
  // signed 32-bit value it would come out negative.
  info.proxyIP = 0xC0A80001u;
  info.proxyPort = 8080;
  info.usedWpad = 1;
  // Appears in the output under the key wpadURL, as the expected list shows.
  info.wpadFound = 0;
  // The fields are protocol, method, address and port, and the position in the list becomes the
  // key suffix. Two entries of four keys follow the eight fixed ones.
  info.proxies = {{0, 2, 0x0A000001u, 3128}, {2, 4, 0x0A000002u, 1080}};
  const Pairs expected = {{"method", "2"},
                          {"proxySource", "1"},
                          {"proxySourceHistory", "3"},
                          {"detector", "-1"},
                          {"proxyIP", "3232235521"},
                          {"proxyPort", "8080"},
                          {"usedWpad", "1"},
                          {"wpadURL", "0"},
                          {"protocol_0", "0"},
                          {"method_0", "2"},
                          {"proxyAddress_0", "167772161"},
                          {"proxyPort_0", "3128"},
                          {"protocol_1", "2"},
                          {"method_1", "4"},
                          {"proxyAddress_1", "167772162"},
                          {"proxyPort_1", "1080"}};
  EXPECT_EQ(describeAt(info, 0), expected);
  info.proxies.clear();
  // As a plain number this byte would print as 255; as a flag, every value but zero prints as 1.
  // The higher detail level adds no keys to this record.
  info.usedWpad = 0xFF;
  const Pairs fixedOnly = describeAt(info, 2);
  ASSERT_EQ(fixedOnly.size(), 8u) << "no proxies tried: only the fixed keys";
  EXPECT_EQ(fixedOnly[6].second, "1") << "a WPAD byte is written as a flag";
}

TEST(IoStatsTree, BuildsListeningAndDeviceForEachKindThenDodiv) {
  TreeNode io(comm::config::TreeKind::eStats, u"io");
  IoStatsHolder holder;
  ASSERT_EQ(buildIoStatsTree(io, holder).getCode(), ZTError::eNoError);
  const std::pair<const char16_t*, IoStatsHolder::Transport*> kinds[] = {
      {u"tcp", &holder.tcp}, {u"udp", &holder.udp}, {u"ipc", &holder.ipc}};
  for (const auto& [kind, transport] : kinds) {
    const ZTString name(kind);
    // The holder has plain pointers to nodes that the tree owns, so a lookup by path has to end at
    // the very same node.
    EXPECT_EQ(io.find(name + u"/listening"), transport->listening) << commtest::narrow(kind);
    EXPECT_EQ(io.find(name + u"/device"), transport->device) << commtest::narrow(kind);
    ASSERT_NE(transport->device, nullptr);
    EXPECT_NE(transport->device->aggregate(), nullptr);
    EXPECT_NE(transport->listening->record(), nullptr);
    EXPECT_EQ(io.find(name)->children().size(), 2u);
  }
  // Each kind needs an aggregate of its own, or tcp and udp traffic would be added together.
  EXPECT_NE(holder.tcp.device->aggregate(), holder.udp.device->aggregate());
  ASSERT_NE(holder.dodiv, nullptr);
  EXPECT_EQ(io.find(u"dodiv"), holder.dodiv);
  // This node only serves as parent for the records of single connections, so it has no record of
  // its own and adds no lines to the text below.
  EXPECT_FALSE(holder.dodiv->hasPayload());
  // Three kinds plus dodiv make four children.
  EXPECT_EQ(io.children().size(), 4u);

  std::string expected;
  // The text comes out in name order, ipc before tcp before udp and device before listening,
  // whatever order the nodes were built in.
  for (const char* kind : {"ipc", "tcp", "udp"}) {
    const std::string device = std::string("io/") + kind + "/device::";
    const std::string listening = std::string("io/") + kind + "/listening::";
    expected += device + "reads = 0\n" + device + "bytesRead = 0\n" + device + "writes = 0\n" + device +
                "bytesWritten = 0\n" + listening + "accepted = 0\n" + listening + "active = 0\n" + listening +
                "errors = 0\n";
  }
  DescribeOptions counts;
  counts.detail = 0;
  ZTString out;
  io.describe(u"", counts, out);
  EXPECT_EQ(commtest::narrow(out.c_str()), expected);

  // An empty holder over a tree already built: it is filled with the nodes found there, so
  // pointers and counts held elsewhere stay good.
  IoStatsHolder again;
  ASSERT_EQ(buildIoStatsTree(io, again).getCode(), ZTError::eNoError);
  EXPECT_EQ(again.tcp.device, holder.tcp.device) << "a second build keeps the nodes there";
  EXPECT_EQ(again.ipc.listening, holder.ipc.listening);
}

TEST(IoStatsTree, ANodeOfAnotherKindUnderAFixedNameEndsTheBuild) {
  TreeNode io(comm::config::TreeKind::eStats, u"io");
  TreeNode* udp = nullptr;
  ASSERT_FALSE(comm::config::createStatsChild(io, u"udp", udp).isError());
  TreeNode* plain = nullptr;
  // The name is right but the node is a plain one, which cannot take the place of a device node
  // with its aggregate.
  ASSERT_FALSE(comm::config::createStatsChild(*udp, u"device", plain).isError());
  IoStatsHolder holder;
  EXPECT_EQ(buildIoStatsTree(io, holder).getCode(), ZTError::eVerifyFailed);
  // The kinds are built in the order tcp, udp, ipc. What was built before the error stays in place
  // and is not taken back.
  EXPECT_NE(holder.tcp.device, nullptr);
  EXPECT_EQ(holder.udp.device, nullptr);
  EXPECT_EQ(io.find(u"ipc"), nullptr) << "the first error should end the build";
}

TEST(IoStatsTree, FillsTheAgentTreeThroughTheTreeBuilder) {
  auto root = comm::config::createStatsRoot(u"mcapi");
  comm::config::AgentStatsHolder holder;
  // buildIoStatsTree goes in as a function, which the tree builder applies to the io node it has
  // made under agent.
  ASSERT_EQ(comm::config::TreeBuilder(*root).buildStatistics(holder, true, buildIoStatsTree).getCode(),
            ZTError::eNoError);
  EXPECT_EQ(root->find(u"agent/io/tcp/device"), holder.io->tcp.device);
  EXPECT_EQ(root->find(u"agent/io/ipc/listening"), holder.io->ipc.listening);
  EXPECT_EQ(root->find(u"agent/io/dodiv"), holder.io->dodiv);
  // The session part of the holder leads to the same io nodes and not to a second set.
  EXPECT_EQ(holder.session->io->udp.device, holder.io->udp.device);
}

// One kind's device node and the dodiv node, as the tree builder leaves them.
class ConnectionStatsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(buildIoStatsTree(io, holder).isError()); }
  // The recorder comes back closed. It keeps plain pointers to the two nodes, so it must not
  // outlive the tree.
  std::unique_ptr<ConnectionStats> make(int64_t id) {
    return std::make_unique<ConnectionStats>(id, holder.tcp.device, holder.dodiv, clock);
  }
  DeviceStats& aggregate() { return *holder.tcp.device->aggregate(); }

  // Owns every node that the holder and the recorders point to. Declared first, it is destroyed
  // last.
  TreeNode io{comm::config::TreeKind::eStats, u"io"};
  IoStatsHolder holder;
  // File time counts in steps of 100 ns, 10000 to the millisecond, so the clock starts 50000000 /
  // 10000 = 5000 ms after the Unix epoch.
  std::shared_ptr<pal::ManualClock> clock = std::make_shared<pal::ManualClock>(pal::kFileTimeUnixEpoch + 50000000ull, 5000000);
};

TEST_F(ConnectionStatsTest, OpenHangsBothRecordsUnderTheIdAndCloseTakesThemAway) {
  auto stats = make(7);
  EXPECT_FALSE(stats->isOpen());
  // init already opens the recorder; the explicit open further down is the second one.
  ASSERT_EQ(stats->init().getCode(), ZTError::eNoError);
  EXPECT_TRUE(stats->isOpen());
  TreeNode* entry = io.find(u"tcp/device/7");
  TreeNode* info = io.find(u"dodiv/7");
  ASSERT_NE(entry, nullptr);
  ASSERT_NE(info, nullptr);
  // Tree and recorder share one record, so counts show in the tree without being copied there.
  EXPECT_EQ(entry->payload(), stats->entry());
  EXPECT_EQ(info->payload(), stats->info());
  EXPECT_EQ(stats->open().getCode(), ZTError::eNoError);
  EXPECT_EQ(io.find(u"tcp/device/7"), entry) << "a second open should change nothing";
  stats->close();
  EXPECT_FALSE(stats->isOpen());
  EXPECT_EQ(io.find(u"tcp/device/7"), nullptr);
  EXPECT_EQ(io.find(u"dodiv/7"), nullptr);
  EXPECT_EQ(stats->entry(), nullptr);
  // Closing a recorder that is already closed is allowed and does nothing.
  stats->close();
}

TEST_F(ConnectionStatsTest, OpenRefusesWhatCannotBeRecorded) {
  struct Case {
    const char* what;
    int64_t id;
    bool holder;
    bool aggregate;
    bool dodiv;
    int32_t code;
  };
  // Each row breaks one condition and leaves the others whole. With bit 31 set, the low 32 bits of
  // the first id would be negative as a signed number.
  const Case cases[] = {
      {"id with bit 31 set", 0x80000001ll, true, true, true, ZTError::eVerifyFailed},
      {"no holder", 3, false, true, true, ZTError::eNullPointer},
      {"holder without its aggregate", 3, true, false, true, ZTError::eNullPointer},
      {"no dodiv node", 3, true, true, false, ZTError::eNullPointer},
  };
  for (const Case& c : cases) {
    // Declared before the recorder that points to it, so it is destroyed after it.
    DeviceStatsNode bare(u"device", c.aggregate ? std::make_shared<DeviceStats>() : nullptr);
    ConnectionStats stats(c.id, c.holder ? &bare : nullptr, c.dodiv ? holder.dodiv : nullptr, clock);
    EXPECT_EQ(stats.open().getCode(), c.code) << c.what;
    EXPECT_FALSE(stats.isOpen()) << c.what;
    // A refused open must leave nothing behind in either place, not even when only the dodiv half
    // is missing.
    EXPECT_TRUE(bare.children().empty()) << c.what;
    EXPECT_TRUE(holder.dodiv->children().empty()) << c.what;
  }
  // Only the low 32 bits name the connection.
  auto wide = make(0x100000009ll);
  ASSERT_EQ(wide->open().getCode(), ZTError::eNoError);
  EXPECT_EQ(wide->id(), 9);
  EXPECT_NE(io.find(u"dodiv/9"), nullptr);
}

TEST_F(ConnectionStatsTest, ASecondConnectionWithTheSameNameLeavesTheFirstAlone) {
  auto first = make(4);
  ASSERT_FALSE(first->open().isError());
  // 2^32 + 4 is cut to 4, the name that the first recorder already holds.
  auto second = make(0x100000004ll);
  // A name that is taken is reported as eNoMemory.
  EXPECT_EQ(second->open().getCode(), ZTError::eNoMemory);
  EXPECT_FALSE(second->entry());
  // A recorder that failed to open counts nothing, neither for itself nor in the aggregate, which
  // is checked to be 0 below.
  second->onRead(50);
  second.reset();
  EXPECT_TRUE(first->isOpen()) << "closing the refused one must not take the first one's nodes";
  EXPECT_EQ(io.find(u"tcp/device/4")->payload(), first->entry());
  EXPECT_EQ(aggregate().reads, 0u);

  // A stale dodiv child alone also blocks the name, and the device record is not left behind.
  first.reset();
  auto stale = std::make_shared<ConnectionInfo>();
  holder.dodiv->addChild(std::make_unique<comm::config::TypedNode<ConnectionInfo>>(u"4", stale));
  auto third = make(4);
  EXPECT_EQ(third->open().getCode(), ZTError::eNoMemory);
  EXPECT_EQ(io.find(u"tcp/device/4"), nullptr);
  // The stale node was never this recorder's own, so letting go of the recorder has to leave it in
  // the tree.
  third.reset();
  EXPECT_EQ(io.find(u"dodiv/4")->payload(), stale);
}

TEST_F(ConnectionStatsTest, ReadsAndWritesCountInTheConnectionAndTheAggregate) {
  auto a = make(1);
  auto b = make(2);
  ASSERT_FALSE(a->open().isError());
  ASSERT_FALSE(b->open().isError());
  a->onRead(100);
  clock->advanceMillis(3);
  a->onRead(50);
  b->onRead(1);
  b->onWrite(9);
  // The first connection has two reads, 100 + 50 = 150. The aggregate adds the other one's single
  // byte: three reads, 151 bytes.
  EXPECT_EQ(a->entry()->reads, 2u);
  EXPECT_EQ(a->entry()->bytesRead, 150u);
  EXPECT_EQ(a->entry()->writes, 0u);
  EXPECT_EQ(b->entry()->bytesWritten, 9u);
  EXPECT_EQ(aggregate().reads, 3u);
  EXPECT_EQ(aggregate().bytesRead, 151u);
  EXPECT_EQ(aggregate().writes, 1u);
  EXPECT_EQ(aggregate().bytesWritten, 9u);
  ASSERT_EQ(a->entry()->bytesIn.entries().size(), 2u);
  // The clock began at 5000 and was moved on by 3 before the second read.
  EXPECT_EQ(a->entry()->bytesIn.entries().front().time, 5003) << "times are the clock's milliseconds";
  EXPECT_EQ(a->entry()->bytesIn.entries().front().value, 150);
  EXPECT_EQ(aggregate().bytesIn.entries().front().value, 151);

  a->close();
  a->onWrite(1000);
  EXPECT_EQ(aggregate().bytesWritten, 9u) << "a closed recorder counts nothing";
  // Closing one connection takes away its own nodes and leaves its neighbour's in place.
  EXPECT_EQ(io.find(u"tcp/device/2")->payload(), b->entry());
}

TEST_F(ConnectionStatsTest, ADeepCopyOfTheDeviceNodeIsIndependent) {
  auto stats = make(5);
  ASSERT_FALSE(stats->open().isError());
  stats->onWrite(10);
  // Taken between two writes of 10: the original goes on to 20, while the copy has to stay at 10.
  std::unique_ptr<TreeNode> copy = holder.tcp.device->deepClone();
  ASSERT_NE(copy, nullptr);
  // The clone comes back as a plain TreeNode pointer, so the cast checks that the copy has kept
  // its real type.
  auto* device = dynamic_cast<DeviceStatsNode*>(copy.get());
  ASSERT_NE(device, nullptr) << "the copy should still be a device node";
  ASSERT_NE(device->aggregate(), holder.tcp.device->aggregate());
  stats->onWrite(10);
  EXPECT_EQ(aggregate().bytesWritten, 20u);
  EXPECT_EQ(device->aggregate()->bytesWritten, 10u) << "later counts must not reach the copy";
  EXPECT_EQ(device->aggregate()->bytesOut.entries().size(), 1u);
  TreeNode* child = copy->find(u"5");
  ASSERT_NE(child, nullptr);
  EXPECT_NE(child->payload(), stats->entry());
  // The payload is an untyped pointer, so this cast relies on the children of a device node
  // holding DeviceStats.
  EXPECT_EQ(static_cast<DeviceStats*>(child->payload().get())->bytesWritten, 10u);
  EXPECT_EQ(device->addConnection(6)->reads, 0u) << "the copy is a holder in its own right";

  // Without an aggregate there is no record to copy, and cloning has to cope with that and give a
  // node without a payload.
  DeviceStatsNode empty(u"device", nullptr);
  std::unique_ptr<TreeNode> emptyCopy = empty.deepClone();
  ASSERT_NE(emptyCopy, nullptr);
  EXPECT_FALSE(emptyCopy->hasPayload());
}

TEST_F(ConnectionStatsTest, TheInformationRecordCopiesItsProxyList) {
  auto stats = make(8);
  ConnectionInfo values;
  values.method = 2;
  values.proxies = {{1, 2, 3, 4}};
  stats->setConnectionInfo(values);
  ASSERT_FALSE(stats->open().isError());
  EXPECT_EQ(stats->info()->method, 0) << "values offered while closed are dropped";
  stats->setConnectionInfo(values);
  // The values are copied into the record already in the tree. Putting a new record in the
  // recorder alone would leave the tree showing the old one.
  const std::shared_ptr<void> shown = io.find(u"dodiv/8")->payload();
  EXPECT_EQ(shown, stats->info()) << "the tree keeps showing the same record";
  EXPECT_EQ(stats->info()->proxies, values.proxies);
  std::unique_ptr<TreeNode> copy = holder.dodiv->deepClone();
  // Changes the original after the copy was taken: it now lists two proxies, and a shared list
  // would show two in the copy as well.
  stats->info()->proxies.push_back({5, 6, 7, 8});
  auto* copied = static_cast<ConnectionInfo*>(copy->find(u"8")->payload().get());
  EXPECT_EQ(copied->proxies.size(), 1u);
  EXPECT_EQ(copied->method, 2);
}

// A buffered device over an adaptor on one end of a loopback connection, the two sharing one
// recorder in a tcp device node: the adaptor fills in the connection information, the device
// counts the traffic.
class AdapterStatsTest : public ConnectionStatsTest {
 protected:
  void SetUp() override {
    // Has to run first, since make needs the tcp and dodiv nodes that it builds.
    ConnectionStatsTest::SetUp();
    log = commtest::LogRecorder::install();
    ASSERT_FALSE(monitor.init().isError());
    comm::io::AdapterParams params;
    params.descriptorId = 11;
    auto adapter = std::make_unique<comm::io::JSocketAdapter>(params, &monitor, iotest::providerOf(provider));
    stats = make(params.descriptorId);
    adapter->setStats(stats);
    ASSERT_FALSE(adapter->init().isError());
    // The device takes over the adaptor, so the local pointer is empty from here on.
    device = std::make_unique<comm::io::stack::BufferedDevice>(std::move(adapter), stats);
  }
  void TearDown() override {
    // The device goes first, because its adaptor shares the recorder. The recorder then goes while
    // the tree nodes it points to still exist.
    device.reset();
    stats.reset();
    commtest::LogRecorder::uninstall();
  }

  std::shared_ptr<commtest::LogRecorder> log;
  comm::io::schedule::DescriptorMonitor monitor;
  std::shared_ptr<iotest::ManualProvider> provider = std::make_shared<iotest::ManualProvider>();
  std::unique_ptr<comm::io::stack::BufferedDevice> device;
  std::shared_ptr<ConnectionStats> stats;
};

TEST_F(AdapterStatsTest, CountsWhatTheSocketCarries) {
  int sourceCalls = 0;
  // Fills in the information from the connected socket. The counter is captured by reference, so
  // the source must not be called after the test body has ended.
  stats->setInfoSource([&](comm::dodiv::JSocket& socket, ConnectionInfo& info) {
    ++sourceCalls;
    info.method = 1;
    info.proxyPort = socket.getLocalPort();
  });
  auto pair = iotest::loopbackPair();
  ASSERT_GE(pair.server->handle(), 0);
  ASSERT_FALSE(device->attach().isError());
  // The provider leaves connecting to the test: this call hands the client end to the adaptor and
  // makes it ask the source above, once.
  provider->callback->onConnected(pair.client);
  EXPECT_EQ(sourceCalls, 1);
  EXPECT_EQ(stats->info()->method, 1);
  EXPECT_EQ(stats->info()->proxyPort, pair.client->getLocalPort());

  // The block has to be in the output buffer before write, which sends from there. All five bytes
  // go out in one write, hence a count of 1.
  auto out = std::make_shared<ZTMemBlock>();
  out->resize(5);
  std::memcpy(out->data(), "hello", 5);
  ASSERT_FALSE(device->outputBuffer().append(out).isError());
  ASSERT_EQ(device->write().getCode(), ZTError::eNoError);
  EXPECT_EQ(stats->entry()->writes, 1u);
  EXPECT_EQ(stats->entry()->bytesWritten, 5u);
  EXPECT_EQ(aggregate().bytesWritten, 5u);

  uint32_t sent = 0;
  ASSERT_FALSE(pair.server->write("abc", 3, sent).isError());
  ASSERT_EQ(sent, 3u);
  // Starts as eNoProgress so that the loop is entered.
  ZTResult result = comm::io::DeviceResult::eNoProgress;
  // The bytes may not have arrived at the first read, so each fruitless one is followed by a turn
  // of the descriptor pool. The limit of 100 rounds makes lost data fail the test instead of
  // hanging it.
  for (int i = 0; i < 100 && result.getCode() == comm::io::DeviceResult::eNoProgress; ++i) {
    result = device->read();
    if (result.getCode() == comm::io::DeviceResult::eNoProgress) monitor.pool()->runOnce(20);
  }
  ASSERT_EQ(result.getCode(), ZTError::eNoError);
  EXPECT_EQ(stats->entry()->reads, 1u) << "reads that found nothing are not counted";
  EXPECT_EQ(stats->entry()->bytesRead, 3u);
  EXPECT_EQ(aggregate().bytesRead, 3u);
  // The newest entry is the running total after one read of three bytes.
  EXPECT_EQ(stats->entry()->bytesIn.entries().front().value, 3);
}

}  // namespace
