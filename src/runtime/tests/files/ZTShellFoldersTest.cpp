#include <gtest/gtest.h>

#include <string>

#include "pal/security/PalSecurity.h"
#include "testsupport/TvqSysRoot.h"
#include "runtime/files/ZTShellFolders.h"
#include "runtime/tests/TestSupport.h"

namespace {

TEST(ZTShellFolders, VersionClasses) {
  const struct {
    uint32_t version, klass;
  } rows[] = {
      {0x60001, 0x60000}, {0x60000, 0x60000}, {0x50001, 0x50000}, {0x4FFFF, 0x40048}, {0x40048, 0x40048},
      {0x40047, 0x40047}, {0x40046, 0x40000}, {0x40000, 0x40000}, {0x3FFFF, 0},       {0, 0},
  };
  for (const auto& row : rows) EXPECT_EQ(ZTShellFolders::classifyShellVersion(row.version), row.klass) << row.version;
  EXPECT_EQ(ZTShellFolders::getShellVersion(), 0x60000u);
}

TEST(ZTShellFolders, SupportDependsOnTheShellVersion) {
  const struct {
    int32_t csidl;
    uint32_t version;
    bool supported;
  } rows[] = {
      {5, 0x50000, false},  {5, 0x60000, true},     {5 | 0x8000, 0x50000, false}, {28, 0x40048, false},
      {28, 0x50000, true},  {32, 0x40047, false},   {32, 0x40048, true},          {26, 0x40047, true},
  };
  for (const auto& row : rows)
    EXPECT_EQ(ZTShellFolders::isSupported(row.csidl, row.version), row.supported) << row.csidl << " " << row.version;
}

TEST(ZTShellFolders, FolderPathsAreXdgFoldersInWindowsForm) {
  tvqtest::SysRoot root;
  char16_t buffer[261] = {};
  ZTShellFolders folders;
  EXPECT_FALSE(folders.getFolderPath(26 | ZTShellFolders::kCreateFlag, buffer, 259));
  EXPECT_FALSE(folders.getFolderPath(26, buffer, 261));  // missing and not asked to create
  ASSERT_TRUE(folders.getFolderPath(26 | ZTShellFolders::kCreateFlag, buffer, 261));
  const std::string home = "home/" + std::to_string(pal::effectiveUserId());
  EXPECT_EQ(zttest::narrow(buffer), "C:\\home\\" + std::to_string(pal::effectiveUserId()) + "\\.config");
  EXPECT_TRUE(root.exists(home + "/.config"));
  EXPECT_TRUE(folders.getFolderPath(26, buffer, 261));
  ASSERT_TRUE(folders.getFolderPath(38 | ZTShellFolders::kCreateFlag, buffer, 261));
  EXPECT_EQ(zttest::narrow(buffer), "C:\\opt");
  EXPECT_FALSE(folders.getFolderPath(27, buffer, 261));  // print neighbourhood: none here
}

}  // namespace
