// Component-object apartments of threads, and the hook through which the object-call layer
// registers the marshallers of inter-process interfaces. A thread enters one apartment kind,
// counted like CoInitializeEx: entering again with the same kind answers S_FALSE, with the other
// kind RPC_E_CHANGED_MODE; each successful entry is balanced by one leave.
#pragma once

#include <cstdint>

#include "pal/base/PalTypes.h"

namespace pal {

enum class Apartment : uint8_t { None, SingleThreaded, MultiThreaded };

HRESULT coInitializeEx(bool multithreaded);
void coUninitialize();
// OLE lives in a single-threaded apartment.
HRESULT oleInitialize();
void oleUninitialize();
Apartment currentApartment();
// The calling thread's component-object number: unique in the process, never 0.
uint32_t coGetCurrentProcess();

// What the object-call layer provides for marshaller registration. Until one is installed, no
// proxy/stub class object exists (CLASS_E_CLASSNOTAVAILABLE).
class MarshalerRegistrar {
 public:
  virtual ~MarshalerRegistrar() = default;
  // The proxy/stub class object of an interface (an IUnknown of the object-call layer).
  virtual HRESULT getClassObject(const GUID& interfaceId, void** classObject) = 0;
  virtual HRESULT registerClassObject(const GUID& classId, void* classObject, uint32_t* cookie) = 0;
  virtual HRESULT registerPSClsid(const GUID& interfaceId, const GUID& classId) = 0;
  virtual HRESULT revokeClassObject(uint32_t cookie) = 0;
};

// Installs the registrar (null removes it); the caller keeps it alive while installed.
void setMarshalerRegistrar(MarshalerRegistrar* registrar);

HRESULT dllGetClassObject(const GUID& interfaceId, void** classObject);
HRESULT coRegisterClassObject(const GUID& classId, void* classObject, uint32_t* cookie);
HRESULT coRegisterPSClsid(const GUID& interfaceId, const GUID& classId);
HRESULT coRevokeClassObject(uint32_t cookie);

}  // namespace pal
