/*
 * Tracks each thread's apartment as a kind and an entry count, and passes class-object calls on to
 * one process-wide registrar. Entries and exits must balance on the same thread. Without a
 * registrar the forwarding calls answer an error code.
 */
#include "pal/objcall/PalComApartment.h"

#include <atomic>

namespace pal {
namespace {

// `kind` is None exactly while `entries` is 0.
struct ThreadApartment {
  Apartment kind = Apartment::None;
  uint32_t entries = 0;
};
thread_local ThreadApartment tApartment;

// Not owned. Replacing it does not wait for calls in progress, so the old registrar must outlive
// them.
std::atomic<MarshalerRegistrar*> gRegistrar{nullptr};

}  // namespace

HRESULT coInitializeEx(bool multithreaded) {
  const Apartment wanted = multithreaded ? Apartment::MultiThreaded : Apartment::SingleThreaded;
  // A refused call is not counted and must not be paired with coUninitialize; one answered with
  // S_FALSE_ is counted.
  if (tApartment.kind != Apartment::None && tApartment.kind != wanted) return hr::RPC_E_CHANGED_MODE_;
  const bool first = tApartment.kind == Apartment::None;
  tApartment.kind = wanted;
  ++tApartment.entries;
  return first ? hr::S_OK_ : hr::S_FALSE_;
}

void coUninitialize() {
  // Ignores a surplus call, which would otherwise wrap the unsigned count.
  if (tApartment.entries == 0) return;
  if (--tApartment.entries == 0) tApartment.kind = Apartment::None;
}

HRESULT oleInitialize() { return coInitializeEx(false); }
void oleUninitialize() { coUninitialize(); }
Apartment currentApartment() { return tApartment.kind; }

// The number identifies the calling thread, not the process, and is never 0.
uint32_t coGetCurrentProcess() {
  static std::atomic<uint32_t> next{0};
  thread_local uint32_t number = 0;
  while (number == 0) number = ++next;
  return number;
}

void setMarshalerRegistrar(MarshalerRegistrar* registrar) { gRegistrar.store(registrar); }

HRESULT dllGetClassObject(const GUID& interfaceId, void** classObject) {
  if (!classObject) return hr::E_POINTER_;
  *classObject = nullptr;
  // Loaded once, so the null test and the call use the same pointer.
  MarshalerRegistrar* r = gRegistrar.load();
  return r ? r->getClassObject(interfaceId, classObject) : hr::CLASS_E_CLASSNOTAVAILABLE_;
}

HRESULT coRegisterClassObject(const GUID& classId, void* classObject, uint32_t* cookie) {
  if (tApartment.kind == Apartment::None) return hr::CO_E_NOTINITIALIZED_;
  MarshalerRegistrar* r = gRegistrar.load();
  return r ? r->registerClassObject(classId, classObject, cookie) : hr::E_NOTIMPL_;
}

HRESULT coRegisterPSClsid(const GUID& interfaceId, const GUID& classId) {
  if (tApartment.kind == Apartment::None) return hr::CO_E_NOTINITIALIZED_;
  MarshalerRegistrar* r = gRegistrar.load();
  return r ? r->registerPSClsid(interfaceId, classId) : hr::E_NOTIMPL_;
}

HRESULT coRevokeClassObject(uint32_t cookie) {
  MarshalerRegistrar* r = gRegistrar.load();
  return r ? r->revokeClassObject(cookie) : hr::E_NOTIMPL_;
}

}  // namespace pal
