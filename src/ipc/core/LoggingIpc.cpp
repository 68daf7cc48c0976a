// The Logging binding compiled once: its adapters, marshalling and proxy calls (TVQ_IPC_BINDING_EXTERN).
#include "ipc/core/LoggingIpc.h"

TVQ_IPC_BINDING_INSTANTIATE(LoggingIpc);
TVQ_IPC_BINDING_INSTANTIATE(RdlLoggingIpc);
TVQ_IPC_FACTORIES_INSTANTIATE(LoggingIpc, CLoggingIpcProxy);
TVQ_IPC_FACTORIES_INSTANTIATE(RdlLoggingIpc, CRdlLoggingIpcProxy);

ZTResult CLoggingIpcProxy::log(int32_t level, const ZTString& timeStamp, const ZTString& processLogName,
                               const ZTString& threadContext, const ZTString& text, int32_t processIndex) {
  return call<0>(level, timeStamp, processLogName, threadContext, text, processIndex);
}

ZTResult CLoggingIpcProxy::setLogFileName(const ZTString& fileName) { return call<1>(fileName); }

ZTResult CLoggingIpcProxy::flush() { return call<2>(); }

ZTResult CRdlLoggingIpcProxy::setRemoteLoggingMode(int32_t mode) { return call<0>(mode); }

ZTResult CRdlLoggingIpcProxy::setUserData(const ZTString& machineId, const ZTString& userData) {
  return call<1>(machineId, userData);
}

ZTResult CRdlLoggingIpcProxy::sessionStart(int32_t value) { return call<2>(value); }

ZTResult CRdlLoggingIpcProxy::setParticipantId(uint32_t participantId, int32_t value) {
  return call<3>(participantId, value);
}

ZTResult CRdlLoggingIpcProxy::setSessionId(int64_t sessionId, int32_t value) { return call<4>(sessionId, value); }

ZTResult CRdlLoggingIpcProxy::resetSessionInfo(int32_t value) { return call<5>(value); }

ZTResult CRdlLoggingIpcProxy::logStatDb(const ZTContainer& record, int32_t value) { return call<6>(record, value); }
