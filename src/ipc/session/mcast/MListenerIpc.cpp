// The MListener binding compiled once: its adapters, marshalling and proxy calls (TVQ_IPC_BINDING_EXTERN).
#include "ipc/session/mcast/MListenerIpc.h"

TVQ_IPC_BINDING_INSTANTIATE(MListenerIpc);
