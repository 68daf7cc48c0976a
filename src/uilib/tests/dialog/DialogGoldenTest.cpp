// The toolkit's dialogs as a user sees them, headless, against golden images kept with the tests
// (tests/data/golden). Text is drawn in DejaVu Sans, whose rendering may differ by a little from
// one build of the font stack to the next: a pixel counts as different only beyond a tolerance,
// and a few such pixels are allowed. TVQ_UPDATE_GOLDENS=<folder> writes the images there instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pal/gui/PalGuiImage.h"
#include "pal/gui/PalGuiPaint.h"
#include "uilib/dialog/CMessageDialog.h"
#include "uilib/tests/dialog/DialogTestSupport.h"

namespace {

using namespace pal::win32;

constexpr int kChannelTolerance = 48;  // per colour channel
constexpr double kDifferentShare = 0.01;  // of all pixels

struct Image {
  std::vector<uint32_t> pixels;  // top-down 0x00RRGGBB
  pal::Size size;
};

Image shown(pal::WindowHandle window) {
  uilib::redrawWindow(window, RDW_UPDATENOW_ | RDW_ALLCHILDREN_);
  Image image;
  pal::windowPixels(window, image.pixels, image.size);
  for (uint32_t& p : image.pixels) p &= 0xFFFFFFu;
  return image;
}

// The golden image through the resource module's PNG reader (bitmap `id` of the test's module).
bool loadGolden(const uilibtest::ResourceFolder& folder, const std::string& name, uint32_t id, Image& out) {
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

int channelDistance(uint32_t a, uint32_t b) {
  int most = 0;
  for (int shift = 0; shift < 24; shift += 8)
    most = std::max(most, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
  return most;
}

size_t differingPixels(const Image& a, const Image& b) {
  size_t different = 0;
  for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i)
    different += channelDistance(a.pixels[i], b.pixels[i]) > kChannelTolerance;
  return different;
}

class DialogGoldenTest : public uilibtest::DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    useFrames();
  }
  static bool updating() { return std::getenv("TVQ_UPDATE_GOLDENS") != nullptr; }
  Image golden(const std::string& name) {
    Image image;
    EXPECT_TRUE(loadGolden(folder, name, 7000 + static_cast<uint32_t>(++goldens_), image)) << name;
    return image;
  }
  // The window looks like golden image `name`.
  void expectLooksLike(pal::WindowHandle window, const std::string& name) {
    // As the user sees it in front: an inactive frame is tinted, and what ran before may hold
    // the foreground.
    pal::setForegroundWindow(window);
    uilibtest::pump();
    const Image now = shown(window);
    ASSERT_FALSE(now.pixels.empty());
    if (updating()) {
      ASSERT_TRUE(pal::saveWindowPng(window, std::string(std::getenv("TVQ_UPDATE_GOLDENS")) + "/" + name + ".png"));
      return;
    }
    const Image expected = golden(name);
    ASSERT_EQ(now.size, expected.size) << name;
    const size_t different = differingPixels(now, expected);
    if (const char* artefacts = std::getenv("TVQ_GOLDEN_ARTEFACTS"))
      pal::saveWindowPng(window, std::string(artefacts) + "/" + name + ".png");
    EXPECT_LE(static_cast<double>(different), kDifferentShare * static_cast<double>(now.pixels.size()))
        << name << ": " << different << " pixels differ";
  }

 private:
  int goldens_ = 0;
};

TEST_F(DialogGoldenTest, TheMessageDialogPlainAndWithHtml) {
  // Its own texts, not the plain dialog's process-wide ones that other tests leave behind.
  uilib::CMessageDialogEx plain(uilibtest::kFramedDialog, true, 0);
  ASSERT_NE(plain.createModeless(0, 0), 0u);
  expectLooksLike(plain.getHandle(), "message-plain");
  uilib::CMessageDialogEx html(uilibtest::kHtmlDialog, false, 0);
  html.setTitle(u"Session request");
  html.setMessage(u"The expert <b>Ann</b> asks to <i>see your screen</i>.");
  ASSERT_NE(html.createModeless(0, 0), 0u);
  expectLooksLike(html.getHandle(), "message-html");
  if (updating()) return;
  const Image a = golden("message-plain"), b = golden("message-html");
  EXPECT_GT(static_cast<double>(differingPixels(a, b)), kDifferentShare * static_cast<double>(a.pixels.size()))
      << "the tolerance still tells two different dialogs apart";
}

}  // namespace
