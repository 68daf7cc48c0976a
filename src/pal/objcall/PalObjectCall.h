// The object-call system between the processes of the system, over Unix domain sockets.
//
// Each process has one endpoint: a listening socket <root>/run/tvq/objcall/<uid>/<pid>.sock, in a
// folder of mode 0700 owned by the process's effective uid (the folders of all uids sit in one
// sticky, world-writable folder, like /tmp). A connection between two processes is made once,
// by whichever needs it first, and carries calls both ways. Both ends check the other with
// SO_PEERCRED: only root, the process's own uid and uids admitted with admitPeerUid may talk to
// it; a refusal reaches the caller as E_ACCESSDENIED. Note that a process of another uid cannot
// reach a folder of mode 0700: an unprivileged child of root is reached by root connecting to
// it, after which the child calls back over that connection.
//
// Objects cross as references (owning pid, export id). The owner keeps an export table with the
// references each peer holds; a peer's references go when its last connection closes (its death),
// so an exported object is released exactly once, after the last remote release. A process has
// one proxy per remote object, whatever interfaces it asks for; a reference that comes home is
// the object itself; a proxy handed to a third process makes the owner count a reference for the
// receiver first, and the receiver then talks to the owner directly.
//
// Failures: a call pending when its connection breaks answers RPC_S_CALL_FAILED_ (0x800706BE),
// later calls through proxies of that peer RPC_S_SERVER_UNAVAILABLE_ (0x800706BA); a reference the
// owner no longer knows answers RPC_E_DISCONNECTED_. A malformed frame closes its connection.
//
// Incoming calls run on a pool of call threads that grows whenever no thread is idle, so a call
// back into a process whose threads wait in outgoing calls is still served, and calls on one
// object run concurrently. The endpoint starts by itself on first use.
#pragma once

#include <cstdint>
#include <string>

#include "pal/base/PalTypes.h"

namespace pal {

namespace hr {
inline constexpr HRESULT CO_E_OBJNOTREG_ = static_cast<HRESULT>(0x800401FBu);
inline constexpr HRESULT CO_E_CLASSSTRING_ = static_cast<HRESULT>(0x800401F3u);
inline constexpr HRESULT REGDB_E_IIDNOTREG_ = static_cast<HRESULT>(0x80040155u);
inline constexpr HRESULT RPC_S_PROCNUM_OUT_OF_RANGE_ = static_cast<HRESULT>(0x800706D1u);
}  // namespace hr

// Starts this process's endpoint: S_OK, S_FALSE when it runs already, E_ACCESSDENIED when the run
// folder is not safely ours, else the failure as an HRESULT from the Win32 error.
HRESULT startObjectCalls();
// Closes every connection (peers see this process as gone), releases every exported object and
// revokes the class registrations. Proxies held here keep answering RPC_S_SERVER_UNAVAILABLE_.
void stopObjectCalls();

// Lets processes of `uid` call this process and be called by it (a launcher admits the uid it
// started a process for).
void admitPeerUid(uint32_t uid);

// Who made the incoming call the calling thread serves; false outside an incoming call.
struct CallerIdentity {
  int32_t pid = 0;
  uint32_t uid = 0;
  uint32_t gid = 0;
};
bool currentCaller(CallerIdentity& caller);

// The class object registered (coRegisterClassObject) under `classId` in this process or in a
// running process of an admitted uid, as interface `iid`. REGDB_E_CLASSNOTREG_ when no live
// process registered it; E_ACCESSDENIED when only processes that may not be talked to did.
HRESULT coGetClassObject(const GUID& classId, const GUID& iid, void** object);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (hex digits of either case); CO_E_CLASSSTRING_ otherwise.
HRESULT clsidFromString(const char16_t* text, GUID& classId);
// The same form, upper case.
std::u16string stringFromClsid(const GUID& classId);

}  // namespace pal
