/*
 * Sets up what a group of channels shares and builds the channels on it. init opens the shared
 * space, then a publisher on that space; after that, read channels are given the space and write
 * channels the publisher. The factory joins creation and init, so its callers see a manager only
 * when both worked.
 */
#include "screenshare/channels/MulticastChannelsManager.h"

#include "screenshare/channels/CMulticastReadChannel.h"
#include "screenshare/channels/CMulticastWriteChannel.h"

// The explicit order matters: left to themselves, the members would go in reverse declaration
// order, with the session released before the space. Only this manager's references are dropped.
MulticastChannelsManager::~MulticastChannelsManager() {
  publisher_.reset();
  space_.reset();
  session_.reset();
}

ZTResult MulticastChannelsManager::init(int32_t spaceNumber, const std::shared_ptr<comm::mcapi::IMSession>& session) {
  if (session_ || !session) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  std::unique_ptr<MSharedSpace> space;
  ZTResult r = MSharedSpace::open(session, spaceNumber, 1, 0, space);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  space_ = std::move(space);
  auto publisher = std::make_shared<CMulticastWriteChannelPublisher>();
  r = publisher->init(session, space_);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  publisher_ = std::move(publisher);
  // Set last, as it marks a finished init. After a failure it is still empty, so init may be tried
  // again, and a space left by the failed try is replaced.
  session_ = session;
  return ZTError::eNoError;
}

ZTResult MulticastChannelsManager::createReadChannel(int32_t channelNumber, const std::set<int32_t>& groups,
                                                     IReadChannelListener* listener,
                                                     std::shared_ptr<IReadChannel>& channel) {
  // Cleared first, so the caller never keeps an old channel after a failure. The new one is handed
  // out only once its init has worked.
  channel.reset();
  auto made = std::make_shared<CMulticastReadChannel>();
  const ZTResult r = made->init(channelNumber, groups, session_, space_, listener);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  channel = std::move(made);
  return ZTError::eNoError;
}

// Follows the same pattern as createReadChannel, but passes the publisher, through which the
// channel is announced, in place of the space.
ZTResult MulticastChannelsManager::createWriteChannel(int32_t channelNumber, const comm::mcapi::IdSet& activeGroups,
                                                      uint32_t byteBudget, std::shared_ptr<IWriteChannel>& channel) {
  channel.reset();
  auto made = std::make_shared<CMulticastWriteChannel>();
  const ZTResult r = made->init(channelNumber, activeGroups, byteBudget, session_, publisher_);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  channel = std::move(made);
  return ZTError::eNoError;
}

ZTResult RecordableChannelsManagerFactory::create(const std::shared_ptr<comm::mcapi::IMSession>& session,
                                                  int32_t spaceNumber, std::shared_ptr<IChannelsManager>& manager) {
  manager.reset();
  auto made = std::make_shared<MulticastChannelsManager>();
  // An empty session is refused inside init, and the unfinished manager is then dropped with its
  // last reference.
  const ZTResult r = made->init(spaceNumber, session);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  manager = std::move(made);
  return ZTError::eNoError;
}
