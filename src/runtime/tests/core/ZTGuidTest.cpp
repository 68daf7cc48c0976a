/*
 * Checks how GUID status codes become results, and that freshly made GUIDs are distinct and well
 * formed. The first test feeds plain numbers to the mapping, so the failure outcomes need no
 * failing generator. The second formats a real GUID and lets Python's uuid module judge it, or
 * skips that part without python3.
 */
#include "runtime/core/ZTGuid.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "runtime/tests/TestSupport.h"
#include "testsupport/TvqShell.h"

namespace {

TEST(ZTGuid, StatusesMapToResults) {
  const struct {
    uint32_t status;
    ZTResultCode code;
    const char16_t* message;
  } cases[] = {
      {0, ZTError::eNoError, u""},
      {1824, ZTError::eIncomplete, u"Local GUID only"},
      {87, ZTError::eNotFound, u"Failed to create GUID"},
      {1717, ZTError::eNotFound, u"Failed to create GUID"},
  };
  for (const auto& c : cases) {
    const ZTResult r = ztGuidResult(c.status);
    EXPECT_EQ(r.getCode(), c.code) << c.status;
    EXPECT_EQ(std::u16string(r.getMessage()), c.message) << c.status;
  }
  EXPECT_EQ(ztCreateGuid(nullptr).getCode(), ZTError::eNotFound);
}

TEST(ZTGuid, CreatesRandomGuidsThatPythonAccepts) {
  pal::GUID a{}, b{};
  ASSERT_EQ(ztCreateGuid(&a).getCode(), ZTError::eNoError);
  ASSERT_EQ(ztCreateGuid(&b).getCode(), ZTError::eNoError);
  EXPECT_FALSE(a == b);

  // The text form takes 36 characters and a terminator, so 40 bytes hold it uncut.
  char text[40];
  std::snprintf(text, sizeof(text), "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", a.Data1, a.Data2, a.Data3,
                a.Data4[0], a.Data4[1], a.Data4[2], a.Data4[3], a.Data4[4], a.Data4[5], a.Data4[6], a.Data4[7]);
  std::string out;
  if (!tvqtest::python("import sys, uuid; u = uuid.UUID(sys.argv[1]); print(u.version, u.variant == uuid.RFC_4122)",
                      {text}, out))
    GTEST_SKIP() << "python3 is not available";
  EXPECT_EQ(out, "4 True\n") << text;
}

}  // namespace
