#include "runtime/platform/ZTResourceLibrary.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "pal/files/PalLocations.h"
#include "runtime/tests/TestSupport.h"

namespace {

using zttest::narrow;

class ZTResourceLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZTResourceLibrary::unloadForTesting();
    ASSERT_TRUE(pal::createUniqueFolder("/tmp/tvq-resources-", dir_));
  }
  void TearDown() override {
    ZTResourceLibrary::unloadForTesting();
    std::filesystem::remove_all(dir_);
  }
  std::u16string file(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + "/" + name) << text;
    const std::string path = dir_ + "/" + name;
    return std::u16string(path.begin(), path.end());
  }
  std::string dir_;
};

TEST_F(ZTResourceLibraryTest, WithoutALibraryTheExecutableAnswers) {
  EXPECT_EQ(ZTResourceLibrary::getModuleHandle(), pal::ResourceModule::processModule());
  EXPECT_EQ(ZTResourceLibrary::load(nullptr).getCode(), ZTError::ePreconditionFailed);
}

TEST_F(ZTResourceLibraryTest, TheFirstLibraryStays) {
  const std::u16string first = file("first.strings", "1=Hello\n2=Line\\nbreak\n");
  const std::u16string second = file("second.strings", "1=Other\n");
  ASSERT_EQ(ZTResourceLibrary::load(first.c_str()).getCode(), ZTError::eNoError);
  const pal::ResourceModule* module = ZTResourceLibrary::getModuleHandle();
  ASSERT_NE(module, nullptr);
  ASSERT_NE(module->find(2), nullptr);
  EXPECT_EQ(*module->find(2), u"Line\nbreak");

  EXPECT_EQ(ZTResourceLibrary::load(second.c_str()).getCode(), ZTError::eExists);
  EXPECT_EQ(ZTResourceLibrary::getModuleHandle(), module);
  EXPECT_EQ(*ZTResourceLibrary::getModuleHandle()->find(1), u"Hello");
}

TEST_F(ZTResourceLibraryTest, FailuresCarryTheSystemsError) {
  const std::u16string missing = file("unused", "") + u".missing";
  const std::u16string malformed = file("bad.strings", "x=1\n");
  const struct {
    std::u16string path;
    const char16_t* text;
  } cases[] = {
      {missing, u"\"LoadLibrary\" returned Win32 error [126]"},
      {malformed, u"\"LoadLibrary\" returned Win32 error [193]"},
  };
  for (const auto& c : cases) {
    const ZTResult r = ZTResourceLibrary::load(c.path.c_str());
    EXPECT_TRUE(r.isError());
    EXPECT_NE(std::u16string(r.getMessage()).find(c.text), std::u16string::npos) << narrow(r.getMessage());
    EXPECT_EQ(ZTResourceLibrary::getModuleHandle(), pal::ResourceModule::processModule()) << "nothing loaded";
  }
}

}  // namespace
