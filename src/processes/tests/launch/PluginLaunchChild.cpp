// The plug-in process the launcher tests start. What it does is chosen by "Behaviour" on its
// query-string command line; "Out" names a file each start appends its pid and its parameters to.
//   serve (default)  connects back through the start-here object and hands over its host, then
//                    waits up to "StayMs" (default 30,000) and stops (announcing its exit) with
//                    exit code "ExitCode" (default 0)
//   exit3            ends at once with exit code 3
//   silent           never calls back
//   intruder         calls setPluginHost on the start-here object named by StartID without being
//                    the launched child: exit code 10 when refused (the object or the call), 11
//                    when accepted, 12 otherwise
//   holdloader       takes the service's loader named by StartID, creates the file "Held", waits
//                    (up to 60 s) for the file "Go", then calls the loader and releases it: exit
//                    code 20 when the late call answered RPC_E_DISCONNECTED_, 21 when it was
//                    served, 22 otherwise
//   flaky            hands over a host whose getPlugin calls number "FailFrom" (default 2) and
//                    the "FailCalls" (default 1) after it answer RPC_S_CALL_FAILED_, the others
//                    as an empty host does; stays "StayMs" (default 30,000) and ends with code 0
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>

#include "pal/objcall/PalComApartment.h"
#include "pal/objcall/PalObjectCall.h"
#include "pal/process/PalProcess.h"
#include "pal/process/PalProcessInfo.h"
#include "pal/wait/PalWait.h"
#include "processes/adapters/PluginIpcInterfaces.h"
#include "processes/plugins/CPluginApplication.h"
#include "processes/plugins/CPluginHost.h"
#include "processes/plugins/ProcessCommandLine.h"
#include "processes/providers/CIpcProviderPlugin.h"
#include "processes/service/ServiceIpcInterfaces.h"
#include "runtime/core/ZTClock.h"
#include "runtime/platform/ZTQueryString.h"
#include "runtime/startup/ZTRuntimeInit.h"

namespace {

std::string utf8(const ZTString& text) {
  std::string out;
  for (int32_t i = 0; i < text.length(); ++i) out.push_back(static_cast<char>(text.charAt(i)));
  return out;
}

void writeOut(const ZTQueryString& line, const ZTString& parameters) {
  ZTString out;
  if (line.getValue(u"Out", out).isError() || out.empty()) return;
  FILE* f = std::fopen(utf8(out).c_str(), "a");
  if (!f) return;
  std::fprintf(f, "%u\n%s\n", pal::currentProcessId(), utf8(parameters).c_str());
  std::fclose(f);
}

int32_t number(const ZTQueryString& line, const char16_t* key, int32_t fallback) {
  ZTString value;
  if (line.getValue(key, value).isError() || value.empty()) return fallback;
  return static_cast<int32_t>(std::stol(utf8(value)));
}

int intrude(const ZTQueryString& line) {
  ZTString startId;
  line.getValue(u"StartID", startId);
  pal::coInitializeEx(true);
  if (pal::hrFailed(pal::startObjectCalls())) return 12;
  pal::GUID classId{};
  if (pal::hrFailed(pal::clsidFromString(startId.c_str(), classId))) return 12;
  void* object = nullptr;
  const pal::HRESULT found = pal::coGetClassObject(classId, IStartHereIpcAdapter::kIid, &object);
  if (found == pal::hr::E_ACCESSDENIED_) return 10;
  if (pal::hrFailed(found)) return 12;
  auto* startHere = static_cast<IStartHereIpcAdapter*>(object);
  const pal::HRESULT h = startHere->setPluginHost(nullptr);
  startHere->Release();
  if (h == pal::hr::E_ACCESSDENIED_) return 10;
  return pal::hrFailed(h) ? 12 : 11;
}

// A peer that holds the service's loader across the service's end.
int holdLoader(const ZTQueryString& line) {
  ZTString startId, held, go;
  line.getValue(u"StartID", startId);
  line.getValue(u"Held", held);
  line.getValue(u"Go", go);
  pal::coInitializeEx(true);
  if (!serviceIpcMarshalersReady()) return 22;
  if (pal::hrFailed(pal::startObjectCalls())) return 22;
  pal::GUID classId{};
  if (pal::hrFailed(pal::clsidFromString(startId.c_str(), classId))) return 22;
  void* object = nullptr;
  if (pal::hrFailed(pal::coGetClassObject(classId, IServiceConnectionPointIpcAdapter::kIid, &object))) return 22;
  auto* point = static_cast<IServiceConnectionPointIpcAdapter*>(object);
  FILE* f = std::fopen(utf8(held).c_str(), "w");
  if (f) std::fclose(f);
  for (int i = 0; i < 3000 && !std::filesystem::exists(utf8(go)); ++i) ZTSleep(20);
  int32_t pid = 0;
  const pal::HRESULT h = point->getServiceProcessId(&pid);
  point->Release();
  if (h == pal::hr::RPC_E_DISCONNECTED_) return 20;
  return h == pal::hr::S_OK_ ? 21 : 22;
}

// A host that fails some of its getPlugin calls while its process runs on.
class FlakyHost final : public IPluginHostIpcAdapter {
 public:
  FlakyHost(int32_t failFrom, int32_t failCalls) : inner_(new CPluginHostIpcAdapter(&host_)), failFrom_(failFrom),
                                                   failTo_(failFrom + failCalls) {
    inner_->AddRef();
  }
  pal::HRESULT QueryInterface(const pal::GUID& iid, void** object) override {
    if (!object) return pal::hr::E_POINTER_;
    *object = nullptr;
    if (iid != pal::IID_IUnknown_ && iid != IPluginHostIpcAdapter::kIid) return pal::hr::E_NOINTERFACE_;
    *object = static_cast<IPluginHostIpcAdapter*>(this);
    AddRef();
    return pal::hr::S_OK_;
  }
  // Lives as long as the process.
  uint32_t AddRef() override { return 2; }
  uint32_t Release() override { return 1; }
  pal::HRESULT getProcessId(int32_t* processId) override { return inner_->getProcessId(processId); }
  pal::HRESULT getPlugin(pal::BSTR name, pal::IUnknown** plugin, int32_t* code, pal::BSTR* message) override {
    const int32_t call = ++calls_;
    if (call >= failFrom_ && call < failTo_) return pal::hr::RPC_S_CALL_FAILED_;
    return inner_->getPlugin(name, plugin, code, message);
  }
  pal::HRESULT reserved(int32_t, int32_t) override { return pal::hr::S_OK_; }
  pal::HRESULT setLogFilter(int32_t debug, int32_t stat, int32_t statDb) override {
    return inner_->setLogFilter(debug, stat, statDb);
  }
  pal::HRESULT childTerminated(pal::BSTR name, int32_t index) override { return inner_->childTerminated(name, index); }

 private:
  CPluginHost host_;
  CPluginHostIpcAdapter* inner_;
  int32_t failFrom_;
  int32_t failTo_;
  std::atomic<int32_t> calls_{0};
};

int flaky(const ZTQueryString& line) {
  ZTString startId;
  line.getValue(u"StartID", startId);
  pal::coInitializeEx(true);
  if (pal::hrFailed(pal::startObjectCalls())) return 12;
  pal::GUID classId{};
  if (pal::hrFailed(pal::clsidFromString(startId.c_str(), classId))) return 12;
  void* object = nullptr;
  if (pal::hrFailed(pal::coGetClassObject(classId, IStartHereIpcAdapter::kIid, &object))) return 12;
  auto* startHere = static_cast<IStartHereIpcAdapter*>(object);
  static FlakyHost host(number(line, u"FailFrom", 2), number(line, u"FailCalls", 1));
  const pal::HRESULT h = startHere->setPluginHost(static_cast<IPluginHostIpcAdapter*>(&host));
  startHere->Release();
  if (pal::hrFailed(h)) return 12;
  ZTSleep(number(line, u"StayMs", 30000));
  return 0;
}

}  // namespace

int main() {
  ZTRuntimeInit runtime;
  const ZTString parameters = commandLineParameterText(processCommandLine());
  const ZTQueryString line(parameters, true);
  writeOut(line, parameters);
  ZTString behaviour;
  line.getValue(u"Behaviour", behaviour);
  if (behaviour.equals(u"exit3") == ZTStatus::eYes) return 3;
  if (behaviour.equals(u"silent") == ZTStatus::eYes) {
    ZTSleep(60000);
    return 0;
  }
  if (behaviour.equals(u"intruder") == ZTStatus::eYes) return intrude(line);
  if (behaviour.equals(u"holdloader") == ZTStatus::eYes) return holdLoader(line);
  if (behaviour.equals(u"flaky") == ZTStatus::eYes) return flaky(line);

  CPluginApplication application;
  CIpcProviderPlugin provider;
  application.setProvider(&provider);
  const ZTResult started = application.start();
  if (started.isError()) return static_cast<int>(pluginExitCode(started));
  ZTSleep(number(line, u"StayMs", 30000));
  application.stop();
  return number(line, u"ExitCode", 0);
}
