// Persistent gateway context suffixes in the registry, under the network layer's product root.
#include <gtest/gtest.h>

#include <memory>

#include "net/core/DOdivInstallers.h"
#include "net/core/DOdivLibrary.h"
#include "runtime/registry/ZTClearEntry.h"
#include "session/rpc/RdlSuffixStore.h"
#include "testsupport/TvqSysRoot.h"

namespace {

namespace sr = comm::session::rpc;
using comm::dodiv::DOdivLibrary;

class RdlSuffixStoreTest : public ::testing::Test {
 protected:
  void TearDown() override {
    DOdivLibrary::removeContext(0);
    while (DOdivLibrary::startCount() > 0) DOdivLibrary::stop();
    while (DOdivLibrary::startCount() < 0) DOdivLibrary::start();
    while (DOdivLibrary::startCount() > 0) DOdivLibrary::stop();
  }
  void startNetworkLayer() {
    DOdivLibrary::start();
    ASSERT_EQ(DOdivLibrary::installInto(0, comm::dodiv::buildDefaultServiceSet()).getCode(), ZTError::eNoError);
  }
  tvqtest::SysRoot root_;
};

TEST_F(RdlSuffixStoreTest, WithoutTheNetworkLayersRootBothCallsAnswer2008) {
  sr::CRdlSuffixStore store;
  ZTString suffix(u"left");
  EXPECT_EQ(store.load(0, suffix).getCode(), ZTError::eNotFound);
  EXPECT_TRUE(suffix.empty());
  EXPECT_EQ(store.save(0, u".eu").getCode(), ZTError::eNotFound);
}

TEST_F(RdlSuffixStoreTest, ASuffixIsTheValueSuffixUnderRdlAndTheContextNumber) {
  startNetworkLayer();
  sr::CRdlSuffixStore store;
  ZTString suffix(u"left");
  ASSERT_EQ(store.load(5, suffix).getCode(), ZTError::eNoError) << "a missing value is an empty suffix";
  EXPECT_TRUE(suffix.empty());
  ASSERT_EQ(store.save(5, u".moved").getCode(), ZTError::eNoError);
  ZTClearEntry entry(u"Software/Orvane/TestProduct/RDL/5", 1, 0);
  ZTString stored;
  ASSERT_EQ(entry.readString(u"Suffix", stored, u"").getCode(), ZTError::eNoError);
  EXPECT_EQ(std::u16string(stored.c_str()), u".moved");

  // A persistent context made later (a restarted comm process) starts with the stored suffix.
  sr::CRdlContext context(5, true, std::weak_ptr<sr::CRdlLink>(), std::make_shared<sr::CRdlSuffixStore>());
  EXPECT_EQ(std::u16string(context.getSuffix().c_str()), u".moved");
  sr::CRdlContext transient(6, false, std::weak_ptr<sr::CRdlLink>(), std::make_shared<sr::CRdlSuffixStore>());
  ASSERT_EQ(transient.setSuffix(u".x").getCode(), ZTError::eNoError);
  EXPECT_EQ(store.load(6, suffix).getCode(), ZTError::eNoError);
  EXPECT_TRUE(suffix.empty()) << "a context that is not persistent stores nothing";
}

}  // namespace
