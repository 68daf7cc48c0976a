// PartStateUtil: follows the session's participant status events and keeps each participant's
// newest status. The kind-0 set holds the present participants whose flag is 0, the kind-1 set
// those whose flag is 1.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "processes/rpc/IRemotable.h"
#include "session/base/SortedVectorSet.h"
#include "session/mcapi/IMSessionListener.h"

namespace comm::mcapi {
class IMSession;
}

namespace e2esec {

class PartStateUtil : public CRemotableObject<comm::mcapi::IMSessionListener>,
                      public std::enable_shared_from_this<PartStateUtil> {
 public:
  // Starts empty, then registers with the session (the object must be held by a shared pointer);
  // what the session reports during the registration is kept.
  ZTResult init(const std::shared_ptr<comm::mcapi::IMSession>& session);
  // Unregisters and forgets every participant; always succeeds. Run before the last release.
  ZTResult uninit();
  void getSets(comm::session::IdSet& kind0, comm::session::IdSet& kind1) const;
  size_t countKind0() const;

  // Status 0 is present, 1 has left; the flag picks the set of a present participant.
  ZTResult participantStatusEvent(const std::vector<int32_t>& participantIds, const std::vector<int32_t>& statuses,
                                  const std::vector<int32_t>& flags, const std::vector<int64_t>& stamps) override;
  ZTResult channelStatusEvent(const std::vector<int32_t>&, const std::vector<int32_t>&,
                              const std::vector<int32_t>&) override {
    return ZTError::eNoError;
  }
  ZTResult sessionStatusEvent(int32_t, int64_t) override { return ZTError::eNoError; }
  ZTResult sessionEvent(int32_t, int32_t, int64_t) override { return ZTError::eNoError; }
  ZTResult lowMemoryEvent(int32_t, int32_t) override { return ZTError::eNoError; }
  ZTResult fatalErrorEvent(const ZTResult&) override { return ZTError::eNoError; }
  ZTResult connectionStatusEvent(int32_t) override { return ZTError::eNoError; }
  ZTResult endpointSecEvent(int32_t, int32_t) override { return ZTError::eNoError; }
  ZTResult genericMessageEvent(const ZTString&, const ZTContainer&) override { return ZTError::eNoError; }

 private:
  void applyLocked(int32_t partId, int32_t status, int32_t flag, int64_t stamp);
  void clearLocked();

  mutable std::mutex lock_;
  std::shared_ptr<comm::mcapi::IMSession> session_;
  bool registered_ = false;
  std::map<int32_t, int64_t> stamps_;
  comm::session::IdSet kind0_;
  comm::session::IdSet kind1_;
};

}  // namespace e2esec
