// The service's side of the service listener: its start-here object as the listeners' connection
// point, another class object, and a class object registered in this process for a test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pal/base/PalGuid.h"
#include "pal/objcall/PalComApartment.h"
#include "pal/objcall/PalObjectCall.h"
#include "processes/service/ServiceIpcInterfaces.h"
#include "runtime/core/ZTNarrowString.h"
#include "runtime/core/ZTString.h"

namespace launchertest {

// The service's start-here object as its connection point: it hands out cookie 7.
class FakeConnectionPoint final : public IServiceConnectionPointIpcAdapter {
 public:
  pal::HRESULT QueryInterface(const pal::GUID& iid, void** object) override {
    if (iid != pal::IID_IUnknown_ && iid != kIid) {
      *object = nullptr;
      return pal::hr::E_NOINTERFACE_;
    }
    *object = static_cast<IServiceConnectionPointIpcAdapter*>(this);
    return pal::hr::S_OK_;
  }
  uint32_t AddRef() override { return 2; }
  uint32_t Release() override { return 1; }
  pal::HRESULT registerListener(pal::IUnknown* l, int32_t* cookie) override {
    listener = l;
    *cookie = 7;
    return refuse ? pal::hr::E_ACCESSDENIED_ : pal::hr::S_OK_;
  }
  pal::HRESULT unregisterListener(int32_t cookie) override {
    unregistered.push_back(cookie);
    return pal::hr::S_OK_;
  }
  pal::HRESULT rebootReconnectEvent(pal::BSTR meetingId) override {
    return note("reboot reconnect " + std::string(ZTUTF8String(ZTString(meetingId ? meetingId : u"")).data()));
  }
  pal::HRESULT setUninstallMode(int32_t v) override { return note("uninstall mode " + std::to_string(v)); }
  pal::HRESULT setUninstallRequested(int32_t v) override { return note("uninstall requested " + std::to_string(v)); }
  pal::HRESULT captureInitialUser() override { return note("capture initial user"); }
  pal::HRESULT setUnattendedSupport(int32_t v) override { return note("unattended support " + std::to_string(v)); }
  pal::HRESULT isAutoLogoffDueAtSessionEnd(int32_t*) override { return pal::hr::S_OK_; }
  pal::HRESULT getServiceProcessId(int32_t*) override { return pal::hr::S_OK_; }

  pal::IUnknown* listener = nullptr;
  std::vector<int32_t> unregistered;
  bool refuse = false;
  // The launcher's notices, in order.
  std::vector<std::string> notices;

 private:
  pal::HRESULT note(const std::string& line) {
    notices.push_back(line);
    return pal::hr::S_OK_;
  }
};

// A class object that is no start-here object.
class NotAService final : public pal::IUnknown {
 public:
  pal::HRESULT QueryInterface(const pal::GUID& iid, void** object) override {
    *object = iid == pal::IID_IUnknown_ ? static_cast<pal::IUnknown*>(this) : nullptr;
    return *object ? pal::hr::S_OK_ : pal::hr::E_NOINTERFACE_;
  }
  uint32_t AddRef() override { return 2; }
  uint32_t Release() override { return 1; }
};

// A class object of this process under a fresh class id, revoked at the end.
class RegisteredClass {
 public:
  explicit RegisteredClass(pal::IUnknown* object) {
    pal::coInitializeEx(true);
    pal::startObjectCalls();
    pal::GUID id{};
    EXPECT_EQ(pal::createGuid(id), 0u);
    text_ = ZTString(pal::stringFromClsid(id).c_str());
    EXPECT_EQ(pal::coRegisterClassObject(id, object, &cookie_), pal::hr::S_OK_);
  }
  ~RegisteredClass() { pal::coRevokeClassObject(cookie_); }
  const ZTString& startId() const { return text_; }

 private:
  ZTString text_;
  uint32_t cookie_ = 0;
};

}  // namespace launchertest
