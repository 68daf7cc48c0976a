// A channels manager whose channels stay in memory: write channels keep what is sent, read
// channels are fed by the test through their listener.
#pragma once

#include <map>

#include "screenshare/channels/MulticastChannelsManager.h"

class FakeWriteChannel : public IWriteChannel {
 public:
  FakeWriteChannel(int32_t number, uint32_t budget) : number_(number), budget_(budget) {}
  int32_t getChannelNumber() override { return number_; }
  ZTResult send(const ZTContainer& message) override {
    if (failWith != ZTError::eNoError) return failWith;
    sent.push_back(message);
    return ZTError::eNoError;
  }
  std::vector<ZTContainer> sent;
  ZTResultCode failWith = ZTError::eNoError;
  uint32_t budget() const { return budget_; }

 private:
  int32_t number_;
  uint32_t budget_;
};

class FakeReadChannel : public IReadChannel {
 public:
  FakeReadChannel(int32_t number, IReadChannelListener* listener) : number_(number), listener(listener) {}
  int32_t getChannelNumber() override { return number_; }
  std::vector<PacketData> getPackets() override { return {}; }
  int32_t number_;
  IReadChannelListener* listener;
};

class FakeChannelsManager : public IChannelsManager {
 public:
  ZTResult createReadChannel(int32_t number, const std::set<int32_t>& groups, IReadChannelListener* listener,
                             std::shared_ptr<IReadChannel>& channel) override {
    auto made = std::make_shared<FakeReadChannel>(number, listener);
    readers[number] = made;
    lastGroups = groups;
    channel = made;
    return ZTError::eNoError;
  }
  ZTResult createWriteChannel(int32_t number, const comm::mcapi::IdSet&, uint32_t budget,
                              std::shared_ptr<IWriteChannel>& channel) override {
    auto made = std::make_shared<FakeWriteChannel>(number, budget);
    writers[number] = made;
    channel = made;
    return ZTError::eNoError;
  }
  bool isRecordable() override { return true; }

  std::map<int32_t, std::shared_ptr<FakeReadChannel>> readers;
  std::map<int32_t, std::shared_ptr<FakeWriteChannel>> writers;
  std::set<int32_t> lastGroups;
};
