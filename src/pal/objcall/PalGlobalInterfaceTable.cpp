/*
 * Hands out numeric cookies for interface pointers, so that code holding a cookie can get the
 * object back anywhere in the process. Registering queries the object for the wanted interface and
 * stores that pointer with its reference. Getting queries the stored pointer again for whatever
 * interface the caller names, and revoking drops the entry and the reference. One mutex guards the
 * map and the cookie counter.
 */
#include <map>
#include <mutex>

#include "pal/objcall/PalUnknown.h"

namespace pal {
namespace {

struct Registration {
  IUnknown* object;
  GUID iid;
};

// Lives as long as the process: registrations may outlive every table reference, as on Windows.
class GlobalInterfaceTable final : public IGlobalInterfaceTable {
 public:
  HRESULT QueryInterface(const GUID& iid, void** object) override {
    if (!object) return hr::E_POINTER_;
    if (iid == IID_IUnknown_ || iid == IID_IGlobalInterfaceTable_) {
      *object = static_cast<IGlobalInterfaceTable*>(this);
      return hr::S_OK_;
    }
    *object = nullptr;
    return hr::E_NOINTERFACE_;
  }
  // Fixed counts: the one instance is created on first use and not deleted, so there is nothing to
  // count.
  uint32_t AddRef() override { return 2; }
  uint32_t Release() override { return 1; }

  HRESULT RegisterInterfaceInGlobal(IUnknown* object, const GUID& iid, uint32_t* cookie) override {
    if (!object || !cookie) return hr::E_INVALIDARG_;
    // The registered interface must exist; the table keeps the reference it gets.
    void* typed = nullptr;
    const HRESULT h = object->QueryInterface(iid, &typed);
    if (hrFailed(h)) return h;
    std::lock_guard<std::mutex> lock(mutex_);
    // Cookie 0 is not handed out. After 4294967295 the counter wraps to 0, which is skipped, as is
    // a number whose registration still stands.
    do {
      ++next_;
    } while (next_ == 0 || entries_.count(next_));
    entries_[next_] = Registration{static_cast<IUnknown*>(typed), iid};
    *cookie = next_;
    return hr::S_OK_;
  }

  HRESULT RevokeInterfaceFromGlobal(uint32_t cookie) override {
    IUnknown* object;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = entries_.find(cookie);
      if (it == entries_.end()) return hr::E_INVALIDARG_;
      object = it->second.object;
      entries_.erase(it);
    }
    // Outside the lock: the last release may run code that uses the table.
    object->Release();
    return hr::S_OK_;
  }

  HRESULT GetInterfaceFromGlobal(uint32_t cookie, const GUID& iid, void** object) override {
    if (!object) return hr::E_INVALIDARG_;
    *object = nullptr;
    IUnknown* registered;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = entries_.find(cookie);
      if (it == entries_.end()) return hr::E_INVALIDARG_;
      registered = it->second.object;
      // Taken under the lock, so a revoke on another thread cannot drop the last reference before
      // the query below.
      registered->AddRef();
    }
    const HRESULT h = registered->QueryInterface(iid, object);
    registered->Release();
    return h;
  }

 private:
  std::mutex mutex_;
  uint32_t next_ = 0;
  std::map<uint32_t, Registration> entries_;
};

}  // namespace

HRESULT createGlobalInterfaceTable(IGlobalInterfaceTable** table) {
  if (!table) return hr::E_POINTER_;
  static GlobalInterfaceTable* const instance = new GlobalInterfaceTable;
  *table = instance;
  return hr::S_OK_;
}

}  // namespace pal
