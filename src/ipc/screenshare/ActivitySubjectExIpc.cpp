// The activity-subject binding compiled once: its adapter, marshalling and proxy call.
#include "ipc/screenshare/ActivitySubjectExIpc.h"

TVQ_IPC_BINDING_INSTANTIATE(ActivitySubjectExIpc);
TVQ_IPC_FACTORIES_INSTANTIATE(ActivitySubjectExIpc, CActivitySubjectExIpcProxy);

ZTResult CActivitySubjectExIpcProxy::getTimeSinceActivity(int32_t& seconds) { return call<0>(seconds); }
