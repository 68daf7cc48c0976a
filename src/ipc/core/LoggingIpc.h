// The logging services across processes. ILogging is the comm process's log: plug-in processes
// forward each log line to it, so that one log holds the whole system (an identified interface:
// its proxy learns the service's ids and reports a dead comm process). IRdlLogging takes the
// settings and session facts of the gateway logging and statistics records (a plain interface).
#pragma once

#include <cstdint>

#include "ipc/core/IpcBinding.h"

class ILogging : public IIdentifiedRemotable {
 public:
  // The parts of one log line as the forwarding process made them; the service appends "_%02u"
  // with the process index to the process log name when the index is above 0.
  virtual ZTResult log(int32_t level, const ZTString& timeStamp, const ZTString& processLogName,
                       const ZTString& threadContext, const ZTString& text, int32_t processIndex) = 0;
  virtual ZTResult setLogFileName(const ZTString& fileName) = 0;
  virtual ZTResult flush() = 0;
};

class IRdlLogging : public IRemotable {
 public:
  virtual ZTResult setRemoteLoggingMode(int32_t mode) = 0;
  virtual ZTResult setUserData(const ZTString& machineId, const ZTString& userData) = 0;
  virtual ZTResult sessionStart(int32_t value) = 0;
  virtual ZTResult setParticipantId(uint32_t participantId, int32_t value) = 0;
  virtual ZTResult setSessionId(int64_t sessionId, int32_t value) = 0;
  virtual ZTResult resetSessionInfo(int32_t value) = 0;
  virtual ZTResult logStatDb(const ZTContainer& record, int32_t value) = 0;
};

struct LoggingIpc {
  using Interface = ILogging;
  static constexpr const char16_t* kName = u"ILogging";
  static constexpr const char* kComName = "ILoggingIpcAdapter";
  // {3C7E0A20-5B2D-4E61-9A0F-1D2C3B4A5E01}
  static constexpr pal::GUID kComIid = {0x3C7E0A20, 0x5B2D, 0x4E61, {0x9A, 0x0F, 0x1D, 0x2C, 0x3B, 0x4A, 0x5E, 0x01}};
  // {670C44C7-AD68-613E-9A0E-FD6513B500A1}
  static constexpr pal::GUID kInterfaceId = {0x670C44C7, 0xAD68, 0x613E, {0x9A, 0x0E, 0xFD, 0x65, 0x13, 0xB5, 0x00, 0xA1}};
  static constexpr bool kIdentified = true;
  static constexpr auto kOps = std::make_tuple(ipcOp<&ILogging::log>(u"log"),
                                               ipcOp<&ILogging::setLogFileName>(u"setLogFileName"),
                                               ipcOp<&ILogging::flush>(u"flush"));
};
TVQ_IPC_BINDING_EXTERN(LoggingIpc);

struct RdlLoggingIpc {
  using Interface = IRdlLogging;
  static constexpr const char16_t* kName = u"IRdlLogging";
  static constexpr const char* kComName = "IRdlLoggingIpcAdapter";
  // {3C7E0A30-5B2D-4E61-9A0F-1D2C3B4A5E01}
  static constexpr pal::GUID kComIid = {0x3C7E0A30, 0x5B2D, 0x4E61, {0x9A, 0x0F, 0x1D, 0x2C, 0x3B, 0x4A, 0x5E, 0x01}};
  // {E383B7F7-B5FD-A207-F75B-B5453D8BE0B6}
  static constexpr pal::GUID kInterfaceId = {0xE383B7F7, 0xB5FD, 0xA207, {0xF7, 0x5B, 0xB5, 0x45, 0x3D, 0x8B, 0xE0, 0xB6}};
  static constexpr bool kIdentified = false;
  static constexpr auto kOps = std::make_tuple(
      ipcOp<&IRdlLogging::setRemoteLoggingMode>(u"setRemoteLoggingMode"),
      ipcOp<&IRdlLogging::setUserData>(u"setUserData"), ipcOp<&IRdlLogging::sessionStart>(u"sessionStart"),
      ipcOp<&IRdlLogging::setParticipantId>(u"setParticipantId"),
      ipcOp<&IRdlLogging::setSessionId>(u"setSessionId"),
      ipcOp<&IRdlLogging::resetSessionInfo>(u"resetSessionInfo"), ipcOp<&IRdlLogging::logStatDb>(u"logStatDb"));
};
TVQ_IPC_BINDING_EXTERN(RdlLoggingIpc);

using ILoggingIpcAdapter = IpcComInterface<LoggingIpc>;
using CLoggingIpcAdapter = CIpcAdapter<LoggingIpc>;
using IRdlLoggingIpcAdapter = IpcComInterface<RdlLoggingIpc>;
using CRdlLoggingIpcAdapter = CIpcAdapter<RdlLoggingIpc>;

class CLoggingIpcProxy final : public CIpcProxy<LoggingIpc> {
 public:
  ZTResult log(int32_t level, const ZTString& timeStamp, const ZTString& processLogName,
               const ZTString& threadContext, const ZTString& text, int32_t processIndex) override;
  ZTResult setLogFileName(const ZTString& fileName) override;
  ZTResult flush() override;
};

class CRdlLoggingIpcProxy final : public CIpcProxy<RdlLoggingIpc> {
 public:
  ZTResult setRemoteLoggingMode(int32_t mode) override;
  ZTResult setUserData(const ZTString& machineId, const ZTString& userData) override;
  ZTResult sessionStart(int32_t value) override;
  ZTResult setParticipantId(uint32_t participantId, int32_t value) override;
  ZTResult setSessionId(int64_t sessionId, int32_t value) override;
  ZTResult resetSessionInfo(int32_t value) override;
  ZTResult logStatDb(const ZTContainer& record, int32_t value) override;
};

template <>
struct IpcBindingOf<ILogging> {
  using Desc = LoggingIpc;
  using Proxy = CLoggingIpcProxy;
};

TVQ_IPC_FACTORIES_EXTERN(LoggingIpc, CLoggingIpcProxy);
TVQ_IPC_FACTORIES_EXTERN(RdlLoggingIpc, CRdlLoggingIpcProxy);
inline const bool gLoggingIpcMarshaler = ipcMarshalerFlag<LoggingIpc>();
inline const bool gRdlLoggingIpcMarshaler = ipcMarshalerFlag<RdlLoggingIpc>();
inline const RpcFactoryRegistration gLoggingIpcFactories = ipcRegisterFactories<LoggingIpc, CLoggingIpcProxy>(u"Logging");
inline const RpcFactoryRegistration gRdlLoggingIpcFactories =
    ipcRegisterFactories<RdlLoggingIpc, CRdlLoggingIpcProxy>(u"RdlLogging");
