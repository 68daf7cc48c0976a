// Per-thread message queues, usable without any window, and the waits that also end when a
// message arrives.
//
// A thread's queue is created on the thread's first use of it (ensureMessageQueue, peek, get,
// a message wait, postQuit, or posting to itself) and removed, with its messages, when the thread
// ends. Posting to a thread that has no queue fails with ERROR_INVALID_THREAD_ID_; a queue holds
// at most kPostedMessageLimit posted messages (then ERROR_NOT_ENOUGH_QUOTA_).
//
// Only the owning thread reads its queue (peek, get and the message waits act on the calling
// thread's queue); any thread may post. Posted messages are delivered in posting order; what a
// thread did before posting happens before what the receiver does after taking the message.
// WM_QUIT_ from postQuit is not queued: it is a flag answered once no other matching message is
// queued, whatever the filter.
#pragma once

#include <cstdint>
#include <span>

#include "pal/wait/PalHandle.h"

namespace pal {

namespace win32 {
inline constexpr uint32_t WM_NULL_ = 0x0000;
inline constexpr uint32_t WM_QUIT_ = 0x0012;
inline constexpr uint32_t WM_USER_ = 0x0400;
inline constexpr uint32_t WM_APP_ = 0x8000;
inline constexpr uint32_t PM_NOREMOVE_ = 0x0000;
inline constexpr uint32_t PM_REMOVE_ = 0x0001;
inline constexpr uint32_t PM_NOYIELD_ = 0x0002;
inline constexpr uint32_t QS_POSTMESSAGE_ = 0x0008;
inline constexpr uint32_t QS_ALLPOSTMESSAGE_ = 0x0100;
inline constexpr uint32_t QS_ALLINPUT_ = 0x04FF;
inline constexpr uint32_t MWMO_WAITALL_ = 0x0001;
inline constexpr uint32_t MWMO_ALERTABLE_ = 0x0002;
inline constexpr uint32_t MWMO_INPUTAVAILABLE_ = 0x0004;
}  // namespace win32

struct Point {
  int32_t x = 0;
  int32_t y = 0;
};

// One message. `target` is the window-like id it is for, 0 for a thread message.
struct Message {
  uint64_t target = 0;
  uint32_t message = 0;
  uint64_t wParam = 0;
  int64_t lParam = 0;
  uint32_t time = 0;  // tickCount() when posted
  Point pt;           // pointer position when posted (no pointer source yet: 0, 0)
};

// Target filter values besides a single target id.
inline constexpr uint64_t kAnyTarget = 0;                 // every message of the thread
inline constexpr uint64_t kThreadMessagesOnly = ~0ull;    // only messages with target 0

// Which messages peek and get look at: target as above; first..last an inclusive message number
// range, 0..0 for all.
struct MessageFilter {
  uint64_t target = kAnyTarget;
  uint32_t first = 0;
  uint32_t last = 0;
};

inline constexpr size_t kPostedMessageLimit = 10000;

namespace detail {
// Messages sent from other threads wait in the window system's own inbox; the queue only holds a
// wake-up (this number, above every message number) so that get and peek run them first, as
// they do before looking at posted messages. The pump is installed by the window system.
inline constexpr uint32_t kSentMessageWake = 0x00010000u;
void setSentMessagePump(void (*pump)());
}  // namespace detail

// Creates the calling thread's queue if it has none.
void ensureMessageQueue();

// Posts to the queue of thread `threadId`. Posting to the calling thread creates its queue.
bool postMessage(uint32_t threadId, uint64_t target, uint32_t message, uint64_t wParam, int64_t lParam);
inline bool postThreadMessage(uint32_t threadId, uint32_t message, uint64_t wParam, int64_t lParam) {
  return postMessage(threadId, 0, message, wParam, lParam);
}
// Drops what thread `threadId` has queued for `target` with number `message`; runs nothing.
void dropMessages(uint32_t threadId, uint64_t target, uint32_t message);
// Asks the calling thread's message loop to end: its next get answers false with WM_QUIT_ and
// wParam = exitCode.
void postQuit(int32_t exitCode);

// The oldest matching message, removed when flags has PM_REMOVE_. False when none is queued.
bool peekMessage(Message& out, const MessageFilter& filter = {}, uint32_t flags = win32::PM_REMOVE_);
// Blocks until a matching message is queued and removes it. False when it is WM_QUIT_ (a quit
// from postQuit or a posted WM_QUIT_), true otherwise.
bool getMessage(Message& out, const MessageFilter& filter = {});

// Like waitAny (at most MAXIMUM_WAIT_OBJECTS_ - 1 handles, 0 allowed), and also answers
// WAIT_OBJECT_0_ + handles.size() when the calling thread's queue has input: a message posted
// since the thread last called peek or get, or with MWMO_INPUTAVAILABLE_ any queued message. Only
// posted messages exist, so wakeMask counts when it has QS_POSTMESSAGE_ or QS_ALLPOSTMESSAGE_.
// Signalled objects win over input. MWMO_ALERTABLE_ is accepted and has no effect (there are no
// asynchronous procedure calls); MWMO_WAITALL_ and unknown flags fail with
// ERROR_INVALID_PARAMETER_.
uint32_t waitAnyOrMessage(std::span<const Handle> handles, uint32_t timeoutMs,
                          uint32_t wakeMask = win32::QS_ALLINPUT_, uint32_t flags = 0);

}  // namespace pal
