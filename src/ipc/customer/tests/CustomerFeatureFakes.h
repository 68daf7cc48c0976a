// The feature plug-ins' fakes for the binding tests: a clipboard that keeps what it was given and
// passes it to its listener when cleared, a monitoring plug-in that answers collectData at
// once and reports the collection's end from a thread of its own, file-transfer and diagnostics
// plug-ins that answer with what reached them and raise the listener event a call names.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "ipc/customer/ClipboardIpc.h"
#include "ipc/customer/DiagnosticsIpc.h"
#include "ipc/customer/FileTransferIpc.h"
#include "ipc/customer/MonitoringIpc.h"

namespace custtest {

class FakeClipboard final : public CRemotableObject<IClipboard> {
 public:
  ZTResult initialize(bool flag) override { return ZTResult(ZTError::eNoError, u"%s", flag ? u"on" : u"off"); }
  ZTResult setClipboardData(const ZTContainer& data) override {
    std::lock_guard<std::mutex> lock(mutex_);
    data_ = data;
    return ZTError::eNoError;
  }
  // Hands the kept data to the listener, answering the listener's result.
  ZTResult clearClipboard() override {
    std::shared_ptr<IClipboardListener> l;
    ZTContainer data;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      l = listener_;
      data = data_;
    }
    return l ? l->newClipboardDataAvailableEvent(data) : ZTResult(ZTError::eNotFound);
  }
  ZTResult registerListener(const std::shared_ptr<IClipboardListener>& l) override {
    if (!l) return ZTError::ePreconditionFailed;
    std::lock_guard<std::mutex> lock(mutex_);
    listener_ = l;
    return ZTError::eNoError;
  }
  ZTResult unregisterListener(const std::shared_ptr<IClipboardListener>&) override {
    std::lock_guard<std::mutex> lock(mutex_);
    listener_.reset();
    return ZTError::eNoError;
  }

 private:
  std::mutex mutex_;
  ZTContainer data_;
  std::shared_ptr<IClipboardListener> listener_;
};

class FakeMonitoring final : public CRemotableObject<IMonitoring> {
 public:
  ~FakeMonitoring() override {
    if (worker_.joinable()) worker_.join();
  }
  // The parameters come back in the completion event; "fail" set makes it the failure event.
  ZTResult collectData(const ZTContainer& params) override {
    std::shared_ptr<IMonitoringListener> l;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      l = listener_;
    }
    if (!l) return ZTError::eNotFound;
    if (worker_.joinable()) worker_.join();
    worker_ = std::thread([l, params] {
      bool fail = false;
      params.getBool(u"fail", fail);
      fail ? l->dataCollectionFailedEvent(params) : l->dataCollectionCompleteEvent(params);
    });
    return ZTError::eNoError;
  }
  ZTResult registerListener(const std::shared_ptr<IMonitoringListener>& l) override {
    if (!l) return ZTError::ePreconditionFailed;
    std::lock_guard<std::mutex> lock(mutex_);
    listener_ = l;
    return ZTError::eNoError;
  }
  ZTResult unregisterListener(const std::shared_ptr<IMonitoringListener>&) override {
    std::lock_guard<std::mutex> lock(mutex_);
    listener_.reset();
    return ZTError::eNoError;
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<IMonitoringListener> listener_;
  std::thread worker_;
};

// The one listener of a fake plug-in; a second registration is refused like the plug-ins do.
template <class L>
class FakeListenerSlot {
 public:
  ZTResult add(const std::shared_ptr<L>& l) {
    if (!l) return ZTError::ePreconditionFailed;
    std::lock_guard<std::mutex> lock(mutex_);
    if (listener_ == l) return ZTError::eExists;
    listener_ = l;
    return ZTError::eNoError;
  }
  ZTResult remove(const std::shared_ptr<L>&) {
    std::lock_guard<std::mutex> lock(mutex_);
    listener_.reset();
    return ZTError::eNoError;
  }
  std::shared_ptr<L> get() {
    std::lock_guard<std::mutex> lock(mutex_);
    return listener_;
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<L> listener_;
};

// A session handed over is joined through its proxy: the answer names the participant it got.
inline ZTResult fakeTakeSession(const std::shared_ptr<comm::mcapi::IMSession>& session) {
  if (!session) return ZTResult(ZTError::eNoError, u"no session");
  int32_t participantId = 0;
  const ZTResult r = session->join(participantId);
  if (r.isError()) return r;
  return ZTResult(ZTError::eNoError, u"%s %d", session->isProxy() ? u"proxy" : u"local", participantId);
}

class FakeFileTransferControl final : public CRemotableObject<IFileTransferControl> {
 public:
  ZTResult initialize(const std::shared_ptr<comm::mcapi::IMSession>& session) override {
    return fakeTakeSession(session);
  }
  ZTResult connectTo(int32_t participantId) override {
    return ZTResult(ZTError::eNoError, u"connect %d", participantId);
  }
  // A participant never connected is an error of the plug-in's own.
  ZTResult participantLeft(int32_t participantId) override {
    if (participantId < 0) return ZTResult(ZTError::eNotFound, u"no participant %d", participantId);
    return ZTResult(ZTError::eNoError, u"left %d", participantId);
  }
};

class FakeFileTransfer final : public CRemotableObject<IFileTransfer> {
 public:
  // The cookie is 100 plus the number of files; the answer lists them.
  ZTResult sendFiles(const std::list<ZTString>& files, int32_t participantId, int32_t& sendCookie) override {
    sendCookie = 100 + static_cast<int32_t>(files.size());
    ZTString all;
    for (const ZTString& f : files) all += f + u"|";
    return ZTResult(ZTError::eNoError, u"%d:%s", participantId, all.c_str());
  }
  ZTResult setTargetDirectory(const ZTString& directory, int32_t participantId, int32_t sendCookie) override {
    return ZTResult(ZTError::eNoError, u"%s %d %d", directory.c_str(), participantId, sendCookie);
  }
  // Raises listener event number `overwrite` (0 to 7) with the cookie and answers its result.
  ZTResult setOverWrite(int32_t participantId, int32_t overwrite, int32_t sendCookie) override {
    const auto l = listener_.get();
    if (!l) return ZTError::eNotFound;
    ZTContainer info;
    info.setInt32(u"ParticipantId", participantId);
    info.setInt32(u"SendCookie", sendCookie);
    switch (overwrite) {
      case 0: return l->fileTransferSetDirectoryEvent(info);
      case 1: return l->fileTransferAbortedEvent(info);
      case 2: return l->fileTransferErrorEvent(info);
      case 3: return l->fileTransferCanceledEvent(info);
      case 4: return l->fileTransferDoneEvent(info);
      case 5: return l->fileTransferStatusEvent(info);
      case 6: return l->fileTransferPrepareEvent(info);
      case 7: return l->fileTransferExistsEvent(info);
      default: return ZTError::eBadParameter;
    }
  }
  ZTResult abortTransfer(bool flag) override { return ZTResult(ZTError::eNoError, u"%s", flag ? u"abort" : u"keep"); }
  ZTResult cancelSend(int32_t participantId, int32_t sendCookie) override {
    return ZTResult(ZTError::eNoError, u"send %d %d", participantId, sendCookie);
  }
  ZTResult cancelReceive(int32_t participantId, int32_t sendCookie) override {
    return ZTResult(ZTError::eNoError, u"receive %d %d", participantId, sendCookie);
  }
  ZTResult registerListener(const std::shared_ptr<IFileTransferListener>& l) override { return listener_.add(l); }
  ZTResult unregisterListener(const std::shared_ptr<IFileTransferListener>& l) override { return listener_.remove(l); }

 private:
  FakeListenerSlot<IFileTransferListener> listener_;
};

class FakeDiagnosticsControl final : public CRemotableObject<IDiagnosticsControl> {
 public:
  ZTResult initialize(const std::shared_ptr<comm::mcapi::IMSession>& session) override {
    return fakeTakeSession(session);
  }
  ZTResult connect(int32_t participantId, int64_t sessionId, int32_t channelRole) override {
    return ZTResult(ZTError::eNoError, u"%d %I64d %s", participantId, sessionId, channelRole == 1 ? u"server" : u"client");
  }
  ZTResult refreshCustomerId(int32_t participantId) override {
    return ZTResult(ZTError::eNoError, u"refresh %d", participantId);
  }
};

// Raises listener event number `n` (0 to 9) with `value`, answering the listener's result.
inline ZTResult fakeRaiseDiagnosticsEvent(IDiagnosticsListener& l, int32_t n, int32_t value) {
  ZTContainer c;
  c.setInt32(u"Value", value);
  switch (n) {
    case 0: return l.diagnosticsStartedEvent();
    case 1: return l.diagnosticsStoppedEvent();
    case 2: return l.diagnosticsReceivedCommandsEvent(value);
    case 3: return l.diagnosticsRequestedEvent(c);
    case 4: return l.diagnosticsShowEvent(c);
    case 5: return l.diagnosticsPostedEvent(c);
    case 6: return l.diagnosticsRemovedEvent(c);
    case 7: return l.diagnosticsAvailableEvent(c);
    case 8: return l.diagnosticsFailedEvent(value);
    case 9: return l.diagnosticsTooBigEvent(c);
    default: return ZTError::eBadParameter;
  }
}

class FakeDiagnosticsServer final : public CRemotableObject<IDiagnosticsServer> {
 public:
  // "raise N" raises listener event N with the time stamp's low half; any other action is echoed
  // with the full time stamp.
  ZTResult processExpertRequest(int64_t requestTimeStamp, const ZTString& action) override {
    const std::u16string text(action.c_str());
    if (text.rfind(u"raise ", 0) == 0) {
      const auto l = listener_.get();
      if (!l) return ZTError::eNotFound;
      return fakeRaiseDiagnosticsEvent(*l, std::stoi(std::string(text.begin() + 6, text.end())),
                                       static_cast<int32_t>(requestTimeStamp));
    }
    return ZTResult(ZTError::eNoError, u"%I64d %s", requestTimeStamp, action.c_str());
  }
  ZTResult registerListener(const std::shared_ptr<IDiagnosticsListener>& l) override { return listener_.add(l); }
  ZTResult unregisterListener(const std::shared_ptr<IDiagnosticsListener>& l) override { return listener_.remove(l); }

 private:
  FakeListenerSlot<IDiagnosticsListener> listener_;
};

// The requesting side: collecting hands the commands to the listener as a request.
class FakeDiagnosticsClient final : public CRemotableObject<IDiagnosticsClient> {
 public:
  ZTResult collectDiagnostics(const ZTContainer& commands) override {
    const auto l = listener_.get();
    return l ? l->diagnosticsRequestedEvent(commands) : ZTResult(ZTError::eNotFound);
  }
  ZTResult registerListener(const std::shared_ptr<IDiagnosticsListener>& l) override { return listener_.add(l); }
  ZTResult unregisterListener(const std::shared_ptr<IDiagnosticsListener>& l) override { return listener_.remove(l); }

 private:
  FakeListenerSlot<IDiagnosticsListener> listener_;
};

}  // namespace custtest
