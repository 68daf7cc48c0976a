#include "runtime/platform/ZTCom.h"

#include "pal/objcall/PalComApartment.h"
#include "pal/wait/PalWait.h"
#include "runtime/crash/ZTDebug.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTString.h"
#include "runtime/threads/ZTThread.h"

namespace {

constexpr uint32_t kFacilityRpc = 1;
constexpr uint32_t kFacilityWin32 = 7;

}  // namespace

void ZTCom::initialize(int32_t mode) {
  if (mode == ZTComMode::eMultiThreaded) {
    if (pal::hrFailed(pal::coInitializeEx(true))) ztAssertFailed(u"CoInitializeEx() failed", ZT_LOC);
  } else if (mode == ZTComMode::eApartmentThreaded) {
    if (pal::hrFailed(pal::coInitializeEx(false))) ztAssertFailed(u"CoInitializeEx() failed", ZT_LOC);
    CRpcComInterfaceMarshalersManager::instance().registerMarshalers();
  } else if (mode == ZTComMode::eOle) {
    if (pal::hrFailed(pal::oleInitialize())) ztAssertFailed(u"OleInitialize() failed", ZT_LOC);
  }
}

void ZTCom::uninitialize(int32_t mode) {
  if (mode == ZTComMode::eMultiThreaded) {
    pal::coUninitialize();
  } else if (mode == ZTComMode::eApartmentThreaded) {
    CRpcComInterfaceMarshalersManager::instance().revokeMarshalers();
    pal::coUninitialize();
  } else if (mode == ZTComMode::eOle) {
    pal::oleUninitialize();
  }
}

bool ZTCom::isMultithreadedApartmentAllowed() {
  const pal::HRESULT hr = pal::coInitializeEx(true);
  if (hr == pal::hr::RPC_E_CHANGED_MODE_) return false;
  if (!pal::hrFailed(hr)) pal::coUninitialize();
  return true;
}

// ---- the marshaller manager --------------------------------------------------------------------

CRpcComInterfaceMarshalersManager::CRpcComInterfaceMarshalersManager()
    : _mutexCookies(u"CRpcComInterfaceMarshalersManager::_mutexCookies") {}

CRpcComInterfaceMarshalersManager& CRpcComInterfaceMarshalersManager::instance() {
  static CRpcComInterfaceMarshalersManager manager;
  return manager;
}

bool CRpcComInterfaceMarshalersManager::addInterface(const pal::GUID& id, const char16_t* name) {
  interfaces_[id] = name;
  return true;
}

const char16_t* CRpcComInterfaceMarshalersManager::interfaceName(const pal::GUID& id) const {
  const auto it = interfaces_.find(id);
  return it == interfaces_.end() ? nullptr : it->second;
}

ZTResult CRpcComInterfaceMarshalersManager::registerMarshalers() {
  if (interfaces_.empty()) return ZTError::eNoError;
  const uint32_t thread = pal::currentThreadId();
  {
    ZTGuard<ZTMutex> guard(&_mutexCookies);
    if (cookies_.count(thread)) return ZTError::eNoError;
  }
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"Register %d Interface Marshalers:", static_cast<int32_t>(interfaces_.size()));
  ZTString list;
  std::vector<uint32_t> cookies;
  int32_t number = 1;
  for (const auto& [id, name] : interfaces_) {
    ZTString item;
    item.format(u"%d. %s; ", number++, name ? name : u"");
    list += item;
    uint32_t cookie = 0;
    ZTResult r = RpcComHelper::registerMarshaler(id, &cookie);
    if (r.isError()) return r;
    cookies.push_back(cookie);
  }
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s", list.c_str());
  ZTGuard<ZTMutex> guard(&_mutexCookies);
  cookies_[thread] = std::move(cookies);
  return ZTError::eNoError;
}

ZTResult CRpcComInterfaceMarshalersManager::revokeMarshalers() {
  if (interfaces_.empty()) return ZTError::eNoError;
  std::vector<uint32_t> cookies;
  {
    ZTGuard<ZTMutex> guard(&_mutexCookies);
    const auto it = cookies_.find(pal::currentThreadId());
    if (it == cookies_.end()) return ztErrorAt(ZTError::eNotFound, ZT_HERE);
    cookies = std::move(it->second);
    cookies_.erase(it);
  }
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"Revoke %d Interface Marshalers:", static_cast<int32_t>(interfaces_.size()));
  for (const uint32_t cookie : cookies) {
    const ZTResult r = RpcComHelper::revokeMarshaler(cookie);
    if (r.isError()) r.logError();
  }
  return ZTError::eNoError;
}

// ---- helpers -----------------------------------------------------------------------------------

ZTResult RpcComHelper::registerMarshaler(const pal::GUID& id, uint32_t* cookie) {
  void* classObject = nullptr;
  pal::HRESULT hr = pal::dllGetClassObject(id, &classObject);
  if (pal::hrFailed(hr)) return ztResultAt(ztResultFromHRESULT(u"DllGetClassObject()", hr), ZT_HERE);
  if (!classObject) return ztErrorAt(ZTError::eNullPointer, u"DllGetClassObject() returned NULL pointer", ZT_HERE);
  hr = pal::coRegisterClassObject(id, classObject, cookie);
  if (pal::hrFailed(hr)) return ztResultAt(ztResultFromHRESULT(u"DllGetClassObject()", hr), ZT_HERE);
  hr = pal::coRegisterPSClsid(id, id);
  if (pal::hrFailed(hr)) return ztResultAt(ztResultFromHRESULT(u"CoRegisterPSClsid()", hr), ZT_HERE);
  return ZTError::eNoError;
}

ZTResult RpcComHelper::revokeMarshaler(uint32_t cookie) {
  const pal::HRESULT hr = pal::coRevokeClassObject(cookie);
  if (pal::hrFailed(hr)) return ztResultAt(ztResultFromHRESULT(u"CoRevokeClassObject", hr), ZT_HERE);
  return ZTError::eNoError;
}

ZTResultCode RpcComHelper::isConnectionError(pal::HRESULT hr) {
  const uint32_t facility = pal::hrFacility(hr);
  const uint32_t code = pal::hrCode(hr);
  if (facility == kFacilityRpc) return ZTStatus::eYes;
  if (facility == kFacilityWin32 && (code == 1722 || code == 1726 || code == 1727)) return ZTStatus::eYes;
  return ZTStatus::eNo;
}
