// The other process of the two-process plug-in binding tests.
//   plugin CLSID   serves a plug-in (with its control and parent view) as the class object CLSID
//                  until stdin reaches its end
//   listen CLSID   fetches the plug-in control served as CLSID, registers a status listener with
//                  it, writes "registered <process id> <object id>" and then "event N" per status
//                  change to stderr, and waits for stdin to end (the tests usually kill it first)
// Exit codes: 0 done, 100 and up for set-up failures.
#include <cstdio>
#include <memory>
#include <string>

#include "ipc/core/tests/PluginFakes.h"
#include "pal/objcall/PalComApartment.h"
#include "pal/objcall/PalObjectCall.h"
#include "runtime/startup/ZTRuntimeInit.h"

namespace {

int servePlugin(const pal::GUID& clsid) {
  auto pool = std::make_shared<ZTDynamicThreadPool>(u"PluginChild", 3, 10, 30);
  auto plugin = std::make_shared<ipctest::FakePlugin>(pool);
  pal::IUnknown* adapter = nullptr;
  if (CPluginIpcAdapter::createInstance(&adapter, plugin).isError()) return 110;
  uint32_t cookie = 0;
  if (pal::hrFailed(pal::coRegisterClassObject(clsid, adapter, &cookie))) return 111;
  adapter->Release();
  while (std::fgetc(stdin) != EOF) {
  }
  pal::coRevokeClassObject(cookie);
  pool->stop();
  return 0;
}

int listen(const pal::GUID& clsid) {
  void* object = nullptr;
  if (pal::hrFailed(pal::coGetClassObject(clsid, IPluginControlIpcAdapter::kIid, &object))) return 120;
  std::shared_ptr<IRemotable> made;
  const ZTResult r = RpcFactory::createClientObject(kPluginControlInterfaceId, made, static_cast<pal::IUnknown*>(object));
  static_cast<pal::IUnknown*>(object)->Release();
  auto control = std::dynamic_pointer_cast<IPluginControl>(made);
  if (r.isError() || !control) return 121;
  auto listener = std::make_shared<ipctest::FakeStatusListener>(true);
  if (control->registerStatusChangeListener(listener).isError()) return 122;
  std::fprintf(stderr, "registered %d %d\n", listener->getProcessId(), listener->getObjectId());
  std::fflush(stderr);
  while (std::fgetc(stdin) != EOF) {
  }
  return control->unregisterStatusChangeListener(listener).isError() ? 123 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  ZTRuntimeInit runtime;
  if (argc != 3) return 100;
  const std::string mode(argv[1]);
  const std::string narrow(argv[2]);
  const std::u16string wide(narrow.begin(), narrow.end());
  pal::GUID clsid{};
  if (pal::hrFailed(pal::clsidFromString(wide.c_str(), clsid))) return 101;
  if (runtime.status().isError()) return 102;
  pal::coInitializeEx(true);
  if (pal::hrFailed(pal::startObjectCalls())) return 103;
  int code = 104;
  if (mode == "plugin") code = servePlugin(clsid);
  if (mode == "listen") code = listen(clsid);
  pal::stopObjectCalls();
  return code;
}
