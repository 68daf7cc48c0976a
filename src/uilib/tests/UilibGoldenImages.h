// A window compared with its golden image (tests/data/golden) by the toolkit's one comparison.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "uilib/tests/UilibGolden.h"
#include "uilib/tests/UilibTestSupport.h"

namespace uilibtest::golden {

// The window as it shows now looks like golden image `name`.
inline void expectLooksLike(const ResourceFolder& folder, pal::WindowHandle window, const std::string& name) {
  EXPECT_EQ(checkGolden(composed({window}), name, TVQ_TEST_DATA, folder.stringsPath(), true), "");
}

}  // namespace uilibtest::golden
