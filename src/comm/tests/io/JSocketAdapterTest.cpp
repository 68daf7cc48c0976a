#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "comm/io/JSocketAdapter.h"
#include "comm/schedule/timed/ITimedTask.h"
#include "comm/tests/CommTestSupport.h"
#include "comm/tests/io/IoTestSupport.h"

namespace {

using namespace comm::io;

class JSocketAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log = commtest::LogRecorder::install();
    ASSERT_FALSE(monitor.init().isError());
    params.descriptorId = 7;
    adapter = std::make_unique<JSocketAdapter>(params, &monitor, iotest::providerOf(provider));
  }
  void TearDown() override {
    adapter.reset();
    commtest::LogRecorder::uninstall();
  }
  ZTResult readOnce() {
    auto block = std::make_shared<ZTMemBlock>();
    ZTMemWriter writer(block, 0, 1024);
    return adapter->read(writer);
  }

  std::shared_ptr<commtest::LogRecorder> log;
  schedule::DescriptorMonitor monitor;
  AdapterParams params;
  std::shared_ptr<iotest::ManualProvider> provider = std::make_shared<iotest::ManualProvider>();
  std::unique_ptr<JSocketAdapter> adapter;
};

TEST_F(JSocketAdapterTest, KeysAndPrefixNameTheConnection) {
  ASSERT_EQ(adapter->init().getCode(), ZTError::eNoError);
  EXPECT_EQ(adapter->idKey().toString(), ZTString(u"id(7)"));
  EXPECT_EQ(std::u16string(adapter->prefix()), u"JSocketAdapter[id(7)]::");
  EXPECT_EQ(provider->timeout, 20000);
  SocketKey key({ZTString(u"10.0.0.2"), 5000}, {ZTString(u"10.0.0.9"), 443});
  EXPECT_EQ(key.toString(), ZTString(u"so(10.0.0.2:5000,10.0.0.9:443)t"));
  SocketKey udp({ZTString(u"10.0.0.2"), 5000}, {ZTString(u"10.0.0.9"), 443}, 1);
  EXPECT_EQ(udp.toString(), ZTString(u"so(10.0.0.2:5000,10.0.0.9:443)u"));
  SocketKey copy = key;
  EXPECT_TRUE(copy.equals(key));
  EXPECT_EQ(copy.hash(), key.hash());
  EXPECT_FALSE(udp.equals(key));
  EXPECT_FALSE(IdKey(7).equals(key));
  EXPECT_TRUE(IdKey(7).equals(adapter->idKey()));
}

TEST_F(JSocketAdapterTest, ConnectingMakesNoProgress) {
  ASSERT_FALSE(adapter->init().isError());
  EXPECT_EQ(readOnce().getCode(), DeviceResult::eNoProgress);
  ZTMemReader reader;
  EXPECT_EQ(adapter->write(reader).getCode(), DeviceResult::eNoProgress);
  EXPECT_TRUE(adapter->isInputOpen());
  EXPECT_TRUE(adapter->isOutputOpen());
}

TEST_F(JSocketAdapterTest, ConnectTimeoutSurfacesOnReadAndClosesBothSides) {
  ASSERT_FALSE(adapter->init().isError());
  provider->callback->onFailed(ZTError::eTimeout);
  EXPECT_TRUE(log->contains(u"JSocketAdapter[id(7)]:: handleConnect: failed to establish connection"));
  EXPECT_EQ(readOnce().getCode(), DeviceResult::eConnectTimeout);
  EXPECT_FALSE(adapter->isInputOpen());
  EXPECT_FALSE(adapter->isOutputOpen());
  EXPECT_EQ(readOnce().getCode(), ZTError::ePreconditionFailed);
}

TEST_F(JSocketAdapterTest, OtherConnectFailuresAreDeviceErrors) {
  ASSERT_FALSE(adapter->init().isError());
  provider->callback->onFailed(ZTError::eIOError);
  ZTMemReader reader;
  EXPECT_EQ(adapter->write(reader).getCode(), DeviceResult::eError);
  EXPECT_FALSE(adapter->isInputOpen());
}

TEST_F(JSocketAdapterTest, RebindTakesOneSocketKey) {
  ASSERT_FALSE(adapter->init().isError());
  SocketKey key({ZTString(u"127.0.0.1"), 5000}, {ZTString(u"127.0.0.1"), 443});
  EXPECT_EQ(adapter->rebind(key).getCode(), ZTError::ePreconditionFailed);
  auto pair = iotest::loopbackPair();
  provider->callback->onConnected(pair.client);
  EXPECT_EQ(adapter->rebind(IdKey(7)).getCode(), ZTError::eVerifyFailed);
  EXPECT_EQ(adapter->rebind(adapter->connectedKey()).getCode(), ZTError::eNoError);
  ASSERT_EQ(adapter->keys().size(), 2u);
  EXPECT_EQ(adapter->keys()[1]->type(), KeyType::eSocket);
  EXPECT_EQ(adapter->rebind(key).getCode(), ZTError::eVerifyFailed);
  EXPECT_EQ(adapter->socketKey().remote.port, pair.client->getPeerPort());
}

TEST_F(JSocketAdapterTest, TheConnectSchedulesOneImmediateRebindTaskOrFails) {
  struct Row {
    ZTResultCode scheduleAnswer;
    int32_t firstRead;  // 12002: connected, nothing to read yet
  };
  for (const Row& row :
       {Row{ZTError::eNoError, DeviceResult::eNoProgress}, Row{ZTError::eNotReady, DeviceResult::eError}}) {
    SCOPED_TRACE(row.scheduleAnswer);
    std::vector<std::shared_ptr<comm::schedule::ITask>> tasks;
    stack::IoStackServices services;
    services.schedule = [&](const std::shared_ptr<comm::schedule::ITask>& task) {
      tasks.push_back(task);
      return ZTResult(row.scheduleAnswer);
    };
    adapter = std::make_unique<JSocketAdapter>(params, &monitor, iotest::providerOf(provider));
    adapter->setServices(services);
    ASSERT_FALSE(adapter->init().isError());
    EXPECT_TRUE(tasks.empty());
    auto pair = iotest::loopbackPair();
    provider->callback->onConnected(pair.client);
    ASSERT_EQ(tasks.size(), 1u);
    auto timed = std::dynamic_pointer_cast<comm::schedule::timed::ITimedTask>(tasks[0]);
    ASSERT_TRUE(timed);
    EXPECT_EQ(timed->dueTime(), 0);
    EXPECT_EQ(timed->period(), 0);
    EXPECT_EQ(readOnce().getCode(), row.firstRead);
    const bool refused = row.scheduleAnswer != ZTError::eNoError;
    EXPECT_EQ(log->contains(u"_finishConnect: failed to schedule rebind task"), refused);
    adapter->close();
    EXPECT_EQ(tasks[0]->state(), comm::schedule::TaskState::eCancelled);
  }
}

TEST_F(JSocketAdapterTest, ReadsAndWritesTheConnectedSocket) {
  ASSERT_FALSE(adapter->init().isError());
  auto pair = iotest::loopbackPair();
  provider->callback->onConnected(pair.client);
  auto empty = std::make_shared<ZTMemBlock>();
  ZTMemReader nothing(empty.get());
  EXPECT_EQ(adapter->write(nothing).getCode(), ZTError::eNoError);

  auto out = std::make_shared<ZTMemBlock>();
  out->resize(5);
  std::memcpy(out->data(), "hello", 5);
  ZTMemReader reader(out.get());
  EXPECT_EQ(adapter->write(reader).getCode(), ZTError::eNoError);
  EXPECT_EQ(reader.remaining(), 0u);
  char got[8] = {};
  uint32_t n = 0;
  pair.server->setOption(comm::dodiv::JSocketOption::eIoTimeout, 2000);
  ASSERT_FALSE(pair.server->read(got, 5, n).isError());
  EXPECT_EQ(std::string(got, n), "hello");

  pair.server->shutdown(1);
  ZTResult result = ZTError::eNoError;
  for (int i = 0; i < 100; ++i) {
    result = readOnce();
    if (result.getCode() != DeviceResult::eNoProgress) break;
    monitor.pool()->runOnce(20);
  }
  EXPECT_EQ(result.getCode(), DeviceResult::eEndOfStream);
  EXPECT_FALSE(adapter->isInputOpen());
  EXPECT_TRUE(adapter->isOutputOpen());
}

TEST_F(JSocketAdapterTest, AWriteToAFullSocketMakesNoProgressAndKeepsTheOutputOpen) {
  ASSERT_FALSE(adapter->init().isError());
  auto pair = iotest::loopbackPair();
  provider->callback->onConnected(pair.client);
  // Nobody reads the server's end: the connection's buffers fill up.
  std::vector<uint8_t> block(65536, 'w');
  ZTResult result = ZTError::eNoError;
  uint32_t sent = 0;
  uint64_t total = 0;
  for (int i = 0; i < 10000 && result.getCode() == ZTError::eNoError; ++i) {
    result = adapter->write(block.data(), static_cast<uint32_t>(block.size()), sent);
    total += sent;
  }
  EXPECT_EQ(result.getCode(), DeviceResult::eNoProgress) << "after " << total << " bytes";
  EXPECT_EQ(sent, 0u);
  EXPECT_TRUE(adapter->isOutputOpen());
  EXPECT_FALSE(log->contains(u"write: error writing to socket")) << "a full buffer is no error";
}

TEST_F(JSocketAdapterTest, CloseBeforeAnyConnectIsQuiet) {
  adapter->close();
  EXPECT_FALSE(adapter->isOpen());
  EXPECT_EQ(provider->attempt->cancels, 0);
  EXPECT_EQ(readOnce().getCode(), ZTError::ePreconditionFailed);
}

TEST_F(JSocketAdapterTest, CloseCancelsThePendingConnect) {
  ASSERT_FALSE(adapter->init().isError());
  adapter->close();
  EXPECT_FALSE(adapter->isOpen());
  EXPECT_EQ(provider->attempt->cancels, 1);
  EXPECT_TRUE(adapter->keys().empty());
}

}  // namespace
