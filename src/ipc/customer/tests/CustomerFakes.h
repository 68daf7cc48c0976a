// A session-control plug-in, a launcher UI, a customer UI and their listeners for the binding tests, in this process
// and in the child: commands keep their value per kind and answer what arrived; queries hand the kept value back; a
// query with input answers a container that names the input.
//   command id 99 fails with 7001; query id 98 fails with 7002 and an output that cannot be
//   written; query id 97 succeeds with that output; command id 40 with an Int n raises event n
//   (0 to 17) on the registered listener and answers the listener's result; Int query 41 answers
//   how many listeners the process's live manager keeps; Int query 42 makes a listener of this
//   process, served by an adapter here, and answers its object id; session control's container
//   commands 50 to 59 do what its `onward` says (the child's reach into other processes).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <set>

#include "ipc/core/RpcProxyLiveManager.h"
#include "ipc/customer/SessionControlCustomerIpc.h"
#include "ipc/customer/UICustomerIpc.h"
#include "ipc/customer/UICustomerLauncherIpc.h"

namespace custtest {

// Serves as the far end of a plug-in binding: what a command carried can be read back by query,
// and what a listener received can be read from its record. A command stores its value and then
// goes through one shared step that counts it and picks the answer; for one id that step raises an
// event on the registered listener instead. The listener's own result travels back as the
// command's result, so a single call exercises both directions. A listener must be registered
// before any command that raises events, and the concrete fakes supply the mapping from event
// number to listener method.
inline ZTString setText(const std::set<int32_t>& set) {
  ZTString text;
  for (const int32_t v : set) text.append(ZTString::formatFromString(u"%d,", v));
  return text;
}

// What a recording listener keeps and how it words a payload: each event is recorded as
// "<name> <payload>", counted, and answered 2000 with that text.
class Recorder {
 public:
  // Guards last and heardCount, which heard writes on whatever thread delivers the event. Take it
  // when reading them while events may still arrive, but never around a call into the listener,
  // because heard locks it again and std::mutex is not recursive.
  std::mutex mutex;
  ZTString last;
  int heardCount = 0;

 protected:
  static ZTString number(int32_t v) { return ZTString::formatFromString(u"%d", v); }
  static ZTString flag(bool v) { return v ? u"true" : u"false"; }
  // Boils a container down to its "n" member, so that a container payload can be compared as plain
  // text. The result of getInt32 is not looked at; v starts at -1, which no raised event uses,
  // since their numbers start at 0.
  static ZTString n(const ZTContainer& c) {
    int32_t v = -1;
    c.getInt32(u"n", v);
    return number(v);
  }
  // Records and answers under one lock, so that the text answered is that of this very event even
  // when two arrive together. An event without a payload still gets the separating space:
  // exitEvent is recorded as "exitEvent " and has to be compared that way.
  ZTResult heard(const char16_t* name, const ZTString& payload) {
    std::lock_guard<std::mutex> lock(mutex);
    last = ZTString::formatFromString(u"%s %s", name, payload.c_str());
    ++heardCount;
    // The text goes in as an argument and not as the format, so a percent sign in a payload is not
    // taken for a format specifier.
    return ZTResult(ZTError::eNoError, u"%s", last.c_str());
  }
};

class RecordingListener final : public CRemotableObject<ISessionControlCustomerListener>, public Recorder {
 public:
  // Records the size of the secret and not its bytes: the two-byte block that FakeSessionControl
  // raises is heard as "setRejoinSecretEvent 2".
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
};

// Wording and counting come from Recorder, so each override just turns its argument into text. The
// name given to heard must match the method, since it is the sole trace of which event arrived.
class RecordingLauncherListener final : public CRemotableObject<IUICustomerLauncherListener>, public Recorder {
 public:
  ZTResult verifyMeetingIdEvent(const ZTContainer& v) override { return heard(u"verifyMeetingIdEvent", n(v)); }
  ZTResult exitEvent() override { return heard(u"exitEvent", u""); }
  ZTResult actionCancelledEvent(int32_t v) override { return heard(u"actionCancelledEvent", number(v)); }
  ZTResult verifyLoginEvent(const ZTContainer& v) override { return heard(u"verifyLoginEvent", n(v)); }
  ZTResult updateConnectionStatusEvent() override { return heard(u"updateConnectionStatusEvent", u""); }
  ZTResult actionJoinEvent() override { return heard(u"actionJoinEvent", u""); }
  ZTResult showAskUpdateEvent(bool v) override { return heard(u"showAskUpdateEvent", flag(v)); }
  ZTResult actionConnectEvent() override { return heard(u"actionConnectEvent", u""); }
  ZTResult sessionEndedDialogCloseEvent(bool v) override { return heard(u"sessionEndedDialogCloseEvent", flag(v)); }
  ZTResult USSetupEvent() override { return heard(u"USSetupEvent", u""); }
  ZTResult USVerifyRegisterEvent(const ZTContainer& v) override { return heard(u"USVerifyRegisterEvent", n(v)); }
  ZTResult USReplaceNicknameEvent(const ZTContainer& v) override { return heard(u"USReplaceNicknameEvent", n(v)); }
  ZTResult USBlockAccessEvent(bool v) override { return heard(u"USBlockAccessEvent", flag(v)); }
  ZTResult USScheduleAccessEvent() override { return heard(u"USScheduleAccessEvent", u""); }
  ZTResult USRemoteRepInfoEvent() override { return heard(u"USRemoteRepInfoEvent", u""); }
  ZTResult USRemoteRepInfoDoneEvent() override { return heard(u"USRemoteRepInfoDoneEvent", u""); }
  ZTResult USRepRequestToInstallEvent(const ZTContainer& v) override {
    return heard(u"USRepRequestToInstallEvent", n(v));
  }
  ZTResult USReplaceRepresentativeEvent(bool v) override { return heard(u"USReplaceRepresentativeEvent", flag(v)); }
  ZTResult USChangeAccessCodeEvent() override { return heard(u"USChangeAccessCodeEvent", u""); }
  ZTResult USVerifyChangeAccessCodeEvent(const ZTContainer& v) override {
    return heard(u"USVerifyChangeAccessCodeEvent", n(v));
  }
  ZTResult USVerifyChangeAccessCodeStatusDoneEvent() override {
    return heard(u"USVerifyChangeAccessCodeStatusDoneEvent", u"");
  }
  ZTResult USChangeNicknameEvent() override { return heard(u"USChangeNicknameEvent", u""); }
  ZTResult USShowUpdateStoredPasswordDialogEvent() override {
    return heard(u"USShowUpdateStoredPasswordDialogEvent", u"");
  }
  ZTResult USUpdateStoredPasswordResponseEvent(const ZTContainer& v) override {
    return heard(u"USUpdateStoredPasswordResponseEvent", n(v));
  }
  ZTResult USVerifyChangeNicknameEvent(const ZTContainer& v) override {
    return heard(u"USVerifyChangeNicknameEvent", n(v));
  }
  ZTResult USShowConnectionPromptEvent(int32_t v) override { return heard(u"USShowConnectionPromptEvent", number(v)); }
  ZTResult USRemoveUnattendedSupportEvent() override { return heard(u"USRemoveUnattendedSupportEvent", u""); }
  ZTResult logoffEvent() override { return heard(u"logoffEvent", u""); }
  ZTResult qbnUSSetUpEvent(bool v) override { return heard(u"qbnUSSetUpEvent", flag(v)); }
  ZTResult qbnJoinEvent() override { return heard(u"qbnJoinEvent", u""); }
};

// Differs from the other recording listeners in keeping one whole payload, because the recorded
// text carries just the "n" of a container and the annotation settings hold other members.
class RecordingCustomerListener final : public CRemotableObject<IUICustomerListener>, public Recorder {
 public:
  ZTResult screenSharingRequestResponseEvent(bool v) override {
    return heard(u"screenSharingRequestResponseEvent", flag(v));
  }
  ZTResult rebootRequestResponseEvent(bool v) override { return heard(u"rebootRequestResponseEvent", flag(v)); }
  // Also keeps the annotation settings.
  ZTResult initAnnotationEvent(const ZTContainer& v) override {
    {
      // The inner block ends the lock before heard is called. heard takes the same mutex, so
      // holding it across that call would deadlock.
      std::lock_guard<std::mutex> lock(mutex);
      annotation = v;
    }
    return heard(u"initAnnotationEvent", n(v));
  }
  ZTResult closeEvent() override { return heard(u"closeEvent", u""); }
  ZTResult stopScreenSharingEvent() override { return heard(u"stopScreenSharingEvent", u""); }
  ZTResult pauseScreenSharingEvent() override { return heard(u"pauseScreenSharingEvent", u""); }
  ZTResult resumeScreenSharingEvent() override { return heard(u"resumeScreenSharingEvent", u""); }
  ZTResult startAnnotatingEvent(int32_t v) override { return heard(u"startAnnotatingEvent", number(v)); }
  ZTResult stopAnnotatingEvent() override { return heard(u"stopAnnotatingEvent", u""); }
  ZTResult clearAnnotationsEvent() override { return heard(u"clearAnnotationsEvent", u""); }
  ZTResult requestChatEvent() override { return heard(u"requestChatEvent", u""); }
  ZTResult typeStatusChangedEvent(int32_t v) override { return heard(u"typeStatusChangedEvent", number(v)); }
  ZTResult requestFileTransferEvent(int32_t v) override { return heard(u"requestFileTransferEvent", number(v)); }
  ZTResult appleQuitEvent() override { return heard(u"appleQuitEvent", u""); }

  // The container of the latest initAnnotationEvent, replaced by each new one and empty until the
  // first. It is written under mutex, so read it under that lock too.
  ZTContainer annotation;
};

// The dispatch half of the fakes; Recording is the listener kind that makeInsider serves here.
template <class I, class L, class Recording>
class FakeDispatch : public CRemotableObject<I> {
 public:
  using Set = std::set<int32_t>;
  // Has no value to keep, so the values kept for queries stay as they were. With id 40 it raises
  // the event numbered by the last Int command, because seen reads int_ whichever overload was
  // called.
  ZTResult dispatchCommand(const int32_t& id) override { return seen(id, u"none"); }
  ZTResult dispatchCommand(const int32_t& id, int32_t v) override {
    // Must come before seen, which reads int_ for id 40. dispatchCommand(40, 3) on session control
    // stores 3, raises leaveEvent and answers what the listener answered. An Int query afterwards
    // hands back that 3.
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
    // Answers the length alone: "abc" sent with id 5 gives "5 string 3". The content itself is
    // checked by reading it back with the ZTString query.
    return seen(id, ZTString::formatFromString(u"string %d", int32_t(v.length())));
  }
  ZTResult dispatchCommand(const int32_t& id, const Set& v) override {
    set_ = v;
    // A std::set is walked in ascending order and each number is followed by a comma, so {2, 1}
    // sent with id 5 gives "5 set 1,2," and an empty set gives "5 set ". The order of insertion
    // does not show.
    return seen(id, ZTString(u"set ") + setText(v));
  }
  ZTResult dispatchCommand(const int32_t& id, const ZTContainer& v) override {
    container_ = v;
    return seen(id, u"container");
  }
  ZTResult dispatchQuery(const int32_t& id, int32_t& v) override {
    // Ids 41 and 42 go through answer like the others, so they are counted and worded the same
    // way, but they leave int_ alone. A later plain Int query still gives the last value sent.
    if (id == 41) return answer(id, v, int32_t(CRpcProxyLiveManager::instance().size()));
    if (id == 42) return answer(id, v, makeInsider());
    return answer(id, v, int_);
  }
  ZTResult dispatchQuery(const int32_t& id, int64_t& v) override { return answer(id, v, int64_); }
  ZTResult dispatchQuery(const int32_t& id, bool& v) override { return answer(id, v, bool_); }
  ZTResult dispatchQuery(const int32_t& id, ZTString& v) override { return answer(id, v, string_); }
  ZTResult dispatchQuery(const int32_t& id, Set& v) override { return answer(id, v, set_); }
  ZTResult dispatchQuery(const int32_t& id, ZTContainer& v) override {
    // These two ids are tested here and in no other overload, so a query for 97 or 98 with another
    // output type simply hands back its kept value.
    if (id == 97 || id == 98) return unwritable(id, v);
    return answer(id, v, container_);
  }
  ZTResult dispatchQuery(const int32_t& id, int32_t in, ZTContainer& out) override {
    // The input is written first and withInput adds the id afterwards. An Int query 60 with input
    // 5 gives a container with "in" 5 and "id" 60, which shows that both arguments arrived and
    // which overload took them.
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
    // The set is stored as its text form, so {1, 2} appears as the string "1,2," under "in".
    out.setString(u"in", setText(in));
    return withInput(id, out);
  }
  ZTResult dispatchQuery(const int32_t& id, const ZTContainer& in, ZTContainer& out) override {
    out.setContainer(u"in", in);
    return withInput(id, out);
  }
  // Keeps a single listener: a new registration replaces the earlier one without an error, even
  // when it is the same object. A null pointer is refused before anything is changed, so the
  // listener already kept stays.
  ZTResult registerListener(const std::shared_ptr<L>& l) override {
    if (!l) return ZTError::ePreconditionFailed;
    std::lock_guard<std::mutex> lock(mutex_);
    listener_ = l;
    registered.push_back(l.get());
    return ZTError::eNoError;
  }
  // Ignores which listener is passed and drops the one that is kept. It succeeds as well when
  // nothing was registered, and it leaves the entries in registered in place.
  ZTResult unregisterListener(const std::shared_ptr<L>&) override {
    std::lock_guard<std::mutex> lock(mutex_);
    listener_.reset();
    return ZTError::eNoError;
  }
  // Returns a copy of the shared pointer, so that events are raised after mutex_ is released. A
  // listener may therefore register or unregister from inside its event without a deadlock, and it
  // stays alive until that event returns.
  std::shared_ptr<L> listener() {
    std::lock_guard<std::mutex> lock(mutex_);
    return listener_;
  }

  // Counts what passes through seen, answer, unwritable and withInput. Registrations are not
  // counted, nor are commands a derived fake handles before reaching the base, such as those given
  // to onward or command 27 of FakeCustomerUI.
  int calls = 0;
  // The address of each accepted listener in order of registration, repeats included. The pointers
  // own nothing and may outlive their objects, so compare them but do not dereference them.
  std::vector<const void*> registered;

 protected:
  // The payloads of raised events: Int 7, Bool true, containers with "n".
  static ZTContainer payload(int32_t n) {
    // The raising code passes the event number as n, so each container event carries its own
    // number: event 5 of session control is heard as "settingsUpdateEvent 5".
    ZTContainer c;
    c.setInt32(u"n", n);
    return c;
  }
  // The common end of the command overloads. The call is counted before the id is looked at, so a
  // refused command counts too, and its value has already been kept by the overload that called.
  ZTResult seen(int32_t id, const ZTString& what) {
    ++calls;
    if (id == 99) return ZTResult(7001, u"refused %d", id);
    if (id == 40) {
      const auto l = listener();
      // The listener's result is handed on unchanged, error or not, and the text in what is
      // dropped. Without a listener the command fails with eNotFound, and an unknown event number
      // fails inside raise.
      return l ? raise(l, int_) : ZTResult(ZTError::eNotFound);
    }
    return ZTResult(ZTError::eNoError, u"%d %s", id, what.c_str());
  }
  // Copies the kept value out and answers just the id as text. Before any command of that kind has
  // arrived, the value is the member's initial one: 0, false or an empty string, set or container.
  template <class T>
  ZTResult answer(int32_t id, T& out, const T& kept) {
    ++calls;
    out = kept;
    return ZTResult(ZTError::eNoError, u"%d", id);
  }
  ZTResult unwritable(int32_t id, ZTContainer& out) {
    ++calls;
    // Written before the id is examined, so the failing query 98 hands back a filled container
    // just as 97 does.
    out.setInt32(u"a<b", 1);
    return id == 98 ? ZTResult(7002, u"query failed") : ZTResult(ZTError::eNoError);
  }
  // Expects the caller to have put the input under "in" already, and adds the id beside it. It
  // does not clear out, and it has no failing id.
  ZTResult withInput(int32_t id, ZTContainer& out) {
    ++calls;
    out.setInt32(u"id", id);
    return ZTError::eNoError;
  }
  // Event n of the listener.
  virtual ZTResult raise(const std::shared_ptr<L>& listener, int32_t n) = 0;
  // Both the listener and its adapter are kept in members, because the caller gets nothing but a
  // number and could not keep them alive. Asking again replaces both, so this fake then holds just
  // the newest one.
  int32_t makeInsider() {
    insider_ = std::make_shared<Recording>();
    CIpcAdapter<typename IpcBindingOf<L>::Desc>::createInstance(insiderAdapter_.out(), insider_);
    return insider_->getObjectId();
  }

  // Guards listener_ and the additions to registered. The kept values and calls are touched
  // without it.
  std::mutex mutex_;
  std::shared_ptr<L> listener_;
  std::shared_ptr<L> insider_;
  // Declared after insider_ because members are destroyed in reverse order: the adapter's holder
  // goes first, while insider_ still holds the listener it serves.
  IpcUnknownHolder insiderAdapter_;
  int32_t int_ = 0;
  int64_t int64_ = 0;
  bool bool_ = false;
  ZTString string_;
  Set set_;
  ZTContainer container_;
};

// Adds two things to the shared dispatch: a hook for container commands and a count of
// stopListening calls.
class FakeSessionControl final
    : public FakeDispatch<ISessionControlCustomer, ISessionControlCustomerListener, RecordingListener> {
 public:
  // Commands 50 to 59 with a container reach beyond this process: what they do is the serving
  // program's (the child's), given the container and the registered listener.
  using Onward =
      std::function<ZTResult(int32_t, const ZTContainer&, const std::shared_ptr<ISessionControlCustomerListener>&)>;
  // Empty unless the program sets it, and then commands 50 to 59 are treated like any other
  // container command. Set it before commands can arrive, since it is read without a lock.
  Onward onward;
  ZTResult dispatchCommand(const int32_t& id, const ZTContainer& v) override {
    // Ids 50 and 59 are inside the range, 49 and 60 go to the base. A command taken here is
    // neither counted nor kept, so a later container query still gives the earlier container. The
    // listener passed along is null when none is registered, which the function has to allow for.
    if (onward && id >= 50 && id < 60) return onward(id, v, listener());
    // Naming the base makes this a direct call. An unqualified one would choose this override
    // again and recurse without end.
    return FakeDispatch::dispatchCommand(id, v);
  }
  using FakeDispatch::dispatchCommand;

  ZTResult stopListening() override {
    ++stops;
    return ZTError::eNoError;
  }
  int stops = 0;

 private:
  // The numbers are the contract with whoever sends command 40, so a case must keep its number
  // when others are added. The container and the secret are built up front for every event, though
  // only some cases use them.
  ZTResult raise(const std::shared_ptr<ISessionControlCustomerListener>& l, int32_t n) override {
    const ZTContainer c = payload(n);
    CMemBlockContainer secret;
    ZTMemBlock block;
    // The length is given explicitly, so the block holds the two characters without the
    // terminating zero, and the listener reports 2.
    block.assign("s3", 2);
    secret.setValue(block);
    switch (n) {
      case 0:
        return l->setRejoinSecretEvent(secret);
      case 1:
        // Int events carry a fixed 7 and not the event number, so this one is heard as
        // "chatRequestedEvent 7".
        return l->chatRequestedEvent(7);
      case 2:
        return l->appleQuitEvent();
      case 3:
        return l->leaveEvent();
      case 4:
        return l->stopUiEvent();
      case 5:
        return l->settingsUpdateEvent(c);
      case 6:
        return l->sessionEndedEvent();
      case 7:
        return l->endpointSecurityEvent(7);
      case 8:
        return l->rebootEvent(true);
      case 9:
        return l->logonVerificationNeededEvent(true);
      case 10:
        return l->logonWithCredentialsFailedEvent();
      case 11:
        return l->startSASEvent();
      case 12:
        return l->setupUnattendedEvent(c);
      case 13:
        return l->screenPlaybackBlockedEvent(true);
      case 14:
        return l->upgradeToServiceEvent();
      case 15:
        return l->remoteUIEvent(c);
      case 16:
        return l->cancelUnattendedSetupRequestEvent();
      case 17:
        return l->cancelPasswordPrivacyUpdateEvent();
      default:
        // Reached for negative numbers and for 18 and above. No listener method is called, so the
        // recorder's count does not move.
        return ZTError::eBadIndex;
    }
  }
};

class FakeLauncherUI final
    : public FakeDispatch<IUICustomerLauncher, IUICustomerLauncherListener, RecordingLauncherListener> {
 private:
  // This listener has more events than that of session control: 0 to 29 are valid here, and 30 is
  // the first refused. The Int value of command 40 arrives unchecked, so the default case does the
  // range check.
  ZTResult raise(const std::shared_ptr<IUICustomerLauncherListener>& l, int32_t n) override {
    switch (n) {
      case 0:
        // The container is built from n in the case itself, so events 0 and 3 differ in payload as
        // well as in name: "verifyMeetingIdEvent 0" and "verifyLoginEvent 3".
        return l->verifyMeetingIdEvent(payload(n));
      case 1:
        return l->exitEvent();
      case 2:
        return l->actionCancelledEvent(7);
      case 3:
        return l->verifyLoginEvent(payload(n));
      case 4:
        return l->updateConnectionStatusEvent();
      case 5:
        return l->actionJoinEvent();
      case 6:
        return l->showAskUpdateEvent(true);
      case 7:
        return l->actionConnectEvent();
      case 8:
        return l->sessionEndedDialogCloseEvent(true);
      case 9:
        return l->USSetupEvent();
      case 10:
        return l->USVerifyRegisterEvent(payload(n));
      case 11:
        return l->USReplaceNicknameEvent(payload(n));
      case 12:
        return l->USBlockAccessEvent(true);
      case 13:
        return l->USScheduleAccessEvent();
      case 14:
        return l->USRemoteRepInfoEvent();
      case 15:
        return l->USRemoteRepInfoDoneEvent();
      case 16:
        return l->USRepRequestToInstallEvent(payload(n));
      case 17:
        return l->USReplaceRepresentativeEvent(true);
      case 18:
        return l->USChangeAccessCodeEvent();
      case 19:
        return l->USVerifyChangeAccessCodeEvent(payload(n));
      case 20:
        return l->USVerifyChangeAccessCodeStatusDoneEvent();
      case 21:
        return l->USChangeNicknameEvent();
      case 22:
        return l->USShowUpdateStoredPasswordDialogEvent();
      case 23:
        return l->USUpdateStoredPasswordResponseEvent(payload(n));
      case 24:
        return l->USVerifyChangeNicknameEvent(payload(n));
      case 25:
        return l->USShowConnectionPromptEvent(7);
      case 26:
        return l->USRemoveUnattendedSupportEvent();
      case 27:
        return l->logoffEvent();
      case 28:
        return l->qbnUSSetUpEvent(true);
      case 29:
        return l->qbnJoinEvent();
      default:
        return ZTError::eBadIndex;
    }
  }
};

// Command 27 shows the UI: every registered listener hears initAnnotationEvent (Color 255, Window
// the main window's handle) before the command is answered.
class FakeCustomerUI final : public FakeDispatch<IUICustomer, IUICustomerListener, RecordingCustomerListener> {
 public:
  // The window handle sent with the annotation settings, public so that a test can compare it with
  // what the listener kept. It is an Int64 and must be read back from the container as one.
  static constexpr int64_t kMainWindow = 0x4A0012;
  // Only the overload without a value treats 27 specially; 27 sent with a value is kept and
  // answered like any other command.
  ZTResult dispatchCommand(const int32_t& id) override {
    if (id != 27) return FakeDispatch::dispatchCommand(id);
    // A copy taken under the lock that listener() releases again, so the event below runs
    // unlocked. Just one listener is kept, so the latest one registered is the one told.
    const auto l = listener();
    if (!l) return ZTError::eNotFound;
    ZTContainer info;
    info.setInt32(u"Color", 255);
    info.setInt64(u"Window", kMainWindow);
    // Called on the dispatching thread, so the listener has finished with the settings before the
    // command returns. The caller may look at them as soon as it has its answer.
    const ZTResult r = l->initAnnotationEvent(info);
    // An error from the listener becomes the command's result. On success the listener's text is
    // replaced by "shown", unlike command 40, which passes that text on.
    return r.isError() ? r : ZTResult(ZTError::eNoError, u"shown");
  }
  using FakeDispatch::dispatchCommand;

 private:
  // Valid numbers are 0 to 13 here, so 14 is already refused although session control accepts it.
  ZTResult raise(const std::shared_ptr<IUICustomerListener>& l, int32_t n) override {
    switch (n) {
      case 0:
        return l->screenSharingRequestResponseEvent(true);
      case 1:
        return l->rebootRequestResponseEvent(true);
      case 2:
        // Carries just "n" with the value 2 and overwrites the settings that command 27 left in
        // the recording listener's annotation.
        return l->initAnnotationEvent(payload(n));
      case 3:
        return l->closeEvent();
      case 4:
        return l->stopScreenSharingEvent();
      case 5:
        return l->pauseScreenSharingEvent();
      case 6:
        return l->resumeScreenSharingEvent();
      case 7:
        return l->startAnnotatingEvent(7);
      case 8:
        return l->stopAnnotatingEvent();
      case 9:
        return l->clearAnnotationsEvent();
      case 10:
        return l->requestChatEvent();
      case 11:
        return l->typeStatusChangedEvent(7);
      case 12:
        return l->requestFileTransferEvent(7);
      case 13:
        return l->appleQuitEvent();
      default:
        return ZTError::eBadIndex;
    }
  }
};

}  // namespace custtest
