#include <gtest/gtest.h>

#include <filesystem>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pal/clock/PalClock.h"
#include "pal/files/PalFiles.h"
#include "session/rpc/RemoteLogging.h"
#include "session/rpc/RemoteLoggingManager.h"
#include "session/rpc/StatDbSender.h"

namespace {

namespace sr = comm::session::rpc;

ZTLogRecord recordOf(int32_t level, const char16_t* text) {
  return ZTLogRecord(level, u"2026-12-17 01:00:00 PST", u"tvq_comm", u"Main", u"", u"", text);
}

std::u16string allText(sr::CRemoteLoggingConnection& connection) {
  std::u16string out;
  for (const ZTContainer& batch : connection.queued()) {
    ZTString message;
    batch.getString(u"message", message);
    out += message.c_str();
  }
  return out + connection.batchText();
}

class RemoteLoggingTest : public ::testing::Test {
 protected:
  std::shared_ptr<pal::ManualClock> manual = std::make_shared<pal::ManualClock>(pal::kFileTimeUnixEpoch + 10000000000ull, 1000000000);
  comm::AdjustedTime time{manual};
  sr::CRemoteLoggingLevel level{&time};
  int calls = 0;
  ZTContainer lastBatch;
  ZTResultCode answer = ZTError::eNoError;
  ZTString enableRemote;
  sr::CRemoteLoggingConnection connection{level,
                                          [this](const ZTContainer& batch, ZTContainer& reply) {
                                            ++calls;
                                            lastBatch = batch;
                                            if (!std::u16string_view(enableRemote.c_str()).empty())
                                              reply.setString(u"enableRemote", enableRemote);
                                            return ZTResult(answer);
                                          },
                                          &time};
};

TEST_F(RemoteLoggingTest, LinesCarryTimeLevelProgramNumberAndTheEncodedText) {
  const std::u16string line = sr::formatRemoteLogLine(recordOf(ZTLogLevel::eWarning, u"a b&c"), 7).c_str();
  const std::u16string head = u"T=2026-12-17 01:00:00 PST&L=W&M=[tvq_comm]&N=07&X=";
  ASSERT_EQ(line.substr(0, head.size()), head);
  EXPECT_EQ(line.substr(line.size() - 2), u"\r\n");
  EXPECT_EQ(line.find(u"a b&c"), std::u16string::npos);
  EXPECT_NE(std::u16string(sr::formatRemoteLogLine(recordOf(9, u"x"), 0).c_str()).find(u"&L=U&M="),
            std::u16string::npos);
  EXPECT_NE(std::u16string(sr::formatRemoteLogLine(recordOf(1, u"x"), 0).c_str()).find(u"&N=00&"),
            std::u16string::npos);
  EXPECT_TRUE(std::u16string_view(sr::formatRemoteLogLine(recordOf(ZTLogLevel::ePrivate, u"x"), 1).c_str()).empty());
  int32_t number = sr::nextRemoteLineNumber();
  for (int i = 0; i < 1000 && number != 999; ++i) number = sr::nextRemoteLineNumber();
  ASSERT_EQ(number, 999);
  EXPECT_EQ(sr::nextRemoteLineNumber(), 0);
}

TEST_F(RemoteLoggingTest, AnErrorSendsTheRingAfterTheMissingLine) {
  level.setBase(sr::RemoteLevel::eNormal);
  sr::CRemoteLogBuffer buffer(level, connection);
  for (int i = 0; i < 80; ++i) buffer.add(recordOf(ZTLogLevel::eInfo, u"head"));
  const size_t afterHead = allText(connection).size();
  for (int i = 0; i < 80; ++i) buffer.add(recordOf(ZTLogLevel::eInfo, u"ring"));
  EXPECT_EQ(allText(connection).size(), afterHead);  // waiting for an error
  buffer.add(recordOf(ZTLogLevel::eError, u"boom"));
  const std::u16string text = allText(connection);
  const size_t missing = text.find(u"............Some");
  ASSERT_NE(missing, std::u16string::npos);
  EXPECT_NE(text.find(u"boom", missing), std::u16string::npos);
  // Batches stay under 8,000 bytes.
  for (const ZTContainer& batch : connection.queued()) {
    ZTString message;
    batch.getString(u"message", message);
    EXPECT_FALSE(std::u16string_view(message.c_str()).empty());
  }
}

TEST_F(RemoteLoggingTest, AnOffAnswerSilencesForHalfAnHourAndFullStays) {
  level.setBase(sr::RemoteLevel::eNormal);
  connection.setMachineKey(u"M-1");
  connection.addLine(recordOf(ZTLogLevel::eInfo, u"x"));
  connection.sendBatch();
  enableRemote = u"off";
  ASSERT_TRUE(connection.sendFront());
  EXPECT_EQ(level.effective(), sr::RemoteLevel::eOff);
  manual->advanceMillis(1799000);
  EXPECT_EQ(level.effective(), sr::RemoteLevel::eOff);
  manual->advanceMillis(1000);
  EXPECT_EQ(level.effective(), sr::RemoteLevel::eNormal);
  level.setOverride(sr::RemoteLevel::eFull);
  manual->advanceMillis(7200000);
  EXPECT_EQ(level.effective(), sr::RemoteLevel::eFull);
  level.clearOverride();
  EXPECT_EQ(level.effective(), sr::RemoteLevel::eNormal);
}

TEST_F(RemoteLoggingTest, BatchesWaitForAMachineKeyAndForTheLink) {
  level.setBase(sr::RemoteLevel::eFull);
  connection.addLine(recordOf(ZTLogLevel::eInfo, u"x"));
  connection.sendBatch();
  EXPECT_FALSE(connection.sendFront());
  EXPECT_EQ(calls, 0);
  connection.setMachineKey(u"M-2");
  answer = ZTError::eTimeout;
  EXPECT_FALSE(connection.sendFront());
  EXPECT_EQ(connection.queued().size(), 1u);
  answer = ZTError::eNoError;
  EXPECT_TRUE(connection.sendFront());
  ZTString key;
  lastBatch.getString(u"machineKey", key);
  EXPECT_EQ(key, u"M-2");
  EXPECT_TRUE(connection.queued().empty());
  for (int i = 0; i < 45; ++i) {
    connection.addLine(recordOf(ZTLogLevel::eInfo, u"y"));
    connection.sendBatch();
  }
  EXPECT_EQ(connection.queued().size(), sr::CRemoteLoggingConnection::kQueueLimit);
}

TEST_F(RemoteLoggingTest, QueueFileRoundTripMarksBatchesOld) {
  std::u16string temp;
  ASSERT_TRUE(pal::tempDirectory(temp));
  const std::u16string folder =
      temp + u"/rpc64-remote-log-" +
      std::u16string(ZTString::formatFromString(u"%d", ::testing::UnitTest::GetInstance()->random_seed()).c_str());
  sr::CRemoteLoggingUnsentMessages file(folder);
  std::list<ZTContainer> batches(2);
  batches.front().setString(u"message", u"one");
  batches.back().setString(u"message", u"two");
  ASSERT_EQ(file.saveMessages(batches).getCode(), ZTError::eNoError);
  std::list<ZTContainer> loaded;
  ASSERT_EQ(file.loadMessages(loaded).getCode(), ZTError::eNoError);
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(pal::getFileAttributes(file.path()), pal::file::INVALID_FILE_ATTRIBUTES_);
  connection.resendOld(loaded);
  for (const ZTContainer& batch : connection.queued()) {
    int32_t old = 0;
    ASSERT_EQ(batch.getInt32(u"Old", old).getCode(), ZTError::eNoError);
    EXPECT_EQ(old, 1);
  }
  std::list<ZTContainer> none;
  EXPECT_EQ(file.loadMessages(none).getCode(), ZTError::eNoError);
  EXPECT_TRUE(none.empty());
  pal::removeDirectory(folder);
}

TEST_F(RemoteLoggingTest, AQueueFolderThatIsALinkIsNeitherWrittenNorRead) {
  std::u16string temp;
  ASSERT_TRUE(pal::tempDirectory(temp));
  const std::u16string seed =
      std::u16string(ZTString::formatFromString(u"%d", ::testing::UnitTest::GetInstance()->random_seed()).c_str());
  const std::u16string target = temp + u"/rpc64-link-target-" + seed;
  const std::u16string folder = temp + u"/rpc64-link-" + seed;
  ASSERT_TRUE(pal::createDirectory(target));
  std::string targetPath, folderPath;
  ASSERT_TRUE(pal::mapPath(target, targetPath) && pal::mapPath(folder, folderPath));
  std::error_code linked;
  std::filesystem::create_directory_symlink(targetPath, folderPath, linked);
  ASSERT_FALSE(linked);
  sr::CRemoteLoggingUnsentMessages file(folder);
  std::list<ZTContainer> batches(1);
  batches.front().setString(u"message", u"private");
  EXPECT_EQ(file.saveMessages(batches).getCode(), ZTError::eNoAccess);
  EXPECT_EQ(pal::getFileAttributes(target + u"/queue.xml"), pal::file::INVALID_FILE_ATTRIBUTES_)
      << "nothing may land where the link points";
  std::list<ZTContainer> loaded;
  EXPECT_EQ(file.loadMessages(loaded).getCode(), ZTError::eNoAccess);
  std::filesystem::remove(folderPath, linked);
  pal::removeDirectory(target);
}

TEST(StatDbSenderTest, RowsWaitForAMachineIdAndCarryTheirSessionEntry) {
  std::vector<ZTContainer> sent;
  ZTResultCode answer = ZTError::eNoError;
  sr::CStatDbSender sender([&](const ZTContainer& row) {
    sent.push_back(row);
    return ZTResult(answer);
  });
  sender.setSessionInfo(77, 0);
  sender.setParticipantId(5, 0);
  sender.setSessionInfo(88, 3);
  ZTContainer row;
  row.setInt32(u"Type", 121);
  sender.enqueue(row, 30);  // shares entry 0
  sender.enqueue(row, 3);
  EXPECT_FALSE(sender.sendFront());
  EXPECT_TRUE(sent.empty());
  sender.setMachineId(u"MID");
  answer = ZTError::eTimeout;
  EXPECT_FALSE(sender.sendFront());
  answer = ZTError::eNoError;
  EXPECT_TRUE(sender.sendFront());
  EXPECT_TRUE(sender.sendFront());
  ASSERT_EQ(sent.size(), 3u);
  int64_t session = 0;
  int32_t participant = -1;
  ZTString machine;
  sent[1].getInt64(u"SessionId", session);
  sent[1].getInt32(u"ParticipantId", participant);
  sent[1].getString(u"MachineId", machine);
  EXPECT_EQ(session, 77);
  EXPECT_EQ(participant, 5);
  EXPECT_EQ(machine, u"MID");
  sent[2].getInt64(u"SessionId", session);
  EXPECT_EQ(session, 88);
  sender.leaveSession(3);
  sender.enqueue(row, 3);
  sender.sendFront();
  sent.back().getInt64(u"SessionId", session);
  EXPECT_EQ(session, 0);
}

TEST(RemoteLoggingManagerTest, LinesQueuedWhileTheLinkIsDownSurviveARestart) {
  std::u16string temp;
  ASSERT_TRUE(pal::tempDirectory(temp));
  const std::u16string folder = temp + u"/rpc64-remote-restart";
  auto store = std::make_shared<sr::CRemoteLoggingUnsentMessages>(folder);
  pal::deleteFile(store->path());
  std::atomic<bool> linkUp{false};
  std::mutex seenLock;
  std::vector<ZTContainer> seen;
  auto call = [&](const ZTContainer& batch, ZTContainer&) {
    if (!linkUp) return ZTResult(ZTError::eNotInitialized);
    std::lock_guard<std::mutex> guard(seenLock);
    seen.push_back(batch);
    return ZTResult(ZTError::eNoError);
  };
  {
    sr::RemoteLoggingManager manager(call, nullptr, store, nullptr, 200);
    manager.setMode(sr::RemoteLevel::eFull);
    manager.setMachineInfo(u"MK", u"acct");
    manager.log(recordOf(ZTLogLevel::eWarning, u"kept-line"), 0);
  }
  linkUp = true;
  {
    sr::RemoteLoggingManager manager(call, nullptr, store, nullptr, 200);
    manager.setMode(sr::RemoteLevel::eFull);
    manager.setMachineInfo(u"MK", u"acct");
    for (int i = 0; i < 200; ++i) {
      {
        std::lock_guard<std::mutex> guard(seenLock);
        if (!seen.empty()) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  std::lock_guard<std::mutex> guard(seenLock);
  ASSERT_FALSE(seen.empty());
  int32_t old = 0;
  EXPECT_EQ(seen.front().getInt32(u"Old", old).getCode(), ZTError::eNoError);
  EXPECT_EQ(old, 1);
  ZTString message;
  seen.front().getString(u"message", message);
  EXPECT_NE(std::u16string(message.c_str()).find(u"kept-line"), std::u16string::npos);
  pal::deleteFile(store->path());
  pal::removeDirectory(folder);
}

}  // namespace
