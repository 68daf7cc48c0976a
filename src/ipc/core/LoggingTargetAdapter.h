// Where the logging of the processes layer meets the inter-process bindings.
//
// The comm process serves its logging service to the other processes as ILogging
// (CLoggingTargetService); every other process hands its proxy of that service to
// CLoggingForward::install as a logging target (CLoggingProxyTarget). Statistics rows find the
// gateway logging service through a services manager (statDbLookupFrom), installed with
// setStatDbLookup once the process's services manager exists:
//
//   auto service = std::make_shared<CLoggingService>(remoteLogger);            // comm process
//   CLoggingForward::install(service);
//   manager->addService(LoggingIpc::kInterfaceId, std::make_shared<CLoggingTargetService>(service));
//
//   CLoggingForward::install(std::make_shared<CLoggingProxyTarget>(loggingProxy));  // others
//   setStatDbLookup(statDbLookupFrom(servicesManager));
#pragma once

#include <memory>

#include "ipc/core/LoggingIpc.h"
#include "ipc/core/ServicesManagerIpc.h"
#include "processes/logging/ILoggingTarget.h"
#include "processes/logging/LogStatDb.h"

// A logging target as the remotable service of the comm process.
class CLoggingTargetService final : public CRemotableObject<ILogging> {
 public:
  explicit CLoggingTargetService(std::shared_ptr<ILoggingTarget> target);
  ZTResult log(int32_t level, const ZTString& timeStamp, const ZTString& processLogName, const ZTString& threadContext,
               const ZTString& text, int32_t processIndex) override;
  ZTResult setLogFileName(const ZTString& fileName) override;
  ZTResult flush() override;

 private:
  std::shared_ptr<ILoggingTarget> target_;
};

// The logging service (mostly a proxy of the comm process's) as the target of a forwarder.
class CLoggingProxyTarget final : public ILoggingTarget {
 public:
  explicit CLoggingProxyTarget(std::shared_ptr<ILogging> logging);
  ZTResult log(int32_t level, const ZTString& timeStamp, const ZTString& processLogName, const ZTString& threadContext,
               const ZTString& text, int32_t processIndex) override;
  ZTResult setLogFileName(const ZTString& fileName) override;
  ZTResult flush() override;

 private:
  std::shared_ptr<ILogging> logging_;
};

// The gateway logging service's statistics operation.
class CRdlStatDbSink final : public IStatDbSink {
 public:
  explicit CRdlStatDbSink(std::shared_ptr<IRdlLogging> logging);
  ZTResult logStatDb(const ZTContainer& row, int32_t value) override;

 private:
  std::shared_ptr<IRdlLogging> logging_;
};

// The logging service that a services manager (mostly a proxy of the comm process's) holds; 2002
// when it holds none, 2026 when the object is of another interface.
ZTResult loggingServiceFrom(IServicesManager& manager, std::shared_ptr<ILogging>& logging);

// Asks the manager for the service kept under the gateway logging's id on every row; no object
// under it gives an empty sink (logStatDb answers 2002), one of another interface 2026.
StatDbLookup statDbLookupFrom(std::shared_ptr<IServicesManager> manager);
