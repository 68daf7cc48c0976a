// The fixture of the two-process binding tests: this process holds proxies, the child
// (IpcCoreChild) serves a services manager and the services it holds. Later modules' tests start
// their own serving children with startServingChild.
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

// Starts `program serve CLSID` (a child that serves a services manager as the class object CLSID
// until its stdin ends) and binds `services` to what it serves.
inline void startServingChild(const char* program, tvqtest::Child& child, std::shared_ptr<IServicesManager>& services) {
  ipctest::ensureRegistries();
  ASSERT_FALSE(pal::hrFailed(pal::coInitializeEx(true)));
  ASSERT_EQ(pal::startObjectCalls(), pal::hr::S_OK_);
  pal::GUID clsid{};
  ASSERT_EQ(pal::createGuid(clsid), 0u);
  child = tvqtest::spawnProgram(program, {"serve", narrow(pal::stringFromClsid(clsid).c_str())}, {}, true);
  ASSERT_GT(child.pid, 0);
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
  services = std::dynamic_pointer_cast<IServicesManager>(made);
  ASSERT_TRUE(services);
}

// Closes the child's stdin and waits for it to end: 0 when it ended well.
inline int endServingChild(tvqtest::Child& child) {
  if (child.stdinWrite >= 0) std::fclose(fdopen(child.stdinWrite, "w"));
  child.stdinWrite = -1;
  const int code = child.pid > 0 ? tvqtest::reapChild(child.pid) : 0;
  child.pid = -1;
  return code;
}

#ifdef TVQ_IPC_CORE_CHILD
class TwoProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { startServingChild(TVQ_IPC_CORE_CHILD, child_, services_); }
  void TearDown() override {
    services_.reset();
    endChild();
    pal::stopObjectCalls();
    pal::coUninitialize();
  }

  int endChild() { return endServingChild(child_); }

  template <class I>
  std::shared_ptr<I> service(const pal::GUID& id) {
    std::shared_ptr<IRemotable> found;
    const ZTResult r = services_->queryService(id, found);
    EXPECT_FALSE(r.isError()) << narrow(r.getMessage());
    return std::dynamic_pointer_cast<I>(found);
  }

  tvqtest::SysRoot root_;
  tvqtest::Child child_;
  std::shared_ptr<IServicesManager> services_;
};
#endif

}  // namespace ipctest
