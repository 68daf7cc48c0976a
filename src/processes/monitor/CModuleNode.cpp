/*
 * Carries the end of an instance through the module tree in both directions. processExited()
 * empties the slot, calls parentTerminated() on the child modules and then childTerminated() on
 * the parent, once per hosted plug-in. parentTerminated() chooses the instances to end; one that
 * ended with exit code 0 stops the cascade at that point, any other passes it on to its own
 * children. The lists are copied out under the mutex, so no node's mutex is held during the long
 * waits.
 */
#include "processes/monitor/CModuleNode.h"

#include "pal/wait/PalWait.h"
#include "pal/process/PalProcess.h"
#include "runtime/core/ZTLog.h"
#include "runtime/crash/ZTDebug.h"

namespace {

constexpr uint32_t kUnknownExitCode = 0xFFFFFFFFu;

bool inRange(int32_t index) { return index >= 0 && index < CModuleNode::kSlotCount; }

bool sameName(const ZTString& a, const ZTString& b) { return a.equals(b) == ZTStatus::eYes; }

// A failed query yields a non-zero code, so terminateInstance() counts that end as not clean.
uint32_t exitCodeOf(pal::Handle process) {
  uint32_t code = kUnknownExitCode;
  if (!pal::processExitCode(process, code)) return kUnknownExitCode;
  return code;
}

}  // namespace

// Until setMultiInstance() is called the answer is eNotInitialized, which selfMulti() reads as
// single-instance.
CModuleNode::CModuleNode(const ZTString& moduleFileName, std::shared_ptr<ITerminationPolicy> policy)
    : multiInstance_(ZTError::eNotInitialized),
      moduleFileName_(moduleFileName),
      policy_(std::move(policy)),
      mutex_(u"CModuleNode::_mutex") {}

CModuleNode::~CModuleNode() = default;

// Duplicates are dropped because processExited() sends the parent one message per listed name.
void CModuleNode::addPlugin(const ZTString& name) {
  ZTGuard<ZTMutex> guard(&mutex_);
  for (const ZTString& known : plugins_)
    if (sameName(known, name)) return;
  plugins_.push_back(name);
}

void CModuleNode::addChild(const std::shared_ptr<CModuleNode>& child) {
  if (!child) return;
  ZTGuard<ZTMutex> guard(&mutex_);
  for (const auto& known : children_)
    if (sameName(known->getName(), child->getName())) return;
  children_.push_back(child);
}

// Setting the same parent again is quiet, which link() needs when several plug-in pairs join the
// same two modules.
void CModuleNode::setParent(CModuleNode* parent) {
  ZTGuard<ZTMutex> guard(&mutex_);
  if (parent_ && parent_ != parent)
    ztAssertFailed(u"%s", ZT_LOC, u"CModuleNode::setParent() - only one parent module allowed !");
  parent_ = parent;
}

ZTResult CModuleNode::setProcess(pal::Handle process, IModuleProcessHost* host, int32_t index) {
  if (index >= kSlotCount) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (index < 0) index = 0;
  slots_[index].process = process;
  slots_[index].host = host;
  liveCount_.fetch_add(1);
  return ZTError::eNoError;
}

ZTResult CModuleNode::clearProcess(int32_t index) {
  if (index >= kSlotCount) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (index < 0) index = 0;
  slots_[index] = Slot{};
  return ZTError::eNoError;
}

ZTResult CModuleNode::getMultiInstance() const {
  ZTGuard<ZTMutex> guard(&mutex_);
  return multiInstance_;
}

void CModuleNode::setMultiInstance(const ZTResult& answer) {
  ZTGuard<ZTMutex> guard(&mutex_);
  multiInstance_ = answer;
}

bool CModuleNode::selfMulti() const { return getMultiInstance().getCode() == ZTStatus::eYes; }

std::vector<std::shared_ptr<CModuleNode>> CModuleNode::children() const {
  ZTGuard<ZTMutex> guard(&mutex_);
  return children_;
}

std::vector<ZTString> CModuleNode::plugins() const {
  ZTGuard<ZTMutex> guard(&mutex_);
  return plugins_;
}

ZTResult CModuleNode::processExited(pal::Handle process, int32_t index) {
  if (!inRange(index)) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  Slot& slot = slots_[index];
  // A cleared slot: the exit was announced, or the instance was replaced or terminated already.
  if (slot.process != process) return ZTError::eNoError;
  uint32_t exitCode = kUnknownExitCode;
  if (slot.process) {
    // Lowered before the children are told, because a single-instance child of a multi-instance
    // module acts only on a count of 0.
    liveCount_.fetch_sub(1);
    exitCode = exitCodeOf(slot.process);
    slot.process = pal::Handle{};
  }
  if (slot.host) {
    slot.host->releaseProcess();
    slot.host = nullptr;
  }
  ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"Process %s terminated unexpectedly, exit code = 0x%X",
        moduleFileName_.c_str(), exitCode);
  const bool multi = selfMulti();
  for (const auto& child : children()) child->parentTerminated(index, multi, liveCount());
  CModuleNode* const up = parent();
  if (up)
    for (const ZTString& name : plugins()) up->childTerminated(name, index, multi);
  return ZTError::eNoError;
}

// The caller must pass an index within the table. An empty slot reports worked and clean, so
// nothing is passed on for it.
CModuleNode::Termination CModuleNode::terminateInstance(int32_t index) {
  Slot& slot = slots_[index];
  if (!slot.process) return Termination{true, true};
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"Terminating process %s", moduleFileName_.c_str());
  if (pal::waitOne(slot.process, kVoluntaryEndMs) != pal::win32::WAIT_OBJECT_0_) {
    // The kill can fail because the process ended just after the wait; the zero-length wait
    // detects that and carries on. If it is still running, the slot and the live count stay as
    // they are and no cascade follows.
    if (!pal::terminateProcess(slot.process, kTerminatedExitCode) &&
        pal::waitOne(slot.process, 0) != pal::win32::WAIT_OBJECT_0_)
      return Termination{false, false};
    if (pal::waitOne(slot.process, kKillWaitMs) != pal::win32::WAIT_OBJECT_0_)
      ztLog(ZTLogLevel::eError, nullptr, nullptr, u"%s - process %s did not end within %u ms after the kill",
            u"CModuleNode::terminateInstance()", moduleFileName_.c_str(), kKillWaitMs);
  }
  // Read before the handle is dropped. A voluntary end with code 0 is clean; a process killed with
  // code 5 is not, so its children are ended too.
  const bool clean = exitCodeOf(slot.process) == 0;
  slot.process = pal::Handle{};
  if (slot.host) slot.host->releaseProcess();
  slot.host = nullptr;
  liveCount_.fetch_sub(1);
  return Termination{true, clean};
}

// Runs after terminateInstance() has lowered the count, so the children see the number without
// this instance.
void CModuleNode::tellChildren(int32_t index) {
  const bool multi = selfMulti();
  for (const auto& child : children()) child->parentTerminated(index, multi, liveCount());
}

void CModuleNode::parentTerminated(int32_t index, bool parentMulti, int32_t parentLiveCount) {
  if (!inRange(index)) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - index [%d] out of bounds", u"CModuleNode::parentTerminated()",
          index);
    return;
  }
  const bool multi = selfMulti();
  // Both sides have several instances, so they pair by index: when parent instance 3 ends, only
  // child instance 3 is ended.
  if (parentMulti && multi) {
    const Termination t = terminateInstance(index);
    if (t.worked && !t.clean) tellChildren(index);
    return;
  }
  if (parentMulti) {
    // A single child serves all the parent's instances. With two running, the first end passes a
    // count of 1 and is ignored; the second passes 0 and ends slot 0.
    if (parentLiveCount != 0) return;
    const Termination t = terminateInstance(0);
    if (t.worked && !t.clean) tellChildren(0);
    return;
  }
  // The only parent instance is gone, so every slot in use is ended: 1,024 are visited for a
  // multi-instance child, empty ones at once, otherwise just slot 0.
  for (int32_t i = 0; i < slotsInUse(); ++i) {
    const Termination t = terminateInstance(i);
    if (t.worked && !t.clean) tellChildren(i);
  }
}

void CModuleNode::childTerminated(const ZTString& pluginName, int32_t index, bool childMulti) {
  if (!inRange(index)) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - index [%d] out of bounds", u"CModuleNode::childTerminated()",
          index);
    return;
  }
  const uint32_t policy = policy_ ? policy_->getValue() : 0;
  // Instances pair by index here too, unless eNotifyAllInstances is set; then, or if either side
  // is single-instance, each slot with a host is told. The index passed on remains the child's.
  if (childMulti && selfMulti() && (policy & TerminationPolicyBits::eNotifyAllInstances) == 0) {
    if (slots_[index].host) slots_[index].host->childTerminated(pluginName, index);
    return;
  }
  for (int32_t i = 0; i < slotsInUse(); ++i)
    if (slots_[i].host) slots_[i].host->childTerminated(pluginName, index);
}
