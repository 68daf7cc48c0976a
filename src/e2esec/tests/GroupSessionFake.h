// A session whose groups are plain sets and whose one session listener the test drives by hand.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "runtime/core/ZTResultCodes.h"
#include "session/mcapi/IMGroup.h"
#include "session/tests/mcapi/FakeSharedSession.h"

namespace e2esectest {

using comm::mcapi::IMGroup;
using comm::mcapi::IMGroupListener;
using comm::mcapi::IMSessionListener;
using comm::session::IdSet;

// Group held in memory with a public member set that tests fill and inspect directly. Versions are
// not tracked: the one passed to setMembers is ignored and 0 is reported. Listeners are refused,
// so code under test gets no membership notices from it.
class SetGroup : public CRemotableObject<IMGroup> {
 public:
  explicit SetGroup(int32_t id) : id_(id) {}
  ZTResult registerListener(const std::shared_ptr<IMGroupListener>&) override { return ZTError::eNotImplemented; }
  ZTResult unregisterListener(const std::shared_ptr<IMGroupListener>&) override { return ZTError::eNotImplemented; }
  ZTResult getId(int32_t& groupId) override { groupId = id_; return ZTError::eNoError; }
  ZTResult isMonotonic() override { return ZTStatus::eNo; }
  ZTResult setMembers(const IdSet& m, int32_t, int32_t& version) override { members = m; version = 0; return ZTError::eNoError; }
  ZTResult addMember(int32_t id) override { members.insert(id); return ZTError::eNoError; }
  ZTResult getMembers(IdSet& m, int32_t& version) override { m = members; version = 0; return ZTError::eNoError; }
  // The answer is in the status code, eYes or eNo; neither stands for a failed call.
  ZTResult isMember(int32_t id) override { return members.contains(id) ? ZTStatus::eYes : ZTStatus::eNo; }
  IdSet members;

 private:
  int32_t id_;
};

class GroupSession : public sharedtest::FakeSharedSession {
 public:
  explicit GroupSession(sharedtest::FakeBus& bus) : FakeSharedSession(bus, 1, 1) {
    // These are the groups that exist from the start; getGroup gives eNotFound for another number
    // and leaves the caller's pointer unchanged.
    for (const int32_t id : {2, 3, 7, 8, 9, 10}) groups[id] = std::make_shared<SetGroup>(id);
  }
  ZTResult getGroup(int32_t groupId, std::shared_ptr<IMGroup>& group) override {
    const auto it = groups.find(groupId);
    if (it == groups.end()) return ZTError::eNotFound;
    group = it->second;
    return ZTError::eNoError;
  }
  // Reports `present` (status 0, flag 0) before it returns, as a session's catch-up report that
  // overtakes the registration's answer.
  ZTResult registerListener(const std::shared_ptr<IMSessionListener>& l) override {
    // Stored before the report goes out, so a listener that unregisters itself from within the
    // callback is recognised. A second registration replaces the first.
    listener = l;
    // With present {4, 5} the listener gets ids {4, 5}, statuses {0, 0}, flags {0, 0} and a last
    // list of {1, 1}; an empty list sends no report.
    if (!present.empty())
      l->participantStatusEvent(present, std::vector<int32_t>(present.size(), 0),
                                std::vector<int32_t>(present.size(), 0), std::vector<int64_t>(present.size(), 1));
    return ZTError::eNoError;
  }
  ZTResult unregisterListener(const std::shared_ptr<IMSessionListener>& l) override {
    // Only the current listener can be removed, so a stale one cannot detach its successor.
    if (listener != l) return ZTError::eBadParameter;
    listener.reset();
    return ZTError::eNoError;
  }
  std::map<int32_t, std::shared_ptr<SetGroup>> groups;
  std::shared_ptr<IMSessionListener> listener;
  // Read only during registerListener, so a test must fill it before the code under test
  // registers.
  std::vector<int32_t> present;
};

}  // namespace e2esectest
