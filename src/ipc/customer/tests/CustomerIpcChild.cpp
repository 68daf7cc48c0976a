// The plug-in process's side of the two- and three-process customer binding tests.
//   serve CLSID   serves a services manager as the class object CLSID, holding a fake session
//                 control and a fake launcher UI, a fake customer UI, a fake clipboard,
//                 a fake monitoring, fake file-transfer and diagnostics plug-ins
//                 (CustomerFakes.h, CustomerFeatureFakes.h) under their service ids,
//                 until stdin reaches its end: 0, else 100 and up
// The session control's commands 50 and 51 (a container argument) reach the other processes of a
// three-process test, each answering the result of its last call:
//   50 {Clsid}                    registers the listener registered here with the session control
//                                 that the services manager served as Clsid holds
//   51 {Comm, Plugin, Session}    makes session Session through the session provider of the
//                                 services manager served as Comm and initialises the
//                                 file-transfer control served as Plugin with it
#include <memory>
#include <string>

#include "ipc/core/tests/IpcChildServe.h"
#include "ipc/core/tests/IpcFakes.h"
#include "ipc/core/tests/ServicesManagerClient.h"
#include "ipc/customer/tests/CustomerFakes.h"
#include "ipc/customer/tests/CustomerFeatureFakes.h"
#include "ipc/session/mcast/MSessionProviderIpc.h"

namespace {

using Listener = std::shared_ptr<ISessionControlCustomerListener>;

// The service `id` of the services manager served as the container's text `member`, or null.
template <class I>
std::shared_ptr<I> servedService(const ZTContainer& args, const char16_t* member, const pal::GUID& id) {
  ZTString clsid;
  args.getString(member, clsid);
  const std::u16string wide(clsid.c_str() ? clsid.c_str() : u"");
  const auto services = ipctest::servicesManagerServedAs(std::string(wide.begin(), wide.end()).c_str());
  std::shared_ptr<IRemotable> found;
  if (!services || services->queryService(id, found).isError()) return nullptr;
  return std::dynamic_pointer_cast<I>(found);
}

// Command 50: the listener registered here, registered with the session control of another process.
ZTResult handOn(const ZTContainer& args, const Listener& listener) {
  const auto next = servedService<ISessionControlCustomer>(args, u"Clsid", SessionControlCustomerIpc::kInterfaceId);
  return next ? next->registerListener(listener) : ZTResult(ZTError::eNotFound);
}

// Command 51: a session of the comm process, handed to the file-transfer plug-in of another one.
ZTResult sessionToPlugIn(const ZTContainer& args) {
  const auto provider =
      servedService<comm::mcapi::IMSessionProvider>(args, u"Comm", MSessionProviderIpc::kInterfaceId);
  const auto control = servedService<IFileTransferControl>(args, u"Plugin", FileTransferControlIpc::kInterfaceId);
  if (!provider || !control) return ZTError::eNotFound;
  int64_t sessionId = 0;
  args.getInt64(u"Session", sessionId);
  std::shared_ptr<comm::mcapi::IMSession> session;
  const ZTResult made = provider->createSession(sessionId, comm::mcapi::MParticipantInfo{}, ZTContainer(), session);
  return made.isError() ? made : control->initialize(session);
}

ZTResult onward(int32_t id, const ZTContainer& args, const Listener& listener) {
  if (id == 50) return handOn(args, listener);
  if (id == 51) return sessionToPlugIn(args);
  return ZTError::eBadParameter;
}

}  // namespace

int main(int argc, char** argv) {
  ZTRuntimeInit runtime;
  auto manager = std::make_shared<ipctest::FakeServicesManager>();
  auto control = std::make_shared<custtest::FakeSessionControl>();
  control->onward = onward;
  manager->addService(SessionControlCustomerIpc::kInterfaceId, control);
  manager->addService(UICustomerLauncherIpc::kInterfaceId, std::make_shared<custtest::FakeLauncherUI>());
  manager->addService(UICustomerIpc::kInterfaceId, std::make_shared<custtest::FakeCustomerUI>());
  manager->addService(ClipboardIpc::kInterfaceId, std::make_shared<custtest::FakeClipboard>());
  manager->addService(MonitoringIpc::kInterfaceId, std::make_shared<custtest::FakeMonitoring>());
  manager->addService(FileTransferControlIpc::kInterfaceId, std::make_shared<custtest::FakeFileTransferControl>());
  manager->addService(FileTransferIpc::kInterfaceId, std::make_shared<custtest::FakeFileTransfer>());
  manager->addService(DiagnosticsControlIpc::kInterfaceId, std::make_shared<custtest::FakeDiagnosticsControl>());
  manager->addService(DiagnosticsServerIpc::kInterfaceId, std::make_shared<custtest::FakeDiagnosticsServer>());
  manager->addService(DiagnosticsClientIpc::kInterfaceId, std::make_shared<custtest::FakeDiagnosticsClient>());
  return ipctest::serveServicesManager(runtime, argc, argv, manager);
}
