// The other process of the entry-point binding tests.
//   serve CLSID     serves a scripted entry point as the class object CLSID (each client gets an
//                   adapter of its own) until stdin reaches its end: 0, else 100 and up.
//   transfer CLSID  the same with this program's file-transfer entry point, whose transfers start
//                   and end while the command that sends them is still being served.
// The scripted entry point echoes each command with the number of commands it was called with,
// answers a posted command through its callback, and lets go of itself on
// stopDelegator(kDropEntryPoint).
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "automation/entrypoints/CFileTransferCustomerEntryPoint.h"
#include "automation/ipc/EntryPointIpc.h"
#include "automation/tests/EntryPointChild.h"
#include "pal/base/PalGuid.h"
#include "pal/objcall/PalComApartment.h"
#include "pal/objcall/PalObjectCall.h"
#include "runtime/startup/ZTRuntimeInit.h"
#include "transfer/records/FileTransferNotification.h"

namespace {

std::mutex gHeldMutex;
std::shared_ptr<IQBNApplicationEntryPoint> gHeld;

class ScriptedEntryPoint final : public CRemotableObject<IQBNApplicationEntryPoint> {
 public:
  ZTResult implementInterface(const std::string& name) override {
    return name == automationtest::kDeclaredInterface ? ZTStatus::eYes : ZTStatus::eNo;
  }
  ZTResult getCommandType(const std::string& name, int32_t& type) override {
    type = name.find("Async") != std::string::npos ? 2 : 1;
    return ZTError::eNoError;
  }
  // "<calls so far>:<name>:<value>"; a command named "fail" fails after writing its response.
  ZTResult sendCommand(const QBNObject& command, std::string& response) override {
    response = std::to_string(++calls_) + ":" + command.name() + ":" + command.value();
    return command.name() == "fail" ? ZTResult(ZTError::eBadParameter) : ZTResult(ZTError::eNoError);
  }
  // No callback: 1000. Otherwise the callback's delivery result of "posted:<value>", with
  // ":again" when it is the callback object of the previous post (kept, as a pending one is).
  ZTResult postCommand(const QBNObject& command, const std::shared_ptr<IQBNAsyncCallback>& callback) override {
    if (!callback) return ZTStatus::eNo;
    bool again = false;
    {
      std::lock_guard lock(callbackMutex_);
      again = callback == lastCallback_;
      lastCallback_ = callback;
    }
    return callback->sendResponse(ZTError::eNoError, "posted:" + command.value() + (again ? ":again" : ""));
  }
  ZTResult hasEvent(const std::string& name) override {
    return name == automationtest::kKnownEvent ? ZTStatus::eYes : ZTStatus::eNo;
  }
  ZTResult waitForEvent(const QBNObject& event, int32_t value) override {
    return event.name() == automationtest::kKnownEvent && value == automationtest::kEventValue
               ? ZTResult(ZTError::eNoError)
               : ZTResult(ZTError::eBadParameter);
  }
  ZTResult stopDelegator(int32_t value) override {
    if (value == automationtest::kDropEntryPoint) {
      std::lock_guard lock(gHeldMutex);
      gHeld.reset();  // the serving stub's own reference goes when the call is over
    }
    return ZTError::eNoError;
  }

 private:
  std::atomic<int> calls_{0};
  std::mutex callbackMutex_;
  std::shared_ptr<IQBNAsyncCallback> lastCallback_;
};

// Each transfer starts and completes inside sendFiles, so the entry point answers the agent while
// the agent's command is still being served.
class InstantTransfers final : public IFileTransferSurface {
 public:
  ZTResult setSourceDirectory(const ZTString&) override { return ZTError::eNoError; }
  ZTResult setDestinationDirectory(const ZTString&) override { return ZTError::eNoError; }
  ZTResult sendFiles(const std::list<ZTString>&) override {
    const auto entryPoint = entryPoint_.lock();
    if (!entryPoint) return ZTError::eUnexpected;
    ZTContainer record;
    FileTransferNotification::setSendCookie(record, ++cookie_);
    FileTransferNotification::setReceiving(record, false);
    entryPoint->onTransferEvent(0, record);
    entryPoint->onTransferEvent(2, record);
    return ZTError::eNoError;
  }
  ZTResult cancelTransfer(int32_t, bool) override { return ZTError::eNoError; }
  int32_t getSessionToken() override { return 0; }
  int32_t getParticipantId() override { return 0; }
  void bind(const std::shared_ptr<CFileTransferCustomerEntryPoint>& entryPoint) { entryPoint_ = entryPoint; }

 private:
  std::weak_ptr<CFileTransferCustomerEntryPoint> entryPoint_;
  std::atomic<int32_t> cookie_{0};
};

std::shared_ptr<IQBNApplicationEntryPoint> instantTransferEntryPoint() {
  auto surface = std::make_shared<InstantTransfers>();
  auto entryPoint = std::make_shared<CFileTransferCustomerEntryPoint>(surface);
  surface->bind(entryPoint);
  return entryPoint;
}

// The class object: an adapter of its own for each client, while the entry point lives.
class EntryPointClassObject final : public pal::IUnknown {
 public:
  pal::HRESULT QueryInterface(const pal::GUID& iid, void** object) override {
    if (!object) return pal::hr::E_POINTER_;
    *object = nullptr;
    if (iid == pal::IID_IUnknown_) {
      AddRef();
      *object = static_cast<pal::IUnknown*>(this);
      return pal::hr::S_OK_;
    }
    if (iid != IQBNApplicationEntryPointIpcAdapter::kIid) return pal::hr::E_NOINTERFACE_;
    std::shared_ptr<IQBNApplicationEntryPoint> held;
    {
      std::lock_guard lock(gHeldMutex);
      held = gHeld;
    }
    pal::IUnknown* adapter = nullptr;
    if (QBNApplicationEntryPointIpcAdapter::createInstance(&adapter, held).isError()) return pal::hr::E_FAIL_;
    const pal::HRESULT h = adapter->QueryInterface(iid, object);
    adapter->Release();
    return h;
  }
  uint32_t AddRef() override { return ++references_; }
  uint32_t Release() override {
    const uint32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }

 private:
  ~EntryPointClassObject() = default;
  std::atomic<uint32_t> references_{1};
};

}  // namespace

int main(int argc, char** argv) {
  ZTRuntimeInit runtime;
  const std::string mode = argc == 3 ? argv[1] : "";
  if (mode != "serve" && mode != "transfer") return 100;
  const std::string narrow(argv[2]);
  const std::u16string text(narrow.begin(), narrow.end());
  pal::GUID clsid{};
  if (pal::hrFailed(pal::clsidFromString(text.c_str(), clsid))) return 101;
  if (runtime.status().isError()) return 102;
  pal::coInitializeEx(true);
  if (pal::hrFailed(pal::startObjectCalls())) return 103;
  if (mode == "transfer")
    gHeld = instantTransferEntryPoint();
  else
    gHeld = std::make_shared<ScriptedEntryPoint>();
  auto* classObject = new EntryPointClassObject();
  uint32_t cookie = 0;
  const pal::HRESULT registered = pal::coRegisterClassObject(clsid, classObject, &cookie);
  classObject->Release();
  if (pal::hrFailed(registered)) return 105;
  while (std::fgetc(stdin) != EOF) {
  }
  pal::coRevokeClassObject(cookie);
  {
    std::lock_guard lock(gHeldMutex);
    gHeld.reset();  // with the callback proxy it keeps, while the object calls still run
  }
  pal::stopObjectCalls();
  return 0;
}
