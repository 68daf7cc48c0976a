// CMulticastWriteChannelPublisher: announces in the session's shared space which channel numbers
// this participant writes, as the member "Channels" (a set of int32) of its shared object
// "WriteChannels". Readers watch these objects to find the writers of their number.
//
// addChannel commits the object; removeChannel does not, so readers see a removed number until
// the next commit or until the object leaves the space (at the publisher's destruction).
#pragma once

#include <memory>
#include <set>

#include "runtime/sync/ZTMutex.h"
#include "session/mcapi/IMSession.h"
#include "session/mcapi/MSharedSpace.h"

class CMulticastWriteChannelPublisher {
 public:
  static constexpr const char16_t* kObjectName = u"WriteChannels";
  static constexpr const char16_t* kChannelsMember = u"Channels";

  CMulticastWriteChannelPublisher();
  ~CMulticastWriteChannelPublisher();
  CMulticastWriteChannelPublisher(const CMulticastWriteChannelPublisher&) = delete;
  CMulticastWriteChannelPublisher& operator=(const CMulticastWriteChannelPublisher&) = delete;

  // 2021 without a session or for a second init.
  ZTResult init(const std::shared_ptr<comm::mcapi::IMSession>& session, const std::shared_ptr<MSharedSpace>& space);
  // 2009 for a number announced already.
  ZTResult addChannel(int32_t channelNumber);
  // 2008 for a number not announced.
  ZTResult removeChannel(int32_t channelNumber);

 private:
  std::shared_ptr<comm::mcapi::IMSession> session_;
  std::set<int32_t> channelNumbers_;
  std::shared_ptr<MSharedSpace> space_;
  std::shared_ptr<MSharedObjRoot> object_;
  ZTMutex lock_;
};
