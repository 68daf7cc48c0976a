// The object-call system between the processes of the system, over Unix domain sockets.
//
// Each process has one endpoint: a listening socket <pid>.sock in a folder of mode 0700 owned by
// the process's effective uid. That folder is <root>/run/tvq/objcall/<uid>, inside a parent that
// only root (or, without root, the one user of the system root) may write to: root makes its own
// and, with prepareObjectCallFolder, that of each uid it starts processes as. A process without
// such a folder uses its own runtime folder <root>/run/user/<uid>/tvq-objcall. So no user can
// make or block the folder of another. A connection between two processes is made once, by
// whichever needs it first, and carries calls both ways. Both ends check the other with
// SO_PEERCRED: only root, the process's own uid and processes admitted with admitPeerProcess may
// talk to it; a refusal reaches the caller as E_ACCESSDENIED. A process of another uid cannot
// reach a folder of mode 0700: an unprivileged process that root started reaches root through
// root's door in its own folder (prepareObjectCallFolder), class objects included.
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
// A peer gets at most 20 connections, 64 calls being served or queued (more answer
// RPC_S_SERVER_TOO_BUSY_) and 96 MiB of answers it has not read (more close its connection);
// each refusal is logged. When descriptors run short (past seven eighths of the limit), a new
// connection is made room for: the idlest connection (nothing read, sent, called or served on it)
// of the peer holding the most closes, when that peer holds two or more and more than the newcomer
// would; a peer's last connection never closes this way. The threads serving calls stay below
// 1,280 whatever the peers leave unanswered. Connecting to another process gives up after 3
// seconds.
//
// Incoming calls run on call threads, several at a time, and calls on one object run
// concurrently; a thread waiting for an answer serves the callbacks of its own call chain itself,
// so a nested callback A->B->A->B is served while the first call waits. The endpoint starts by
// itself on first use.
#pragma once

#include <cstdint>
#include <string>

#include "pal/base/PalTypes.h"

namespace pal {

class IUnknown;

namespace hr {
inline constexpr HRESULT CO_E_OBJNOTREG_ = static_cast<HRESULT>(0x800401FBu);
inline constexpr HRESULT CO_E_CLASSSTRING_ = static_cast<HRESULT>(0x800401F3u);
inline constexpr HRESULT REGDB_E_IIDNOTREG_ = static_cast<HRESULT>(0x80040155u);
inline constexpr HRESULT RPC_S_PROCNUM_OUT_OF_RANGE_ = static_cast<HRESULT>(0x800706D1u);
inline constexpr HRESULT RPC_S_SERVER_TOO_BUSY_ = static_cast<HRESULT>(0x800706BBu);
}  // namespace hr

// Starts this process's endpoint: S_OK, S_FALSE when it runs already, E_ACCESSDENIED when the run
// folder is not safely ours, else the failure as an HRESULT from the Win32 error.
HRESULT startObjectCalls();
// Closes every connection (peers see this process as gone), releases every exported object and
// revokes the class registrations. Proxies held here keep answering RPC_S_SERVER_UNAVAILABLE_.
void stopObjectCalls();

// Waits until every incoming call being served or queued in this process has sent its answer
// (the caller's own call, when it serves one, aside), for at most `ms`: false when some had not
// by then. A process about to end calls it, so that a call whose work let the process end (the
// release of its last object) still reaches its caller's answer rather than a broken connection.
bool waitForServedCalls(uint32_t ms);

// Forgets every reference peers hold to `object` (released once, as their last release would):
// their later calls answer RPC_E_DISCONNECTED_ and their releases are ignored, so an object may go
// while peers still hold it. Calls already being served are not waited for.
void coDisconnectObject(IUnknown* object);

// Lets the running process `pid` call this process and be called by it, whatever its uid (a
// launcher admits the process it started). The admission ends with that process: a later process
// of the same pid is not admitted.
void admitPeerProcess(int32_t pid);

// Run as root before starting a process as `uid`: makes (or repairs) that uid's socket folder and
// puts into it, when this process's endpoint runs, a door into this process (a second socket of its own), through which the processes
// of that uid that this process admits reach it; others of that uid knocking are refused after
// 1 second's wait for their admission. The process start does this for every start as another
// user. S_OK, E_ACCESSDENIED when not root, else the failure from the Win32 error.
HRESULT prepareObjectCallFolder(uint32_t uid);

// Where refusals of peers are logged (a line without its end); null restores the default,
// standard error.
using ObjectCallLogSink = void (*)(const char* line);
void setObjectCallLogSink(ObjectCallLogSink sink);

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
