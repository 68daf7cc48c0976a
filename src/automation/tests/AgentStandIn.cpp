// A stand-in automation agent for the agent-link tests: it serves an agent (and optionally an
// agent manager) the way the outside agent does, through this program's agent adapter, and logs
// what it is asked.
//   tvq_automation_agent ROLES READY LOG [REPLY_HEX [ASK]]
// ROLES, comma-separated: "class" serves the agent's class object, "mutex" holds the agent's
// identification mutex, "manager" serves the manager (which hands out the agent), "empty-manager"
// a manager that hands out none; either keeps the process factories it is given, by key. READY
// is written once everything is served. The agent answers sendCommand and getConfiguration with
// the REPLY_HEX bytes; an entry point registered with it is sent the command named ASK at once,
// and its answer is logged. Runs until stdin ends: 0, else 100 and up.
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>

#include "automation/agent/QBNAgentIpcAdapter.h"
#include "automation/agent/QBNAgentProvider.h"
#include "pal/objcall/PalComApartment.h"
#include "pal/objcall/PalObjectCall.h"
#include "runtime/core/ZTNarrowString.h"
#include "runtime/startup/ZTRuntimeInit.h"

namespace {

std::string hexOf(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out.empty() ? "-" : out;
}

std::string bytesOfHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

class Log {
 public:
  explicit Log(const std::string& path) : path_(path) {}
  void line(const std::string& text) {
    std::lock_guard lock(mutex_);
    std::ofstream out(path_, std::ios::app);
    out << text << "\n";
  }

 private:
  std::mutex mutex_;
  std::string path_;
};

std::string where(const Addressee& a) {
  return std::to_string(static_cast<int>(a.application())) + "/" + std::to_string(static_cast<int>(a.module()));
}

class ScriptedAgent final : public CRemotableObject<IQBNAgent> {
 public:
  ScriptedAgent(Log& log, std::string reply, std::string ask) : log_(log), reply_(std::move(reply)), ask_(std::move(ask)) {}

  ZTResult sendCommand(const Addressee& addressee, const QBNCommand& command, std::string& response) override {
    log_.line("send " + where(addressee) + " " + command.object().name() + " " + hexOf(command.object().value()));
    response = reply_;
    return ZTError::eNoError;
  }
  ZTResult sendCommand(const QBNCommand& command, std::string& response) override {
    log_.line("send - " + command.object().name() + " " + hexOf(command.object().value()));
    response = reply_;
    return ZTError::eNoError;
  }
  ZTResult getPostResponse(const QBNAsyncCookie&, std::string&) override { return ZTError::eNoError; }
  ZTResult clearAllConfigurations() override { return ZTError::eNoError; }
  ZTResult saveConfigurations() override { return ZTError::eNoError; }
  ZTResult getConfiguration(const Addressee& addressee, std::string& configuration) override {
    log_.line("configuration " + where(addressee));
    configuration = reply_;
    return ZTError::eNoError;
  }
  ZTResult setConfiguration(const Addressee&, const QBNConfiguration&) override { return ZTError::eNoError; }
  ZTResult waitForEvent(const Addressee&, const QBNEvents&, std::string&) override { return ZTError::eNoError; }
  ZTResult waitForEvent(const QBNEvents&, std::string&) override { return ZTError::eNoError; }
  ZTResult registerApplicationEntryPoint(const Addressee& addressee,
                                         const std::shared_ptr<IQBNApplicationEntryPoint>& entryPoint) override {
    log_.line("register " + where(addressee) + (entryPoint ? "" : " empty"));
    if (entryPoint && !ask_.empty()) {
      QBNObject command;
      command.set_name(ask_);
      command.set_value("");
      std::string answer;
      const ZTResult r = entryPoint->sendCommand(command, answer);
      log_.line("answer " + std::to_string(r.getCode()) + " " + hexOf(answer));
    }
    return ZTError::eNoError;
  }
  ZTResult unregisterApplicationEntryPoint(const Addressee& addressee) override {
    log_.line("unregister " + where(addressee));
    return ZTError::eNoError;
  }
  ZTResult stopDelegator(int32_t) override { return ZTError::eNoError; }
  // The adapter signs; the agent behind it is never asked.
  ZTResult rpcSign(const ZTMemBlockPtr&, ZTMemBlockPtr&) override { return ZTError::eNotImplemented; }

 private:
  Log& log_;
  std::string reply_;
  std::string ask_;
};

class ScriptedManager final : public IQBNAgentManager {
 public:
  ScriptedManager(Log& log, std::shared_ptr<IQBNAgent> agent) : log_(log), agent_(std::move(agent)) {}
  ~ScriptedManager() override {
    for (auto& [key, factory] : factories_) safeRelease(factory);
  }
  bool isProxy() override { return false; }
  ZTResult isAlive() override { return ZTStatus::eYes; }
  ZTResult getQBNAgent(const ZTString& version, std::shared_ptr<IQBNAgent>& agent) override {
    const ZTUTF8String narrow(version);
    log_.line(std::string("manager ") + (narrow.data() ? narrow.data() : ""));
    agent = agent_;
    return ZTError::eNoError;
  }
  // Logs what it was handed; the agent arrives checked, so it is asked for its id once more.
  ZTResult setQBNAgent(const ZTString& version, const std::shared_ptr<IQBNAgent>& agent, const ZTString& text,
                       int32_t value) override {
    const ZTUTF8String v(version), t(text);
    log_.line(std::string("set ") + (v.data() ? v.data() : "") + "|" + (t.data() ? t.data() : "") + "|" +
              std::to_string(value) + "|" + (agent ? std::to_string(agent->getId() & 0xFFFFFFFFu) : "none"));
    return ZTError::eNoError;
  }
  // Keeps the factory under its key (none forgets the key); an unknown key answers 2008.
  ZTResult setProcessFactory(int32_t key, pal::IUnknown* factory) override {
    log_.line("factory set " + std::to_string(key) + (factory ? "" : " none"));
    if (factory) factory->AddRef();
    pal::IUnknown* old = nullptr;
    {
      std::lock_guard lock(mutex_);
      old = std::exchange(factories_[key], factory);
      if (!factory) factories_.erase(key);
    }
    safeRelease(old);
    return ZTError::eNoError;
  }
  ZTResult getProcessFactory(int32_t key, pal::IUnknown*& factory) override {
    log_.line("factory get " + std::to_string(key));
    std::lock_guard lock(mutex_);
    const auto found = factories_.find(key);
    if (found == factories_.end()) return ztErrorAt(ZTError::eNotFound, u"No process factory under that key", ZT_HERE);
    factory = found->second;
    factory->AddRef();
    return ZTError::eNoError;
  }
  ZTResult stopDelegator(int32_t) override { return ZTError::eNoError; }

 private:
  Log& log_;
  std::shared_ptr<IQBNAgent> agent_;
  std::mutex mutex_;
  std::map<int32_t, pal::IUnknown*> factories_;
};

}  // namespace

int main(int argc, char** argv) {
  ZTRuntimeInit runtime;
  if (argc < 4) return 100;
  std::set<std::string> roles;
  std::stringstream list(argv[1]);
  for (std::string role; std::getline(list, role, ',');) roles.insert(role);
  Log log(argv[3]);
  const std::string reply = argc > 4 ? bytesOfHex(argv[4]) : std::string();
  const std::string ask = argc > 5 ? argv[5] : "";
  if (runtime.status().isError()) return 102;
  pal::coInitializeEx(true);
  if (pal::hrFailed(pal::startObjectCalls())) return 103;

  std::shared_ptr<IQBNAgent> served;
  if (QBNAgentIpcAdapter::serve(std::make_shared<ScriptedAgent>(log, reply, ask), served).isError()) return 104;
  QBNIdentificationMutex agentMutex, managerMutex;
  // The agent's side serves its class objects through the factories' registrations.
  const auto agentClass = QBNAgentIpcFactory::instance();
  const auto managerClass = QBNAgentManagerIpcFactory::instance();
  if (roles.count("mutex") || roles.count("class")) {
    const ZTString name = QBNAgentApplication::agentMutexName(kQBNAgentMajor, kQBNAgentMinor, kQBNAgentBuild);
    if (QBNAgentApplication::createIdentificationMutex(agentMutex, name, false).isError()) return 105;
  }
  if (roles.count("class")) {
    pal::IUnknown* adapter = nullptr;
    if (CIpcAdapter<QBNAgentIpc>::createInstance(&adapter, served).isError()) return 106;
    const ZTResult registered = agentClass->registerClassObject(adapter);
    adapter->Release();
    if (registered.isError()) return 107;
  }
  if (roles.count("manager") || roles.count("empty-manager")) {
    auto manager = std::make_shared<ScriptedManager>(log, roles.count("manager") ? served : nullptr);
    pal::IUnknown* adapter = nullptr;
    if (CIpcAdapter<QBNAgentManagerIpc>::createInstance(&adapter, manager).isError()) return 108;
    const ZTResult registered = managerClass->registerClassObject(adapter);
    adapter->Release();
    if (registered.isError()) return 109;
    if (QBNAgentApplication::createIdentificationMutex(managerMutex, QBNAgentApplication::agentManagerMutexName(), false)
            .isError())
      return 110;
  }
  std::ofstream(argv[2]) << "ready\n";
  while (std::fgetc(stdin) != EOF) {
  }
  // Before the object calls stop; the factories' own revocation at exit then finds none.
  if (agentClass->registrationHandle() && agentClass->revokeClassObject().isError()) return 111;
  if (managerClass->registrationHandle() && managerClass->revokeClassObject().isError()) return 112;
  served.reset();
  pal::stopObjectCalls();
  return 0;
}
