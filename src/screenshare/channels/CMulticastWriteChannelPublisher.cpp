/*
 * Keeps the set of channel numbers this participant writes and mirrors it into one shared object.
 * Each change is made in channelNumbers_ first and then written to the object as a whole set; when
 * that write fails, the local change is undone so that both stay in step.
 */
#include "screenshare/channels/CMulticastWriteChannelPublisher.h"

#include "screenshare/channels/ChannelLog.h"

CMulticastWriteChannelPublisher::CMulticastWriteChannelPublisher()
    : lock_(u"CMulticastWriteChannelPublisher::_lock") {}

CMulticastWriteChannelPublisher::~CMulticastWriteChannelPublisher() {
  if (space_ && object_) channels::logIfError(ZTLogLevel::eWarning, space_->destroySharedObject(object_), ZT_HERE);
  object_.reset();
}

ZTResult CMulticastWriteChannelPublisher::init(const std::shared_ptr<comm::mcapi::IMSession>& session,
                                               const std::shared_ptr<MSharedSpace>& space) {
  // A null session or space is refused before anything is stored, so init can be called again
  // after that.
  if (!session || session_ || !space) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  session_ = session;
  space_ = space;
  const ZTResult r = space_->getSharedObject(kObjectName, object_);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult CMulticastWriteChannelPublisher::addChannel(int32_t channelNumber) {
  if (!object_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTGuard<ZTMutex> guard(&lock_);
  // The insert is also the duplicate test: a second writer of a number gets eExists here, which
  // makes its channel's init fail.
  if (!channelNumbers_.insert(channelNumber).second) return ZTError::eExists;
  ZTResult r = object_->setInt32Set(kChannelsMember, channelNumbers_);
  if (r.isError()) {
    channelNumbers_.erase(channelNumber);
    return ztResultAt(r, ZT_HERE);
  }
  int64_t stamp = 0;
  // Setting the member changes only the local object; the commit is what shows the new set to
  // readers.
  r = object_->commit(stamp);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult CMulticastWriteChannelPublisher::removeChannel(int32_t channelNumber) {
  if (!object_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTGuard<ZTMutex> guard(&lock_);
  if (!channelNumbers_.erase(channelNumber)) return ZTError::eNotFound;
  const ZTResult r = object_->setInt32Set(kChannelsMember, channelNumbers_);
  if (r.isError()) {
    channelNumbers_.insert(channelNumber);
    return ztResultAt(r, ZT_HERE);
  }
  return ZTError::eNoError;
}
