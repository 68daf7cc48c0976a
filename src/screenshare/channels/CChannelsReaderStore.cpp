/*
 * Gathers the packets received on a channel number and shares each store by counting references.
 * add filters out repeats and orders by send time, while getPackets picks out the accepted
 * writers. Every getStore needs one matching releaseStore.
 */
#include "screenshare/channels/CChannelsReaderStore.h"

#include "screenshare/channels/ChannelLog.h"

bool isAcceptedAuthor(comm::mcapi::IMSession& session, const std::set<int32_t>& groups, int32_t author) {
  for (int32_t id : groups) {
    std::shared_ptr<comm::mcapi::IMGroup> group;
    if (session.getGroup(id, group).isError() || !group) continue;
    // An error from isMember counts as no, and the next group is asked.
    if (group->isMember(author).getCode() == ZTStatus::eYes) return true;
  }
  return false;
}

CChannelsReaderStore::CChannelsReaderStore(const std::shared_ptr<comm::mcapi::IMSession>& session,
                                           int32_t channelNumber)
    : session_(session), channelNumber_(channelNumber), lock_(u"CChannelsReaderStore::_lock") {}

void CChannelsReaderStore::add(const PacketData& record) {
  ZTGuard<ZTMutex> guard(&lock_);
  const int32_t id = PacketData::getPacketId(record);
  const int32_t author = PacketData::getAnchor(record);
  // The id is marked as seen even if emplace then keeps an earlier record: of packets 7 and 8 sent
  // by one writer at time 1000, only the first added stays.
  if (!seen_.insert({author, id}).second) return;
  records_.emplace(std::make_pair(PacketData::getSendTimestamp(record), author), Record{id, author, record});
}

std::vector<PacketData> CChannelsReaderStore::getPackets(const std::set<int32_t>& groups) {
  ZTGuard<ZTMutex> guard(&lock_);
  std::vector<PacketData> out;
  // Membership is checked at reading, so the same store can answer channels with different groups.
  for (const auto& [time, record] : records_)
    if (isAcceptedAuthor(*session_, groups, record.author)) out.push_back(record.data);
  return out;
}

CReaderChannelsStoresManager::CReaderChannelsStoresManager() : lock_(u"CReaderChannelsStoresManager::_lock") {}

CReaderChannelsStoresManager& CReaderChannelsStoresManager::instance() {
  // Kept until the process ends, as read channels may go in static destruction.
  static CReaderChannelsStoresManager* manager = new CReaderChannelsStoresManager();
  return *manager;
}

std::shared_ptr<CChannelsReaderStore> CReaderChannelsStoresManager::getStore(
    int32_t channelNumber, const std::shared_ptr<comm::mcapi::IMSession>& session) {
  ZTGuard<ZTMutex> guard(&lock_);
  auto& store = stores_[channelNumber];
  // A shared store keeps the session it was made with; the one passed here is then unused.
  if (store && references_[channelNumber] > 0) {
    ++references_[channelNumber];
    return store;
  }
  store = std::make_shared<CChannelsReaderStore>(session, channelNumber);
  references_[channelNumber] = 1;
  return store;
}

ZTResult CReaderChannelsStoresManager::releaseStore(int32_t channelNumber) {
  ZTGuard<ZTMutex> guard(&lock_);
  const auto count = references_.find(channelNumber);
  if (count == references_.end()) return ZTError::eNoError;
  // Going from 2 to 1 keeps the store. The last release only takes it out of the map, and anyone
  // still holding the pointer keeps it alive.
  if (count->second > 1) {
    --count->second;
    return ZTError::eNoError;
  }
  references_.erase(count);
  if (!stores_.erase(channelNumber)) {
    ztLog(ZTLogLevel::eWarning, nullptr, channels::kLogCategory, u"%s - Missing reader store reference",
          u"CReaderChannelsStoresManager::releaseStore()");
    return ZTError::eUnexpected;
  }
  return ZTError::eNoError;
}
