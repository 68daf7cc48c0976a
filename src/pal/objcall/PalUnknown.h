// The base of every component object, and the process's global interface table. Objects count
// their own references and delete themselves when the last one goes, so the base has no public
// destructor. Objects of this layer, proxies included, may be called from any thread.
#pragma once

#include <cstdint>
#include <type_traits>

#include "pal/base/PalTypes.h"

namespace pal {

// {00000000-0000-0000-C000-000000000046}
inline constexpr GUID IID_IUnknown_ = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// {00000146-0000-0000-C000-000000000046}
inline constexpr GUID IID_IGlobalInterfaceTable_ = {0x00000146, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// {00000323-0000-0000-C000-000000000046}
inline constexpr GUID CLSID_StdGlobalInterfaceTable_ = {0x00000323, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

class IUnknown {
 public:
  virtual HRESULT QueryInterface(const GUID& iid, void** object) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  ~IUnknown() = default;
};

// An interface's id. Every interface derived from IUnknown declares `static constexpr GUID kIid`;
// IUnknown itself carries none, so an interface that forgets its own id does not compile instead
// of passing for IUnknown.
template <class T>
constexpr const GUID& iidOf() {
  if constexpr (std::is_same_v<T, IUnknown>) {
    return IID_IUnknown_;
  } else {
    return T::kIid;
  }
}

class IGlobalInterfaceTable : public IUnknown {
 public:
  static constexpr GUID kIid = IID_IGlobalInterfaceTable_;

  // Keeps a reference to `object` until the cookie is revoked; cookies are never 0.
  virtual HRESULT RegisterInterfaceInGlobal(IUnknown* object, const GUID& iid, uint32_t* cookie) = 0;
  // E_INVALIDARG for a cookie that is not registered.
  virtual HRESULT RevokeInterfaceFromGlobal(uint32_t cookie) = 0;
  // A new reference to the registered object's interface `iid`.
  virtual HRESULT GetInterfaceFromGlobal(uint32_t cookie, const GUID& iid, void** object) = 0;

 protected:
  ~IGlobalInterfaceTable() = default;
};

// The process's one table, with a reference for the caller.
HRESULT createGlobalInterfaceTable(IGlobalInterfaceTable** table);

}  // namespace pal
