// The reader stores: per process and channel number, every record the read channels of that
// number received from accepted writers, ordered by send time with at most one record per time
// and writer (two writers' records of one millisecond are both kept),
// and each packet (author, id) stored once however many read channels receive it.
// CReaderChannelsStoresManager shares one store among the read channels of a number and drops it
// with the last of them.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runtime/sync/ZTMutex.h"
#include "screenshare/channels/PacketData.h"
#include "session/mcapi/IMSession.h"

// Whether `author` is a member of one of `groups`, asked in ascending order; a group the session
// cannot give is skipped, and an empty set accepts nobody.
bool isAcceptedAuthor(comm::mcapi::IMSession& session, const std::set<int32_t>& groups, int32_t author);

class CChannelsReaderStore {
 public:
  CChannelsReaderStore(const std::shared_ptr<comm::mcapi::IMSession>& session, int32_t channelNumber);

  // Ignores a packet seen before; keeps the record unless one of the same writer and send time
  // is there.
  void add(const PacketData& record);
  std::vector<PacketData> getPackets(const std::set<int32_t>& groups);
  int32_t channelNumber() const { return channelNumber_; }

 private:
  struct Record {
    int32_t packetId;
    int32_t author;
    PacketData data;
  };

  std::shared_ptr<comm::mcapi::IMSession> session_;
  // By (send time, writer): by time alone a second writer's record of the same millisecond was lost.
  std::map<std::pair<int64_t, int32_t>, Record> records_;
  // (author, packet id): packet ids are numbered per participant.
  std::set<std::pair<int32_t, int32_t>> seen_;
  int32_t channelNumber_;
  ZTMutex lock_;
};

class CReaderChannelsStoresManager {
 public:
  static CReaderChannelsStoresManager& instance();

  // The number's store, made for `session` when there is none; one reference more.
  std::shared_ptr<CChannelsReaderStore> getStore(int32_t channelNumber,
                                                 const std::shared_ptr<comm::mcapi::IMSession>& session);
  // One reference less; the last removes the store. 2020 when a counted store is missing.
  ZTResult releaseStore(int32_t channelNumber);

 private:
  CReaderChannelsStoresManager();

  std::unordered_map<int32_t, std::shared_ptr<CChannelsReaderStore>> stores_;
  std::unordered_map<int32_t, int32_t> references_;
  ZTMutex lock_;
};
