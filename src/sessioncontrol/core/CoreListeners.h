// The listener list every core manager notifies through: one asynchronous task per listener on
// the environment's executor, each with its own copy of the event, never under the manager's lock.
#pragma once

#include "processes/listeners/ListenersManagerBase.h"
#include "sessioncontrol/core/ICoreEventListener.h"

using CoreListeners = ListenersManagerBase<ICoreEventListener>;

inline void notifyCore(CoreListeners& listeners, const CCoreEvent& event) {
  listeners.notify(&ICoreEventListener::handleCoreEvent, event);
}
