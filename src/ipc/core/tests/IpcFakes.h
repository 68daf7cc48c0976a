// Small implementations of the services that the bindings carry, for tests in this process and in
// the child: they record what reached them and answer what the test asks for.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "ipc/core/LoggingIpc.h"
#include "ipc/core/RpcFactory.h"
#include "ipc/core/ServicesManagerIpc.h"
#include "runtime/core/ZTLog.h"

namespace ipctest {

// Keeps one service per id.
class FakeServicesManager : public IServicesManager {
 public:
  bool isProxy() override { return false; }
  ZTResult isAlive() override { return ZTStatus::eYes; }
  ZTResult addService(const pal::GUID& id, const std::shared_ptr<IRemotable>& service) override {
    std::lock_guard<std::mutex> lock(mutex_);
    services_[id] = service;
    ++added;
    return ZTError::eNoError;
  }
  ZTResult queryService(const pal::GUID& id, std::shared_ptr<IRemotable>& service) override {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto at = services_.find(id);
    service = at == services_.end() ? nullptr : at->second;
    return ZTError::eNoError;
  }
  std::shared_ptr<IRemotable> held(const pal::GUID& id) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto at = services_.find(id);
    return at == services_.end() ? nullptr : at->second;
  }
  int added = 0;

 private:
  std::mutex mutex_;
  std::map<pal::GUID, std::shared_ptr<IRemotable>, RpcGuidLess> services_;
};

// log answers 2000 with "<thread context seen>|<level>|<the four texts>|<index>"; setLogFileName
// answers 2005 with the name in its message; flush answers 2000 with the text it was told.
class FakeLogging : public CRemotableObject<ILogging> {
 public:
  ZTResult log(int32_t level, const ZTString& timeStamp, const ZTString& processLogName,
               const ZTString& threadContext, const ZTString& text, int32_t processIndex) override {
    ZTString seen;
    ztGetThreadLogContext(seen);
    ZTString answer;
    answer.format(u"%s|%d|%s|%s|%s|%s|%d", seen.c_str(), level, timeStamp.c_str(), processLogName.c_str(),
                  threadContext.c_str(), text.c_str(), processIndex);
    ++logged;
    return ZTResult(ZTError::eNoError, u"%s", answer.c_str());
  }
  ZTResult setLogFileName(const ZTString& fileName) override {
    return ZTResult(ZTError::eBadParameter, u"refused %s", fileName.c_str());
  }
  ZTResult flush() override { return ZTResult(ZTError::eNoError, u"%s", flushAnswer.c_str()); }

  int logged = 0;
  ZTString flushAnswer = u"flushed";
};

// Each operation answers 2000 with its arguments as text.
class FakeRdlLogging : public IRdlLogging {
 public:
  bool isProxy() override { return false; }
  ZTResult isAlive() override { return ZTStatus::eYes; }
  ZTResult setRemoteLoggingMode(int32_t mode) override { return ZTResult(ZTError::eNoError, u"%d", mode); }
  ZTResult setUserData(const ZTString& machineId, const ZTString& userData) override {
    return ZTResult(ZTError::eNoError, u"%s/%s", machineId.c_str(), userData.c_str());
  }
  ZTResult sessionStart(int32_t value) override { return ZTResult(ZTError::eNoError, u"%d", value); }
  ZTResult setParticipantId(uint32_t participantId, int32_t value) override {
    return ZTResult(ZTError::eNoError, u"%u/%d", participantId, value);
  }
  ZTResult setSessionId(int64_t sessionId, int32_t value) override {
    return ZTResult(ZTError::eNoError, u"%I64d/%d", sessionId, value);
  }
  ZTResult resetSessionInfo(int32_t value) override { return ZTResult(ZTError::eNoError, u"%d", value); }
  ZTResult logStatDb(const ZTContainer& record, int32_t value) override {
    ZTString text;
    record.toXML(text);
    return ZTResult(ZTError::eNoError, u"%s/%d", text.c_str(), value);
  }
};

}  // namespace ipctest
