// Windows compared with golden images kept with the tests (tests/data/golden), headless. Text is
// drawn in DejaVu Sans, whose rendering may differ by a little from one build of the font stack
// to the next: a pixel counts as different only beyond a tolerance, and a few such pixels are
// allowed. TVQ_UPDATE_GOLDENS=<folder> writes the images there instead; TVQ_GOLDEN_ARTEFACTS=<folder>
// keeps what was shown.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pal/gui/PalGuiImage.h"
#include "pal/gui/PalGuiPaint.h"
#include "uilib/tests/UilibTestSupport.h"
#include "uilib/window/WindowHelpers.h"

namespace uilibtest::golden {

inline constexpr int kChannelTolerance = 48;     // per colour channel
inline constexpr double kDifferentShare = 0.01;  // of all pixels

struct Image {
  std::vector<uint32_t> pixels;  // top-down 0x00RRGGBB
  pal::Size size;
};

// The window as it shows now (painted first, from any thread).
inline Image shown(pal::WindowHandle window) {
  uilib::redrawWindow(window, pal::win32::RDW_UPDATENOW_ | pal::win32::RDW_ALLCHILDREN_);
  Image image;
  pal::windowPixels(window, image.pixels, image.size);
  for (uint32_t& p : image.pixels) p &= 0xFFFFFFu;
  return image;
}

// The golden image through the resource module's PNG reader (bitmap `id` of the test's module).
inline bool load(const ResourceFolder& folder, const std::string& name, uint32_t id, Image& out) {
  const std::filesystem::path golden = std::filesystem::path(TVQ_TEST_DATA) / "golden" / (name + ".png");
  std::error_code error;
  std::filesystem::path target = std::filesystem::path(folder.stringsPath()).parent_path() / "ui.bitmaps";
  std::filesystem::create_directories(target, error);
  target /= std::to_string(id) + ".png";
  if (!std::filesystem::copy_file(golden, target, std::filesystem::copy_options::overwrite_existing, error))
    return false;
  const auto module = folder.module();
  const pal::BitmapHandle bitmap = pal::loadBitmapResource(module.get(), id, 0, 0);
  if (!bitmap) return false;
  pal::BitmapInfo info;
  pal::getBitmapInfo(bitmap, info);
  out.size = pal::Size{info.width, info.height};
  out.pixels.assign(static_cast<size_t>(info.width) * static_cast<size_t>(info.height), 0);
  const pal::DcHandle dc = pal::createCompatibleDC(0);
  pal::getDIBits(dc, bitmap, 0, static_cast<uint32_t>(info.height), out.pixels.data(),
                 pal::DibHeader{info.width, -info.height});
  pal::deleteDC(dc);
  pal::deleteObject(bitmap);
  for (uint32_t& p : out.pixels) p &= 0xFFFFFFu;
  return true;
}

inline size_t differingPixels(const Image& a, const Image& b) {
  size_t different = 0;
  for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i) {
    int most = 0;
    for (int shift = 0; shift < 24; shift += 8)
      most = std::max(most, std::abs(static_cast<int>((a.pixels[i] >> shift) & 0xFF) -
                                     static_cast<int>((b.pixels[i] >> shift) & 0xFF)));
    different += most > kChannelTolerance;
  }
  return different;
}

inline bool updating() { return std::getenv("TVQ_UPDATE_GOLDENS") != nullptr; }

// The window looks like golden image `name` (`id`: a bitmap id free in the test's module).
inline void expectLooksLike(const ResourceFolder& folder, pal::WindowHandle window, const std::string& name,
                            uint32_t id) {
  const Image now = shown(window);
  ASSERT_FALSE(now.pixels.empty());
  if (updating()) {
    ASSERT_TRUE(pal::saveWindowPng(window, std::string(std::getenv("TVQ_UPDATE_GOLDENS")) + "/" + name + ".png"));
    return;
  }
  if (const char* artefacts = std::getenv("TVQ_GOLDEN_ARTEFACTS"))
    pal::saveWindowPng(window, std::string(artefacts) + "/" + name + ".png");
  Image expected;
  ASSERT_TRUE(load(folder, name, id, expected)) << name;
  ASSERT_EQ(now.size, expected.size) << name;
  const size_t different = differingPixels(now, expected);
  EXPECT_LE(static_cast<double>(different), kDifferentShare * static_cast<double>(now.pixels.size()))
      << name << ": " << different << " pixels differ";
}

}  // namespace uilibtest::golden
