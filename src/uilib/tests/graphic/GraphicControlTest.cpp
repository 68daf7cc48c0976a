/*
 * Checks when a control drawn inside an owner window makes that window repaint, and what the
 * bitmap operations put on a canvas. The owner test counts paints in a real window, whose
 * procedure writes to a static list; the others mostly work on tiny bitmaps and compare exact
 * colours. Two tests change process-wide state, an export of the image library and the platform
 * version, and put it back before they check the outcome.
 */
#include "uilib/graphic/GraphicControl.h"

#include <gtest/gtest.h>

#include <vector>

#include "pal/gui/PalGuiImage.h"
#include "pal/gui/PalGuiWindow.h"
#include "runtime/platform/ZTPlatform.h"
#include "runtime/tests/TestSupport.h"
#include "uilib/tests/UilibTestSupport.h"

namespace uilib {
namespace {

using uilibtest::Canvas;

// The smallest concrete control: it draws nothing, and its flag decides whether creation succeeds.
class Element : public GraphicControl {
 public:
  explicit Element(bool creates = true) : creates_(creates) {}
  void paint(pal::DcHandle, const pal::Rect&) override {}
  bool internalCreate() override { return creates_; }

 private:
  bool creates_;
};

// An owner window that counts its paints and records what each had to paint.
struct GraphicControlOwnerTest : ::testing::Test {
  static int64_t proc(pal::WindowHandle w, uint32_t message, uint64_t wParam, int64_t lParam) {
    if (message == pal::win32::WM_PAINT_) {
      pal::Rect r;
      // The update area is read before validateRect, which empties it. Without the validation the
      // window would keep being asked to paint.
      pal::getUpdateRect(w, r);
      painted.push_back(r);
      pal::validateRect(w, nullptr);
      return 0;
    }
    return pal::defWindowProc(w, message, wParam, lParam);
  }
  static void SetUpTestSuite() {
    pal::WindowClassInfo info;
    info.name = u"GraphicControlOwner";
    info.procedure = &proc;
    pal::registerClass(info);
  }
  void SetUp() override {
    pal::CreateWindowArgs args;
    args.className = u"GraphicControlOwner";
    args.style = pal::win32::WS_POPUP_ | pal::win32::WS_VISIBLE_;  // a hidden window is never painted
    args.width = 200;
    args.height = 100;
    window = pal::createWindowEx(args);
    uilibtest::pump();  // its first paint
    // The list is static and outlives a window, so the paint caused by creation is removed before
    // counting starts.
    painted.clear();
  }
  void TearDown() override { pal::destroyWindow(window); }
  pal::WindowHandle window = 0;
  static inline std::vector<pal::Rect> painted;
};

TEST_F(GraphicControlOwnerTest, ChangesInvalidateTheBoundsOnce) {
  Element e;
  ASSERT_TRUE(e.create(window));
  EXPECT_EQ(e.getOwner(), window);
  e.setBounds(10, 10, 30, 20);
  // No messages are pumped between a change and its check, so each change must have been painted
  // at once. The control is still invisible here, as setVisible(true) below counts as a change,
  // yet setting its bounds already paints.
  ASSERT_EQ(painted.size(), 1u);
  e.setVisible(true);
  ASSERT_EQ(painted.size(), 2u);
  EXPECT_EQ(painted.back(), (pal::Rect{10, 10, 30, 20}));
  e.setVisible(true);
  EXPECT_EQ(painted.size(), 2u) << "the same visibility again invalidates nothing";
  e.setState(3);
  EXPECT_EQ(painted.size(), 3u);
  e.setState(3);
  EXPECT_EQ(painted.size(), 3u);
  e.setBounds(50, 10, 60, 20);
  ASSERT_EQ(painted.size(), 4u);
  EXPECT_EQ(painted.back(), (pal::Rect{10, 10, 60, 20})) << "the old and the new bounds in one paint";
  // While redraw is suspended the three changes below take effect in the control, but none of them
  // reaches the owner.
  e.setRedrawSuspended(true);
  e.setState(4);
  e.setVisible(false);
  e.setBounds(0, 0, 5, 5);
  EXPECT_EQ(painted.size(), 4u);
  EXPECT_EQ(e.getState(), 4);
  EXPECT_FALSE(e.isVisible());
  EXPECT_EQ(e.getBounds(), (pal::Rect{0, 0, 5, 5}));
  Element refused(false);
  EXPECT_FALSE(refused.create(window));
  EXPECT_FALSE(refused.isCreated());
}

TEST(GraphicControlTest, EachInstanceBindsTheImageLibrary) {
  GraphicControlUtil::instance();  // the process-wide binding is made while the library is whole
  Element bound;
  EXPECT_EQ(bound.getAlphaBlendFunction(), &pal::alphaBlend);
  // The export is missing just while the second element is constructed, since that is when an
  // instance looks it up. It is put back before the check so that later code finds it again.
  pal::removeModuleExport(u"MSIMG32.DLL", "AlphaBlend");
  Element without;
  pal::addModuleExport(u"MSIMG32.DLL", "AlphaBlend", reinterpret_cast<pal::ProcAddress>(&pal::alphaBlend));
  EXPECT_EQ(without.getAlphaBlendFunction(), nullptr) << "no entry point: nothing bound";
  Canvas canvas(2, 2, 0xFF000000u);
  EXPECT_TRUE(GraphicControl::fillTranslucentRect(canvas.dc, 0, 0, 2, 2, pal::rgb(255, 0, 0), 255))
      << "the class-level operations use the process-wide binding";
}

TEST(GraphicControlTest, A32BitDibIsBottomUpAndFailuresAreLogged) {
  zttest::LogCaptureScope log;
  // The height comes first and the width second: (3, 2) gives a bitmap 2 wide and 3 high.
  const pal::BitmapHandle dib = GraphicControl::create32bppDIB(3, 2, 0);
  pal::BitmapInfo info;
  ASSERT_TRUE(pal::getBitmapInfo(dib, info));
  EXPECT_EQ(info.width, 2);
  // A positive height is what marks the rows as stored bottom-up.
  EXPECT_EQ(info.height, 3);
  EXPECT_NE(info.bits, nullptr);
  pal::deleteObject(dib);
  // A height of zero is refused, and the 87 in the log is the Windows code for an invalid
  // parameter.
  EXPECT_EQ(GraphicControl::create32bppDIB(0, 2, 0), 0u);
  EXPECT_TRUE(log.capture->contains(u"GraphicControl::create32bppDIB() - failed to create DIB: 87"));
}

TEST(GraphicControlTest, ResourcesArePremultipliedByTheirAlpha) {
  uilibtest::ResourceFolder folder;
  // Each pixel is given as red, green, blue, alpha but read back as 0xAARRGGBB, so 0x80643219 is
  // alpha 128 with the colours 100, 50 and 25.
  ASSERT_TRUE(folder.writeBitmap(5, 2, 1, {200, 100, 50, 128, 10, 20, 30, 0}));
  const auto module = folder.module();
  const pal::BitmapHandle b = GraphicControl::loadPremultipliedBitmap(module.get(), 5, 0, 0);
  pal::BitmapInfo info;
  ASSERT_TRUE(pal::getBitmapInfo(b, info));
  ASSERT_NE(info.bits, nullptr);
  const auto* bits = static_cast<const uint32_t*>(info.bits);
  // factor 128/255: 200 -> 100, 100 -> 50, 50 -> 25; alpha kept. Alpha 0 clears the colours.
  EXPECT_EQ(bits[0], 0x80643219u);
  EXPECT_EQ(bits[1], 0x00000000u);
  pal::deleteObject(b);
  EXPECT_EQ(GraphicControl::loadPremultipliedBitmap(module.get(), 6, 0, 0), 0u);
}

TEST(GraphicControlTest, AlphaBitmapsDrawAtTheirOwnSize) {
  zttest::LogCaptureScope log;
  // A premultiplied colour is added as it is: red 64 + 0 over black, and alpha 128 + 255·127/255 =
  // 255, which gives 0xFF400000.
  Canvas src(2, 2, 0x80400000u), dst(4, 4, 0xFF000000u);  // half-transparent premultiplied red 64
  EXPECT_TRUE(GraphicControl::drawAlphaBitmap(dst.dc, 1, 1, 3, 3, src.source(), 255));
  EXPECT_EQ(dst.at(1, 1), 0xFF400000u);
  EXPECT_EQ(dst.at(2, 2), 0xFF400000u);
  EXPECT_EQ(dst.at(3, 3), 0xFF000000u) << "the sizes given are not used";
  EXPECT_FALSE(GraphicControl::drawAlphaBitmap(dst.dc, 0, 0, 0, 0, 12345, 255));
  EXPECT_TRUE(log.capture->contains(u"GraphicControl::drawAlphaBitmap() - Invalid DIB"));
  // This is a real bitmap, unlike the handle 12345, but has no pixel memory to reach, so it gets
  // past the first check and fails the second.
  const pal::BitmapHandle plain = pal::createCompatibleBitmap(0, 2, 2);
  EXPECT_FALSE(GraphicControl::drawAlphaBitmap(dst.dc, 0, 0, 0, 0, plain, 255));
  EXPECT_TRUE(log.capture->contains(u"GraphicControl::drawAlphaBitmap() - Invalid Source bitmap bits"));
  pal::deleteObject(plain);
}

TEST(GraphicControlTest, AReflectionFadesAwayFromTheImage) {
  // With white drawn over black, each result channel equals the alpha of its row: 241 is 0xF1 and
  // 11 is 0x0B.
  Canvas src(1, 40, 0xFFFFFFFFu), dst(1, 40, 0xFF000000u);
  ASSERT_TRUE(GraphicControl::drawAlphaReflection(dst.dc, 0, 0, 1, 40, src.source(), 255));
  // The top row touches the image: stored row 39, alpha 241; the lower half stays clear.
  EXPECT_EQ(dst.at(0, 0), 0xFFF1F1F1u);
  // Rows are mirrored, so target row 18 shows stored row 39 - 18 = 21. Row 19 shows stored row 20,
  // where the clear part begins.
  EXPECT_EQ(dst.at(0, 18), 0xFF0B0B0Bu) << "stored row 21: alpha 11";
  for (int y = 19; y < 40; ++y) EXPECT_EQ(dst.at(0, y), 0xFF000000u) << "row " << y;
}

TEST(GraphicControlTest, ATranslucentFillBlendsItsColour) {
  Canvas dst(2, 1, 0xFFFFFFFFu);
  ASSERT_TRUE(GraphicControl::fillTranslucentRect(dst.dc, 1, 0, 1, 1, pal::rgb(255, 0, 0), 128));
  // round(255·128/255) + round(255·127/255) = 255 for red, 0 + 127 for green and blue.
  EXPECT_EQ(dst.rgbAt(1, 0), 0x00FF7F7Fu);
  // The fill started at x = 1 with a width of 1, so the left pixel must keep its white.
  EXPECT_EQ(dst.rgbAt(0, 0), 0x00FFFFFFu);
}

TEST(GraphicControlTest, BeforeNtFiveNothingIsBlended) {
  pal::OsVersionInfo nt4;
  nt4.majorVersion = 4;
  // Platform id 2 stands for the NT family, so the major version alone makes this system too old.
  nt4.platformId = 2;
  ZTPlatformOverrides old;
  old.version = &nt4;
  ZTPlatform::setOverridesForTesting(&old);
  Canvas dst(1, 1, 0xFFFFFFFFu);
  const bool blended = GraphicControl::fillTranslucentRect(dst.dc, 0, 0, 1, 1, pal::rgb(0, 0, 0), 200);
  // The override points to local variables, so it is removed before they go out of scope, and
  // before the checks.
  ZTPlatform::setOverridesForTesting(nullptr);
  EXPECT_FALSE(blended);
  EXPECT_EQ(dst.rgbAt(0, 0), 0x00FFFFFFu) << "nothing drawn";
}

}  // namespace
}  // namespace uilib
