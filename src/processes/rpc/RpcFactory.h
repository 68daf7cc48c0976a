// RpcFactory: per 16-byte interface id, a client factory that makes a proxy around a received
// component-object pointer and a server factory that makes an adapter around a local object, so
// that the services manager and the plug-in platform can pass objects knowing only their id.
//
// Registration happens during static initialisation, before other threads exist; afterwards the
// maps are only read, without a lock. The first registration of an id wins.
#pragma once

#include <cstring>
#include <functional>
#include <map>
#include <memory>

#include "processes/rpc/IRemotable.h"
#include "pal/base/PalTypes.h"
#include "pal/objcall/PalUnknown.h"
#include "runtime/core/ZTResult.h"

// Orders ids as 16 raw bytes.
struct RpcGuidLess {
  bool operator()(const pal::GUID& a, const pal::GUID& b) const { return std::memcmp(&a, &b, sizeof a) < 0; }
};

class RpcFactory {
 public:
  // Makes an adapter around the object; the adapter is handed out with a count of 0.
  using ServerFactory = std::function<ZTResult(const std::shared_ptr<IRemotable>& object, pal::IUnknown** out)>;
  // Makes a proxy (registered in the weak registry) around the pointer.
  using ClientFactory = std::function<ZTResult(std::shared_ptr<IRemotable>& out, pal::IUnknown* pointer)>;

  // False, keeping the factory there, when the id has one already.
  static bool registerServerFactory(const pal::GUID& id, ServerFactory factory);
  static bool registerClientFactory(const pal::GUID& id, ClientFactory factory);

  // No object: a null pointer and 2000, without looking. 2008 for an id without a factory.
  static ZTResult createServerObject(const pal::GUID& id, const std::shared_ptr<IRemotable>& object,
                                     pal::IUnknown** out);
  // No pointer: an empty object and 2000. 2008 for an id without a factory.
  static ZTResult createClientObject(const pal::GUID& id, std::shared_ptr<IRemotable>& out, pal::IUnknown* pointer);

 private:
  struct Maps {
    std::map<pal::GUID, ServerFactory, RpcGuidLess> servers;
    std::map<pal::GUID, ClientFactory, RpcGuidLess> clients;
  };
  static Maps& maps();
};

// An interface's registration: its name (for messages), its id and whether each static
// registration inserted its factory. The id getters log "<name>::_bInit...Factory must be always
// true" at error level when it did not, and answer the id regardless.
struct RpcFactoryRegistration {
  const char16_t* name;
  pal::GUID id;
  bool bInitRpcClientFactory;
  bool bInitRpcServerFactory;

  const pal::GUID& clientInterfaceId() const;
  const pal::GUID& serverInterfaceId() const;
};
