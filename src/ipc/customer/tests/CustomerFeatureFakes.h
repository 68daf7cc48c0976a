// The feature plug-ins' fakes for the binding tests: a clipboard that keeps what it was given and
// passes it to its listener when cleared, and a monitoring plug-in that answers collectData at
// once and reports the collection's end from a thread of its own.
#pragma once

#include <memory>
#include <mutex>
#include <thread>

#include "ipc/customer/ClipboardIpc.h"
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

}  // namespace custtest
