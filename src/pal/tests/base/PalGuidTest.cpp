/*
 * Draws a thousand GUIDs, checks the version and variant bits of each and lets a set show that
 * none repeats.
 */
#include "pal/base/PalGuid.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "pal/base/PalTypes.h"

namespace pal {
namespace {

std::string text(const GUID& g) {
  char buf[40];
  std::snprintf(buf, sizeof(buf), "%08x-%04x-%04x-%02x%02x", g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1]);
  return buf;
}

TEST(PalGuid, RandomVersion4GuidsAreDistinct) {
  std::set<GUID> seen;
  for (int i = 0; i < 1000; ++i) {
    GUID g{};
    ASSERT_EQ(createGuid(g), 0u);
    // The version is the top four bits: 0x4ABC >> 12 is 4.
    EXPECT_EQ(g.Data3 >> 12, 4) << text(g);
    // The variant is binary 10, so bytes 0x80 to 0xBF pass.
    EXPECT_EQ(g.Data4[0] >> 6, 2) << text(g);
    seen.insert(g);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
}  // namespace pal
