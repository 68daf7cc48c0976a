// Finding the automation agent. QBNAgentProvider::getAgent tries the agent's own class object,
// then the agent manager, and when both fail tells "no agent runs" (2008) from "an agent runs but
// cannot be reached" (the class-object route's error with the manager route's appended) by the
// agent's identification mutex. The two factories reach a class object, take a fresh reference
// from it and wrap that in a proxy; the agent factory hands out its last proxy again while
// somebody still holds it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "automation/agent/QBNAgentIpc.h"
#include "automation/entrypoints/EntryPointFactory.h"
#include "pal/wait/PalHandle.h"

// The client library's version, as the agent manager is told it.
inline constexpr const char16_t* kQBNClientVersion = u"1.0 Build 131";
inline constexpr int32_t kQBNAgentMajor = 1;
inline constexpr int32_t kQBNAgentMinor = 0;
inline constexpr int32_t kQBNAgentBuild = 131;
// {7061B133-F5C3-C6B1-B24E-91A63259E69A}
inline constexpr pal::GUID kQBNAgentManagerClassId = {
    0x7061B133, 0xF5C3, 0xC6B1, {0xB2, 0x4E, 0x91, 0xA6, 0x32, 0x59, 0xE6, 0x9A}};
// {B0D72C2E-DB8B-9516-C7D0-7E1025F761C6}
inline constexpr pal::GUID kQBNAgentClassId = {
    0xB0D72C2E, 0xDB8B, 0x9516, {0xC7, 0xD0, 0x7E, 0x10, 0x25, 0xF7, 0x61, 0xC6}};

// A named mutex handle, closed when the holder goes.
class QBNIdentificationMutex {
 public:
  QBNIdentificationMutex() = default;
  ~QBNIdentificationMutex() { reset(); }
  QBNIdentificationMutex(const QBNIdentificationMutex&) = delete;
  QBNIdentificationMutex& operator=(const QBNIdentificationMutex&) = delete;
  void reset(pal::Handle handle = pal::Handle());
  pal::Handle get() const { return handle_; }

 private:
  pal::Handle handle_;
};

class QBNAgentApplication {
 public:
  // 1001 while somebody holds the mutex of that agent build (also when this process may not open
  // it), else 1000. The probe only opens: it never leaves a mutex behind.
  static ZTResult isAgentRunning(int32_t major, int32_t minor, int32_t build);
  static ZTResult isAgentManagerRunning();
  // For the agent's side: creates the mutex; an error when it existed already or cannot be made.
  static ZTResult createIdentificationMutex(QBNIdentificationMutex& handle, const ZTString& name, bool initialOwner);
  // "Global\OrvaneOnline_QBNAgent_BUILD_<major>_<minor>_<build, three digits>_IdentificationMutex"
  static ZTString agentMutexName(int32_t major, int32_t minor, int32_t build);
  static ZTString agentManagerMutexName();
};

// A factory's registration of its class's class object as served from this process (the
// agent's side does that; this program does not). A registration still held when the factory
// goes is revoked then, and what that answers is dropped.
class QBNClassObjectRegistration {
 public:
  explicit QBNClassObjectRegistration(const pal::GUID& classId) : classId_(classId) {}
  ~QBNClassObjectRegistration();
  QBNClassObjectRegistration(const QBNClassObjectRegistration&) = delete;
  QBNClassObjectRegistration& operator=(const QBNClassObjectRegistration&) = delete;

  // Serves `classObject` under the class id; 2021 while a registration is held.
  ZTResult registerClassObject(pal::IUnknown* classObject);
  // 2007 without a registration; else the revocation's answer (a failure converted under
  // "CoRevokeClassObject"), the handle cleared in either case.
  ZTResult revokeClassObject();
  // 0 for none.
  uint32_t registrationHandle() const;

 private:
  const pal::GUID classId_;
  mutable std::mutex mutex_;
  uint32_t handle_ = 0;
};

class QBNAgentIpcFactory : public QBNClassObjectRegistration {
 public:
  QBNAgentIpcFactory() : QBNClassObjectRegistration(kQBNAgentClassId) {}
  static std::shared_ptr<QBNAgentIpcFactory> instance();
  // A proxy of the agent's class object that has passed the signature check.
  ZTResult createProxy(std::shared_ptr<IQBNAgent>& agent);

 private:
  std::mutex mutex_;
  std::weak_ptr<IQBNAgent> last_;
};

class QBNAgentManagerIpcFactory : public QBNClassObjectRegistration {
 public:
  QBNAgentManagerIpcFactory() : QBNClassObjectRegistration(kQBNAgentManagerClassId) {}
  static std::shared_ptr<QBNAgentManagerIpcFactory> instance();
  ZTResult createProxy(std::shared_ptr<IQBNAgentManager>& manager);

 private:
  std::mutex mutex_;
  std::weak_ptr<IQBNAgentManager> last_;
};

class QBNAgentProvider {
 public:
  // 2000 with an agent, else an error and no agent (never 2000 without one).
  static ZTResult getAgent(std::shared_ptr<IQBNAgent>& agent);
};

// The entry-point registry's lookup of the running agent through the provider.
QBNAgentLookup qbnAgentLookup();
