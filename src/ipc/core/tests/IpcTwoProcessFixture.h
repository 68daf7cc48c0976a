// The fixture of the two-process binding tests: this process holds proxies, the child
// (IpcCoreChild, or another module's child that serves the same way, IpcChildServe.h) serves a
// services manager and the services it holds.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "ipc/core/ServicesManagerIpc.h"
#include "ipc/core/tests/IpcTestSupport.h"
#include "pal/base/PalGuid.h"
#include "pal/objcall/PalComApartment.h"
#include "pal/objcall/PalObjectCall.h"
#include "testsupport/TvqChild.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqSysRoot.h"

namespace ipctest {

inline std::string narrow(const char16_t* text) {
  const std::u16string t = text ? text : u"";
  return std::string(t.begin(), t.end());
}

class TwoProcessTest : public ::testing::Test {
 protected:
  // The program started as "<program> serve CLSID".
  virtual const char* childProgram() const {
#ifdef TVQ_IPC_CORE_CHILD
    return TVQ_IPC_CORE_CHILD;
#else
    return nullptr;
#endif
  }

  void SetUp() override {
    ASSERT_NE(childProgram(), nullptr);
    ipctest::ensureRegistries();
    ASSERT_FALSE(pal::hrFailed(pal::coInitializeEx(true)));
    ASSERT_EQ(pal::startObjectCalls(), pal::hr::S_OK_);
    pal::GUID clsid{};
    ASSERT_EQ(pal::createGuid(clsid), 0u);
    clsidText_ = narrow(pal::stringFromClsid(clsid).c_str());
    child_ = tvqtest::spawnProgram(childProgram(), {"serve", clsidText_}, {}, true);
    ASSERT_GT(child_.pid, 0);
    void* object = nullptr;
    pal::HRESULT h = pal::hr::S_OK_;
    ASSERT_TRUE(tvqtest::eventually([&] {
      h = pal::coGetClassObject(clsid, IServicesManagerIpcAdapter::kIid, &object);
      return h != pal::hr::REGDB_E_CLASSNOTREG_;
    }));
    ASSERT_EQ(h, pal::hr::S_OK_);
    std::shared_ptr<IRemotable> made;
    const ZTResult r = RpcFactory::createClientObject(ServicesManagerIpc::kInterfaceId, made,
                                                      static_cast<pal::IUnknown*>(object));
    static_cast<pal::IUnknown*>(object)->Release();
    ASSERT_FALSE(r.isError()) << narrow(r.getMessage());
    services_ = std::dynamic_pointer_cast<IServicesManager>(made);
    ASSERT_TRUE(services_);
  }
  void TearDown() override {
    services_.reset();
    endChild();
    pal::stopObjectCalls();
    pal::coUninitialize();
  }

  // Closes the child's stdin and waits for it to end: 0 when it ended well.
  int endChild() {
    if (child_.stdinWrite >= 0) std::fclose(fdopen(child_.stdinWrite, "w"));
    child_.stdinWrite = -1;
    const int code = child_.pid > 0 ? tvqtest::reapChild(child_.pid) : 0;
    child_.pid = -1;
    return code;
  }

  template <class I>
  std::shared_ptr<I> service(const pal::GUID& id) {
    std::shared_ptr<IRemotable> found;
    const ZTResult r = services_->queryService(id, found);
    EXPECT_FALSE(r.isError()) << narrow(r.getMessage());
    return std::dynamic_pointer_cast<I>(found);
  }

  tvqtest::SysRoot root_;
  std::string clsidText_;  // the class id the child serves its services manager as
  tvqtest::Child child_;
  std::shared_ptr<IServicesManager> services_;
};

}  // namespace ipctest
