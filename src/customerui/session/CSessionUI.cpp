/*
 * Keeps the session's state, names and records behind one lock and returns them by value. A method
 * that changes what the windows show writes inside an inner block, so its guard is gone before
 * notifyAt runs the observers, which may then call the getters. The stored state and the override
 * flag stay separate: stateLocked merges them for getState and isConnected, while other checks
 * look at the stored value. Requests such as leave and rebootCustomer skip the model and go
 * straight to the sink, which may be null.
 */
#include "customerui/session/CSessionUI.h"

#include <atomic>

#include "runtime/core/ZTLog.h"
#include "sessioncontrol/records/SessionRecords.h"

namespace {

// The function-local static is created on first use, without a race between threads, and one
// counter serves the models of the whole process.
std::atomic<int32_t>& instanceCounter() {
  static std::atomic<int32_t> counter{0};
  return counter;
}

// "%s %s" of the two names, trimmed.
ZTString joinNames(const ZTString& first, const ZTString& last) {
  // With one name empty the format leaves a space at one end, so "" and "Lee" give "Lee" after the
  // trim. Two empty names give an empty string, which getExpertDisplayName takes as no name.
  ZTString name;
  name.format(u"%s %s", first.c_str(), last.c_str());
  name.trim();
  return name;
}

}  // namespace

// fetch_add returns the old count, so the first model gets number 1, and numbers are not reused
// after a model is destroyed. The sink is a plain pointer that this class does not delete, so it
// has to outlive the model.
CSessionUI::CSessionUI(IUIEventSink* sink)
    : CFeatureNotificationSource(u"CSessionUI"), instance_(instanceCounter().fetch_add(1) + 1), sink_(sink) {}

CSessionUI::~CSessionUI() {
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s - releasing", u"CSessionUI::~CSessionUI()");
}

ZTString CSessionUI::formatSessionCode(uint64_t amid) {
  ZTString code(amid, 10);
  // The later dash goes in first, because a dash at 3 would shift the digits behind it. 1234567
  // becomes 123456-7, then 123-456-7. Exactly six digits get one dash, three or fewer get none,
  // and digits past the sixth all stay in the last group.
  if (code.length() > 6) code.insert(6, u"-");
  if (code.length() > 3) code.insert(3, u"-");
  return code;
}

// The position comes from the caller's ZT_HERE, so the warning names the setter and not this
// helper. A failed notification does not undo the change already stored; the caller just gets the
// error.
ZTResult CSessionUI::notifyAt(const char16_t* file, int32_t line, const char* function) {
  const ZTResult r = notify();
  if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, file, line, function);
  return r;
}

ZTResult CSessionUI::setSessionInfo(const ZTContainer& info) {
  {
    ZTGuard<ZTMutex> guard(&lock());
    sessionInfo_ = info;
    hasSessionInfo_ = true;
    sessionCode_ = formatSessionCode(static_cast<uint64_t>(UIParticipantInfo::getAmid(info)));
    // Overwrites whatever state was there, so session information arriving again also takes a
    // connected session back to 0 or 15.
    state_ = UIParticipantInfo::getUnattended(info) ? 0 : 15;
    const ZTContainer local = UIParticipantInfo::getLocalParticipant(info);
    if (UIParticipantInfo::isExpert(local)) {
      // An expert on this side leaves customerName_ alone. The two names are kept as the fallback
      // of getExpertDisplayName.
      localExpertFirst_ = UIParticipantInfo::getFirstName(local);
      localExpertLast_ = UIParticipantInfo::getLastName(local);
    } else {
      ZTString name = UIParticipantInfo::getName(local);
      name.trim();
      customerName_ = name;
      // An empty name still replaces customerName_, but the flag keeps its value, so it turns
      // false only for a real name.
      if (!name.empty()) nameFlag_ = false;
    }
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - Session info ready, session ID: %I64d",
          u"CSessionUI::setSessionInfo()", UIParticipantInfo::getSessionId(info));
  }
  return notifyAt(ZT_HERE);
}

ZTResult CSessionUI::setExpertJoined(const ZTContainer& expertInfo) {
  {
    ZTGuard<ZTMutex> guard(&lock());
    // The state and the expert's record change under one hold of the lock, so no reader finds this
    // 17 beside the previous record.
    state_ = 17;
    expertInfo_ = expertInfo;
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - eParticipantJoined", u"CSessionUI::setExpertJoined()");
  }
  return notifyAt(ZT_HERE);
}

ZTResult CSessionUI::setCapabilities(const ZTContainer& capabilities) {
  {
    ZTGuard<ZTMutex> guard(&lock());
    capabilities_ = capabilities;
    // A separate flag, because an empty container may also have been received and could not be
    // told from none.
    capabilitiesReceived_ = true;
  }
  return notifyAt(ZT_HERE);
}

ZTResult CSessionUI::setRunningAsService(bool service) {
  {
    ZTGuard<ZTMutex> guard(&lock());
    runningAsService_ = service;
  }
  return notifyAt(ZT_HERE);
}

ZTResult CSessionUI::setStateOverride(bool on) {
  {
    ZTGuard<ZTMutex> guard(&lock());
    // The override only masks state_. Changes made meanwhile are kept beneath it, and clearing it
    // shows the latest one.
    stateOverride_ = on;
  }
  return notifyAt(ZT_HERE);
}

ZTResult CSessionUI::command20() {
  {
    ZTGuard<ZTMutex> guard(&lock());
    state_ = 20;
  }
  return notifyAt(ZT_HERE);
}

ZTResult CSessionUI::command21() {
  {
    ZTGuard<ZTMutex> guard(&lock());
    // Tests the stored state, so the step back to 17 also works while the override makes the state
    // read 23.
    if (state_ != 20) return ZTError::eNoError;
    state_ = 17;
  }
  return notifyAt(ZT_HERE);
}

// Takes no lock itself, so that getState and isConnected can call it inside their own guard.
int32_t CSessionUI::stateLocked() const { return stateOverride_ ? 23 : state_; }

int32_t CSessionUI::getState() const {
  ZTGuard<ZTMutex> guard(&lock());
  return stateLocked();
}

ZTString CSessionUI::getSessionCode() const {
  ZTGuard<ZTMutex> guard(&lock());
  return sessionCode_;
}

int64_t CSessionUI::getAmid() const {
  ZTGuard<ZTMutex> guard(&lock());
  return hasSessionInfo_ ? UIParticipantInfo::getAmid(sessionInfo_) : 0;
}

ZTString CSessionUI::getJoinUrl() const {
  ZTGuard<ZTMutex> guard(&lock());
  return UIParticipantInfo::getJoinURL(sessionInfo_);
}

ZTString CSessionUI::getCustomerName() const {
  ZTGuard<ZTMutex> guard(&lock());
  return customerName_;
}

bool CSessionUI::isConnected() const {
  ZTGuard<ZTMutex> guard(&lock());
  const int32_t state = stateLocked();
  // Uses the merged state: under the override it is 23, so this is true even when the stored state
  // is 0 or 15.
  return state > 16 && state <= 24;
}

bool CSessionUI::isExpertJoinedState() const {
  ZTGuard<ZTMutex> guard(&lock());
  // Under the override this is false even with 17 stored, whereas isConnected is true then.
  return state_ == 17 && !stateOverride_;
}

bool CSessionUI::isRunningAsService() const {
  ZTGuard<ZTMutex> guard(&lock());
  return runningAsService_;
}

bool CSessionUI::isUnattended() const {
  ZTGuard<ZTMutex> guard(&lock());
  return hasSessionInfo_ && UIParticipantInfo::getUnattended(sessionInfo_);
}

ZTContainer CSessionUI::getSessionInfo() const {
  ZTGuard<ZTMutex> guard(&lock());
  return sessionInfo_;
}

ZTContainer CSessionUI::getCapabilities() const {
  ZTGuard<ZTMutex> guard(&lock());
  return capabilities_;
}

bool CSessionUI::hasCapabilities() const {
  ZTGuard<ZTMutex> guard(&lock());
  return capabilitiesReceived_;
}

bool CSessionUI::getNameFlag() const {
  ZTGuard<ZTMutex> guard(&lock());
  return nameFlag_;
}

ZTResult CSessionUI::setCustomerName(const ZTString& name) {
  {
    ZTGuard<ZTMutex> guard(&lock());
    // Stored as given, without the trim that setSessionInfo applies. The flag becomes false for an
    // empty name too.
    customerName_ = name;
    nameFlag_ = false;
  }
  return notifyAt(ZT_HERE);
}

ZTResult CSessionUI::formatCustomerName(const ZTString& format) {
  {
    ZTGuard<ZTMutex> guard(&lock());
    ZTString name;
    // The instance number is the only argument, so the format may hold at most one conversion, and
    // that for a 32-bit integer. "Guest %d" in the second model gives "Guest 2".
    name.format(format.c_str(), instance_);
    customerName_ = name;
    nameFlag_ = true;
  }
  return notifyAt(ZT_HERE);
}

ZTResult CSessionUI::appendCustomerName(const ZTString& text) {
  {
    ZTGuard<ZTMutex> guard(&lock());
    customerName_ += text;
    // Appending marks the name like a formatted one, even if setCustomerName had cleared the flag.
    nameFlag_ = true;
  }
  return notifyAt(ZT_HERE);
}

ZTResult CSessionUI::leave() {
  if (!sink_) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  return sink_->leaveEvent();
}

ZTResult CSessionUI::rebootCustomer(bool safeMode) {
  if (!sink_) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - notifying reboot customer request, safemode: %s",
        u"CSessionUI::rebootCustomer()", safeMode ? u"true" : u"false");
  return sink_->rebootCustomer(safeMode);
}

ZTResult CSessionUI::raiseRequest(const ZTString& text) {
  // Checked before the state changes, so without a sink the model does not move to 14 and nobody
  // is notified.
  if (!sink_) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  {
    ZTGuard<ZTMutex> guard(&lock());
    state_ = 14;
  }
  // Observers hear of state 14 before the sink gets the text. A failed notification does not stop
  // the request; an error of the sink is appended to the result, so the caller sees both.
  ZTResult r = notifyAt(ZT_HERE);
  const ZTResult sent = sink_->raiseRequest(text);
  if (sent.isError()) r.appendResult(sent, ZT_HERE);
  return r;
}

ZTResult CSessionUI::setConnected21() {
  {
    ZTGuard<ZTMutex> guard(&lock());
    state_ = 21;
  }
  return notifyAt(ZT_HERE);
}

ZTResult CSessionUI::setExpertConnected() {
  {
    ZTGuard<ZTMutex> guard(&lock());
    state_ = 17;
  }
  return notifyAt(ZT_HERE);
}

bool CSessionUI::isState21() const {
  ZTGuard<ZTMutex> guard(&lock());
  // Looks at the stored state, so the override does not hide 21 here.
  return state_ == 21;
}

ZTResult CSessionUI::getLocalExpertEmail(ZTString& out) const {
  ZTGuard<ZTMutex> guard(&lock());
  const ZTContainer local = UIParticipantInfo::getLocalParticipant(sessionInfo_);
  // Email is given only when session information has arrived and the local participant is an
  // expert. On a customer's side the answer is eNotFound even if the record has an address.
  if (!hasSessionInfo_ || !UIParticipantInfo::isExpert(local)) return ZTError::eNotFound;
  return local.getString(u"Email", out);
}

ZTResult CSessionUI::getLocalParticipantId(int32_t& out) const {
  ZTGuard<ZTMutex> guard(&lock());
  const ZTContainer local = UIParticipantInfo::getLocalParticipant(sessionInfo_);
  if (!hasSessionInfo_ || !UIParticipantInfo::hasParticipantId(local)) return ZTError::eNotFound;
  out = UIParticipantInfo::getParticipantId(local);
  return ZTError::eNoError;
}

void CSessionUI::setExpertId(int32_t id) {
  ZTGuard<ZTMutex> guard(&lock());
  // Unlike the other setters this one notifies nobody; a window learns the id when it next asks.
  expertId_ = id;
}

int32_t CSessionUI::getExpertId() const {
  ZTGuard<ZTMutex> guard(&lock());
  return expertId_;
}

ZTResult CSessionUI::getExpertNames(ZTString& first, ZTString& last) const {
  ZTGuard<ZTMutex> guard(&lock());
  const bool hasFirst = UIParticipantInfo::hasFirstName(expertInfo_);
  const bool hasLast = UIParticipantInfo::hasLastName(expertInfo_);
  // One name is enough to succeed. Only when both are missing does it fail, before either output
  // is touched.
  if (!hasFirst && !hasLast) return ZTError::eNotFound;
  first = UIParticipantInfo::getFirstName(expertInfo_);
  last = UIParticipantInfo::getLastName(expertInfo_);
  return ZTError::eNoError;
}

ZTResult CSessionUI::getExpertName(ZTString& out) const {
  ZTString first;
  ZTString last;
  // Called without the lock, since getExpertNames takes it. The local strings keep the caller's
  // output unchanged on failure.
  const ZTResult r = getExpertNames(first, last);
  if (r.isError()) return r;
  out = joinNames(first, last);
  return ZTError::eNoError;
}

ZTResult CSessionUI::getExpertDisplayName(ZTString& out) const {
  ZTString name;
  if (getExpertName(name).isError()) {
    // Locked only now, after getExpertName has released its own guard. The local expert's names
    // stand in while no expert record has a name.
    ZTGuard<ZTMutex> guard(&lock());
    name = joinNames(localExpertFirst_, localExpertLast_);
  }
  if (name.empty()) return ZTError::eNotFound;
  out = name;
  return ZTError::eNoError;
}

ZTResult CSessionUI::getExpertEmail(ZTString& out) const {
  ZTGuard<ZTMutex> guard(&lock());
  ZTString email;
  if (expertInfo_.getString(u"Email", email).isError()) return ZTError::eNotFound;
  out = email;
  return ZTError::eNoError;
}

ZTResult CSessionUI::getExpertParticipantId(int32_t& out) const {
  ZTGuard<ZTMutex> guard(&lock());
  if (!UIParticipantInfo::hasParticipantId(expertInfo_)) return ZTError::eNotFound;
  out = UIParticipantInfo::getParticipantId(expertInfo_);
  return ZTError::eNoError;
}

std::shared_ptr<CUnattendedSetupUI> CSessionUI::getUnattendedSetupUI() {
  ZTGuard<ZTMutex> guard(&lock());
  // Made under the lock, so two threads asking at once get the same model.
  if (!unattendedSetup_) unattendedSetup_ = std::make_shared<CUnattendedSetupUI>(sink_);
  return unattendedSetup_;
}

ZTResult CSessionUI::setRequest(int32_t value, const ZTString& text) {
  {
    ZTGuard<ZTMutex> guard(&lock());
    // Number and text change together under the lock, and getRequest copies both under one hold,
    // so a reader never gets the number of one request with the text of another.
    requestValue_ = value;
    requestText_ = text;
  }
  // After the lock: without a switcher the observers run here and may read the model.
  return notifyAt(ZT_HERE);
}

void CSessionUI::getRequest(int32_t& value, ZTString& text) const {
  ZTGuard<ZTMutex> guard(&lock());
  value = requestValue_;
  text = requestText_;
}
