// Named events, mutexes and semaphores, shared by every process of a run that uses the same name
// in the same scope.
//
// Names (UTF-8; at most kMaxObjectNameLength UTF-16 units including the prefix; case-sensitive):
//   "NAME" and "Local\NAME"  the session namespace (the two spellings reach the same object)
//   "Global\NAME"            the machine-wide namespace
// The session is currentSessionId(). After the prefix the name must be non-empty
// (ERROR_INVALID_NAME_) and hold no further backslash (ERROR_PATH_NOT_FOUND_).
// Every name lives under a run root: $TVQ_SYSROOT when set and non-empty, else "/". Runs with
// different roots never see each other's objects (tests isolate themselves this way).
//
// make* create-or-open: when the name is free the object is created and lastError() is 0; when
// an object of the same kind has the name, a handle to it is answered, its state and parameters
// are left as they are (initial state, initial owner and counts are ignored) and lastError() is
// ERROR_ALREADY_EXISTS_; an object of another kind fails with ERROR_INVALID_HANDLE_. An empty
// name makes an unnamed object. open* fail with ERROR_FILE_NOT_FOUND_ when the name is free and
// ERROR_INVALID_HANDLE_ for another kind.
//
// An object lives while some process holds a handle to it (or, for a mutex, a thread owns it);
// a process that ends, however it ends, lets go of its part, and the name is free again once no
// process holds it. A mutex whose owner thread ends (a killed process included) is abandoned: the
// next wait that takes it answers WAIT_ABANDONED_0_ + index.
//
// The handles work with every call of PalWait.h and PalMessageQueue.h. Waits sleep until something
// changes and wake at once on a change from any process, an owner's death included.
//
// Who may reach an object: session objects only their own user (each user has a namespace of its
// own, in a folder no one else can write); Global\ objects are made by the run root's owner (root
// for "/") and opened by that owner, or by every account when made with NamedAccess::Everyone. A
// process that root started as another user (prepareGlobalObjectFolder) makes its Global\ objects
// in a machine folder of its own user, where its user's processes find them after the machine's;
// any other process gets ERROR_ACCESS_DENIED_ for a Global\ name it would create. A name that exists but may not be opened, or a
// folder someone else put in the way, answers ERROR_ACCESS_DENIED_, never another user's object.
//
// Do not fork() without exec() while another thread may be inside these calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pal/wait/PalHandle.h"
#include "pal/wait/PalWait.h"

namespace pal {

inline constexpr size_t kMaxObjectNameLength = 260;

// Who else may open a new object (an existing one keeps what its creator chose).
enum class NamedAccess : uint8_t { Owner, Everyone };

Handle makeNamedEvent(std::string_view name, EventReset reset, bool initiallySet,
                      NamedAccess access = NamedAccess::Owner);
Handle openNamedEvent(std::string_view name);

Handle makeNamedMutex(std::string_view name, bool initiallyOwned, NamedAccess access = NamedAccess::Owner);
Handle openNamedMutex(std::string_view name);

// Parameters are checked before the name (ERROR_INVALID_PARAMETER_ as for makeSemaphore).
Handle makeNamedSemaphore(std::string_view name, int32_t initialCount, int32_t maximumCount,
                          NamedAccess access = NamedAccess::Owner);
Handle openNamedSemaphore(std::string_view name);

// The session whose namespace plain and Local\ names use: $TVQ_SESSION_ID when set (decimal; the
// process layer sets it for processes it starts into a session), else the kernel's login session
// of the process, else 0 (services, containers).
uint32_t currentSessionId();

// Run as root before starting a process as `uid`: makes (or takes back) the folder in which that
// process makes its Global\ objects. 0, or the Windows error (ERROR_ACCESS_DENIED_ when not root).
uint32_t prepareGlobalObjectFolder(uint32_t uid);

}  // namespace pal
