// The comm-side program of the launcher tests. It runs from the tests' system root beside copies
// of the test plug-in child ("tvq_plugin_a", "tvq_plugin_b"), plays one scenario and prints what
// it saw as "key=value" lines:
//   launch <extra>   declares tvq_plugin_a.exe (plug-in ECHO) with the extra parameters, asks for
//                    ECHO: code, message, pid (of the child that called back), pids
//   intruder         registers a start-here object for another pid and lets tvq_plugin_b call
//                    setPluginHost on it: intruder (its exit code)
//   cascade <stayA>  tvq_plugin_a hosts PARENT, tvq_plugin_b hosts CHILD, PARENT is CHILD's parent;
//                    both are launched, then A is killed with exit code 0 (stayA 0) or stops by
//                    itself after stayA ms announcing its exit: childExit (B's exit code, or
//                    "running" when B still runs 2.5 s after A ended)
//   pair <extra>     tvq_plugin_a.exe hosts ECHO and ECHO2; two threads ask for one each at once:
//                    code1, code2, pid (the instance's child)
//   twice <extra>    asks for ECHO of tvq_plugin_a.exe twice, one after the other: code1, code2,
//                    message2, pid
//   relaunch         asks for ECHO, kills the child, asks again: code, pid1, pid2
#include <cstdio>
#include <string>
#include <thread>

#include "pal/objcall/PalComApartment.h"
#include "pal/objcall/PalObjectCall.h"
#include "pal/process/PalProcess.h"
#include "pal/text/PalText.h"
#include "pal/wait/PalWait.h"
#include "processes/launch/CStartHere.h"
#include "processes/manager/CPluginManager.h"
#include "processes/plugins/CPluginHost.h"
#include "runtime/startup/ZTRuntimeInit.h"

namespace {

std::string text(const ZTString& s) { return pal::utf16ToUtf8(std::u16string_view(s.c_str(), static_cast<size_t>(s.length()))); }

void print(const char* key, const std::string& value) {
  std::string flat = value;
  for (char& c : flat)
    if (c == '\n' || c == '\t') c = ' ';
  std::printf("%s=%s\n", key, flat.c_str());
}

void endChild(uint32_t pid) {
  if (pid == 0) return;
  const pal::Handle child = pal::openProcess(static_cast<int32_t>(pid));
  if (child) pal::terminateProcess(child, 0);
  pal::closeHandle(child);
}

CPluginFile* declare(CPluginManager& manager, const char16_t* module, const char16_t* plugin, const std::string& extra) {
  CPluginFile* file = nullptr;
  manager.declareProcess(module, true, 0, false, ZTString(pal::utf8ToUtf16(extra).c_str()), &file);
  manager.addPlugin(file, plugin);
  return file;
}

int launch(const std::string& extra) {
  CPluginManager manager(u"tvq_comm_customer \"Stat=Off&StatDb=off\"", nullptr);
  if (extra.find("silent") != std::string::npos) CIpcPluginHost::setCallbackWaitSeconds(2);
  CPluginFile* file = declare(manager, u"tvq_plugin_a.exe", u"ECHO", extra);
  pal::IUnknown* plugin = nullptr;
  const ZTResult r = manager.getPlugin(u"ECHO", &plugin);
  print("code", std::to_string(r.getCode()));
  print("level", std::to_string(r.getLevel()));
  print("message", text(ZTString(r.getMessage())));
  print("pid", std::to_string(file->host().getProcessId()));
  std::vector<int32_t> pids;
  manager.getProcessIds(pids);
  std::string all;
  for (const int32_t pid : pids) all += std::to_string(pid) + ",";
  print("pids", all);
  endChild(file->host().getProcessId());
  return 0;
}

int pair(const std::string& extra) {
  CPluginManager manager(u"tvq_comm_customer \"Stat=Off&StatDb=off\"", nullptr);
  CPluginFile* file = declare(manager, u"tvq_plugin_a.exe", u"ECHO", extra);
  manager.addPlugin(file, u"ECHO2");
  ZTResult first, second;
  // As the call threads that bring such requests, each in the process's apartment.
  std::thread one([&] {
    pal::coInitializeEx(true);
    pal::IUnknown* plugin = nullptr;
    first = manager.getPlugin(u"ECHO", &plugin);
  });
  std::thread two([&] {
    pal::coInitializeEx(true);
    pal::IUnknown* plugin = nullptr;
    second = manager.getPlugin(u"ECHO2", &plugin);
  });
  one.join();
  two.join();
  print("code1", std::to_string(first.getCode()));
  print("code2", std::to_string(second.getCode()));
  print("message2", text(ZTString(second.getMessage())));
  print("pid", std::to_string(file->host().getProcessId()));
  endChild(file->host().getProcessId());
  return 0;
}

int twice(const std::string& extra) {
  CPluginManager manager(u"tvq_comm_customer \"Stat=Off&StatDb=off\"", nullptr);
  CPluginFile* file = declare(manager, u"tvq_plugin_a.exe", u"ECHO", extra);
  pal::IUnknown* plugin = nullptr;
  const ZTResult first = manager.getPlugin(u"ECHO", &plugin);
  const ZTResult second = manager.getPlugin(u"ECHO", &plugin);
  print("code1", std::to_string(first.getCode()));
  print("code2", std::to_string(second.getCode()));
  print("message2", text(ZTString(second.getMessage())));
  print("pid", std::to_string(file->host().getProcessId()));
  endChild(file->host().getProcessId());
  return 0;
}

int relaunch() {
  CPluginManager manager(u"tvq_comm_customer \"Stat=Off&StatDb=off\"", nullptr);
  CPluginFile* file = declare(manager, u"tvq_plugin_a.exe", u"ECHO", "Behaviour=serve&StayMs=60000");
  pal::IUnknown* plugin = nullptr;
  manager.getPlugin(u"ECHO", &plugin);
  const uint32_t first = file->host().getProcessId();
  print("pid1", std::to_string(first));
  const pal::Handle child = pal::openProcess(static_cast<int32_t>(first));
  if (!child) return 3;
  pal::terminateProcess(child, 0);
  pal::waitOne(child, 20000);
  pal::closeHandle(child);
  const ZTResult r = manager.getPlugin(u"ECHO", &plugin);
  print("code", std::to_string(r.getCode()));
  print("message", text(ZTString(r.getMessage())));
  print("pid2", std::to_string(file->host().getProcessId()));
  endChild(file->host().getProcessId());
  return 0;
}

int intruder() {
  CPluginManager manager(u"tvq_comm_customer", nullptr);
  auto* startHere = new CStartHere(&manager);
  startHere->AddRef();
  startHere->registerClassObject();
  startHere->setLaunchedProcess(static_cast<int32_t>(pal::currentProcessId()) + 100000);
  pal::ProcessStart start;
  start.commandLine = u"C:\\bin\\tvq_plugin_b \"Behaviour=intruder&StartID=" +
                      std::u16string(startHere->classIdText().c_str()) + u"\"";
  pal::Handle process;
  uint32_t pid = 0;
  uint32_t code = 99;
  if (pal::createProcess(start, process, pid)) {
    pal::waitOne(process, 20000);
    pal::processExitCode(process, code);
    pal::closeHandle(process);
  }
  print("intruder", std::to_string(code));
  print("handedOver", startHere->isHandedOver() ? "yes" : "no");
  startHere->revokeClassObject();
  startHere->Release();
  return 0;
}

int cascade(const std::string& stayA) {
  CPluginHost host;
  host.addFactory(std::make_shared<CDependencyRegistrant>());
  CPluginManager manager(u"tvq_comm_customer", &host);
  CPluginFile* a = declare(manager, u"tvq_plugin_a.exe", u"PARENT", "Behaviour=serve&StayMs=" + (stayA == "0" ? "60000" : stayA));
  CPluginFile* b = declare(manager, u"tvq_plugin_b.exe", u"CHILD", "Behaviour=serve&StayMs=60000");
  const std::shared_ptr<IDependencyWatcher> watcher = manager.getDependencyWatcher();
  if (!watcher || watcher->link(&manager, u"PARENT", u"CHILD").isError()) return 2;
  pal::IUnknown* plugin = nullptr;
  manager.getPlugin(u"PARENT", &plugin);
  manager.getPlugin(u"CHILD", &plugin);
  const pal::Handle childA = pal::openProcess(static_cast<int32_t>(a->host().getProcessId()));
  const pal::Handle childB = pal::openProcess(static_cast<int32_t>(b->host().getProcessId()));
  if (!childA || !childB) return 3;
  if (stayA == "0") pal::terminateProcess(childA, 0);
  pal::waitOne(childA, 20000);
  uint32_t code = 0;
  if (pal::waitOne(childB, stayA == "0" ? 20000 : 2500) != pal::win32::WAIT_OBJECT_0_)
    print("childExit", "running");
  else if (pal::processExitCode(childB, code))
    print("childExit", std::to_string(code));
  pal::terminateProcess(childB, 0);
  pal::closeHandle(childA);
  pal::closeHandle(childB);
  watcher->stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  ZTRuntimeInit runtime;
  pal::coInitializeEx(true);
  if (pal::hrFailed(pal::startObjectCalls())) return 100;
  const std::string scenario = argc > 1 ? argv[1] : "";
  const std::string argument = argc > 2 ? argv[2] : "";
  int code = 101;
  if (scenario == "launch") code = launch(argument);
  if (scenario == "intruder") code = intruder();
  if (scenario == "cascade") code = cascade(argument);
  if (scenario == "pair") code = pair(argument);
  if (scenario == "twice") code = twice(argument);
  if (scenario == "relaunch") code = relaunch();
  std::fflush(stdout);
  return code;
}
