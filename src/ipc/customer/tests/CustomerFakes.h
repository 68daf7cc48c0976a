// A session-control plug-in and a launcher listener for the binding tests, in this process and in
// the child: commands keep their value per kind and answer what arrived; queries hand the kept
// value back; a query with input answers a container that names the input.
//   command id 99 fails with 7001; query id 98 fails with 7002 and an output that cannot be
//   written; query id 97 succeeds with that output; command id 40 with an Int n raises event n
//   (0 to 17) on the registered listener and answers the listener's result; Int query 41 answers
//   how many listeners the process's live manager keeps.
#pragma once

#include <memory>
#include <mutex>
#include <set>

#include "ipc/core/RpcProxyLiveManager.h"
#include "ipc/customer/SessionControlCustomerIpc.h"

namespace custtest {

inline ZTString setText(const std::set<int32_t>& set) {
  ZTString text;
  for (const int32_t v : set) text.append(ZTString::formatFromString(u"%d,", v));
  return text;
}

class FakeSessionControl final : public CRemotableObject<ISessionControlCustomer> {
 public:
  using Set = std::set<int32_t>;
  ZTResult dispatchCommand(const int32_t& id) override { return seen(id, u"none"); }
  ZTResult dispatchCommand(const int32_t& id, int32_t v) override {
    int_ = v;
    return seen(id, ZTString::formatFromString(u"int %d", v));
  }
  ZTResult dispatchCommand(const int32_t& id, int64_t v) override {
    int64_ = v;
    return seen(id, ZTString::formatFromString(u"int64 %I64d", v));
  }
  ZTResult dispatchCommand(const int32_t& id, bool v) override {
    bool_ = v;
    return seen(id, v ? u"bool true" : u"bool false");
  }
  ZTResult dispatchCommand(const int32_t& id, const ZTString& v) override {
    string_ = v;
    return seen(id, ZTString::formatFromString(u"string %d", int32_t(v.length())));
  }
  ZTResult dispatchCommand(const int32_t& id, const Set& v) override {
    set_ = v;
    return seen(id, ZTString(u"set ") + setText(v));
  }
  ZTResult dispatchCommand(const int32_t& id, const ZTContainer& v) override {
    container_ = v;
    return seen(id, u"container");
  }
  ZTResult dispatchQuery(const int32_t& id, int32_t& v) override {
    if (id == 41) return answer(id, v, int32_t(CRpcProxyLiveManager::instance().size()));
    return answer(id, v, int_);
  }
  ZTResult dispatchQuery(const int32_t& id, int64_t& v) override { return answer(id, v, int64_); }
  ZTResult dispatchQuery(const int32_t& id, bool& v) override { return answer(id, v, bool_); }
  ZTResult dispatchQuery(const int32_t& id, ZTString& v) override { return answer(id, v, string_); }
  ZTResult dispatchQuery(const int32_t& id, Set& v) override { return answer(id, v, set_); }
  ZTResult dispatchQuery(const int32_t& id, ZTContainer& v) override {
    if (id == 97 || id == 98) return unwritable(id, v);
    return answer(id, v, container_);
  }
  ZTResult dispatchQuery(const int32_t& id, int32_t in, ZTContainer& out) override {
    out.setInt32(u"in", in);
    return withInput(id, out);
  }
  ZTResult dispatchQuery(const int32_t& id, int64_t in, ZTContainer& out) override {
    out.setInt64(u"in", in);
    return withInput(id, out);
  }
  ZTResult dispatchQuery(const int32_t& id, bool in, ZTContainer& out) override {
    out.setBool(u"in", in);
    return withInput(id, out);
  }
  ZTResult dispatchQuery(const int32_t& id, const ZTString& in, ZTContainer& out) override {
    out.setString(u"in", in);
    return withInput(id, out);
  }
  ZTResult dispatchQuery(const int32_t& id, const Set& in, ZTContainer& out) override {
    out.setString(u"in", setText(in));
    return withInput(id, out);
  }
  ZTResult dispatchQuery(const int32_t& id, const ZTContainer& in, ZTContainer& out) override {
    out.setContainer(u"in", in);
    return withInput(id, out);
  }
  ZTResult stopListening() override {
    ++stops;
    return ZTError::eNoError;
  }
  ZTResult registerListener(const std::shared_ptr<ISessionControlCustomerListener>& l) override {
    if (!l) return ZTError::ePreconditionFailed;
    std::lock_guard<std::mutex> lock(mutex_);
    listener_ = l;
    registered.push_back(l.get());
    return ZTError::eNoError;
  }
  ZTResult unregisterListener(const std::shared_ptr<ISessionControlCustomerListener>&) override {
    std::lock_guard<std::mutex> lock(mutex_);
    listener_.reset();
    return ZTError::eNoError;
  }
  std::shared_ptr<ISessionControlCustomerListener> listener() {
    std::lock_guard<std::mutex> lock(mutex_);
    return listener_;
  }

  int calls = 0;
  int stops = 0;
  std::vector<const void*> registered;

 private:
  ZTResult seen(int32_t id, const ZTString& what) {
    ++calls;
    if (id == 99) return ZTResult(7001, u"refused %d", id);
    if (id == 40) return raise(int_);
    return ZTResult(ZTError::eNoError, u"%d %s", id, what.c_str());
  }
  template <class T>
  ZTResult answer(int32_t id, T& out, const T& kept) {
    ++calls;
    out = kept;
    return ZTResult(ZTError::eNoError, u"%d", id);
  }
  ZTResult unwritable(int32_t id, ZTContainer& out) {
    ++calls;
    out.setInt32(u"a<b", 1);
    return id == 98 ? ZTResult(7002, u"query failed") : ZTResult(ZTError::eNoError);
  }
  ZTResult withInput(int32_t id, ZTContainer& out) {
    ++calls;
    out.setInt32(u"id", id);
    return ZTError::eNoError;
  }
  ZTResult raise(int32_t n);

  std::mutex mutex_;
  std::shared_ptr<ISessionControlCustomerListener> listener_;
  int32_t int_ = 0;
  int64_t int64_ = 0;
  bool bool_ = false;
  ZTString string_;
  Set set_;
  ZTContainer container_;
};

// Event n of the listener with a fixed payload: Int 7, Bool true, containers with "n".
inline ZTResult FakeSessionControl::raise(int32_t n) {
  const auto l = listener();
  if (!l) return ZTError::eNotFound;
  ZTContainer c;
  c.setInt32(u"n", n);
  CMemBlockContainer secret;
  ZTMemBlock block;
  block.assign("s3", 2);
  secret.setValue(block);
  switch (n) {
    case 0: return l->setRejoinSecretEvent(secret);
    case 1: return l->chatRequestedEvent(7);
    case 2: return l->appleQuitEvent();
    case 3: return l->leaveEvent();
    case 4: return l->stopUiEvent();
    case 5: return l->settingsUpdateEvent(c);
    case 6: return l->sessionEndedEvent();
    case 7: return l->endpointSecurityEvent(7);
    case 8: return l->rebootEvent(true);
    case 9: return l->logonVerificationNeededEvent(true);
    case 10: return l->logonWithCredentialsFailedEvent();
    case 11: return l->startSASEvent();
    case 12: return l->setupUnattendedEvent(c);
    case 13: return l->screenPlaybackBlockedEvent(true);
    case 14: return l->upgradeToServiceEvent();
    case 15: return l->remoteUIEvent(c);
    case 16: return l->cancelUnattendedSetupRequestEvent();
    case 17: return l->cancelPasswordPrivacyUpdateEvent();
    default: return ZTError::eBadIndex;
  }
}

// Records each event as "<name> <payload>" and answers 2000 with that text.
class RecordingListener final : public CRemotableObject<ISessionControlCustomerListener> {
 public:
  ZTResult setRejoinSecretEvent(const CMemBlockContainer& v) override {
    ZTMemBlock block;
    v.getMemBlock(kZttlValueMember, block);
    return heard(u"setRejoinSecretEvent", ZTString::formatFromString(u"%u", uint32_t(block.size())));
  }
  ZTResult chatRequestedEvent(int32_t v) override { return heard(u"chatRequestedEvent", number(v)); }
  ZTResult appleQuitEvent() override { return heard(u"appleQuitEvent", u""); }
  ZTResult leaveEvent() override { return heard(u"leaveEvent", u""); }
  ZTResult stopUiEvent() override { return heard(u"stopUiEvent", u""); }
  ZTResult settingsUpdateEvent(const ZTContainer& v) override { return heard(u"settingsUpdateEvent", n(v)); }
  ZTResult sessionEndedEvent() override { return heard(u"sessionEndedEvent", u""); }
  ZTResult endpointSecurityEvent(int32_t v) override { return heard(u"endpointSecurityEvent", number(v)); }
  ZTResult rebootEvent(bool v) override { return heard(u"rebootEvent", flag(v)); }
  ZTResult logonVerificationNeededEvent(bool v) override { return heard(u"logonVerificationNeededEvent", flag(v)); }
  ZTResult logonWithCredentialsFailedEvent() override { return heard(u"logonWithCredentialsFailedEvent", u""); }
  ZTResult startSASEvent() override { return heard(u"startSASEvent", u""); }
  ZTResult setupUnattendedEvent(const ZTContainer& v) override { return heard(u"setupUnattendedEvent", n(v)); }
  ZTResult screenPlaybackBlockedEvent(bool v) override { return heard(u"screenPlaybackBlockedEvent", flag(v)); }
  ZTResult upgradeToServiceEvent() override { return heard(u"upgradeToServiceEvent", u""); }
  ZTResult remoteUIEvent(const ZTContainer& v) override { return heard(u"remoteUIEvent", n(v)); }
  ZTResult cancelUnattendedSetupRequestEvent() override { return heard(u"cancelUnattendedSetupRequestEvent", u""); }
  ZTResult cancelPasswordPrivacyUpdateEvent() override { return heard(u"cancelPasswordPrivacyUpdateEvent", u""); }

  std::mutex mutex;
  ZTString last;

 private:
  static ZTString number(int32_t v) { return ZTString::formatFromString(u"%d", v); }
  static ZTString flag(bool v) { return v ? u"true" : u"false"; }
  static ZTString n(const ZTContainer& c) {
    int32_t v = -1;
    c.getInt32(u"n", v);
    return number(v);
  }
  ZTResult heard(const char16_t* name, const ZTString& payload) {
    std::lock_guard<std::mutex> lock(mutex);
    last = ZTString::formatFromString(u"%s %s", name, payload.c_str());
    return ZTResult(ZTError::eNoError, u"%s", last.c_str());
  }
};

}  // namespace custtest
