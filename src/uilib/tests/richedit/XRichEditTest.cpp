// The rich edit box over the window system's own rich edit class.
#include "uilib/richedit/XRichEdit.h"

#include <gtest/gtest.h>

#include <vector>

#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiKeyboard.h"
#include "pal/gui/PalGuiRichEdit.h"
#include "uilib/tests/UilibTestSupport.h"

namespace {

using namespace pal::win32;

class XRichEditTest : public uilibtest::ResourceTest {
 protected:
  void SetUp() override {
    loadResources("1=x\n");
    ASSERT_TRUE(parent.make(800, 300, 300, 100));
  }
  uilib::XRichEdit::CreateParams params() {
    uilib::XRichEdit::CreateParams p;
    p.module = uilibtest::module();
    p.parent = parent.getHwnd();
    p.style = WS_CHILD_ | WS_VISIBLE_ | WS_TABSTOP_;
    p.rect = pal::Rect{10, 10, 210, 40};
    p.controlId = 92;
    p.text = u"100% sure";
    p.background = pal::rgb(30, 200, 90);
    return p;
  }
  uilibtest::TopWindow parent;
};

TEST_F(XRichEditTest, TheBoxIsARichEditWithItsBackgroundAndChangeNotices) {
  uilib::XRichEdit box;
  ASSERT_TRUE(box.create(params()));
  ASSERT_TRUE(box.isRichEdit());
  pal::updateWindow(box.getHwnd());
  std::vector<uint32_t> pixels;
  pal::Size size;
  ASSERT_TRUE(pal::windowPixels(parent.getHwnd(), pixels, size));
  EXPECT_EQ(pixels[static_cast<size_t>(25 * size.cx + 200)] & 0xFFFFFFu, 0x1EC85Au) << "the background colour given";
  EXPECT_EQ(pal::sendMessage(box.getHwnd(), EM_GETEVENTMASK_, 0, 0), ENM_CHANGE_);
  pal::setFocus(box.getHwnd());
  pal::keyInput(parent.getHwnd(), WM_CHAR_, u'!', 1);
  uilibtest::pump();
  char16_t text[32] = {};
  pal::getWindowText(box.getHwnd(), text, 32);
  EXPECT_EQ(std::u16string(text), u"100% sure!") << "the text is kept as it is, never formatted";
  ASSERT_EQ(parent.commands.size(), 1u);
  EXPECT_EQ(parent.commands[0].wParam, (uint64_t{EN_CHANGE_} << 16) | 92);
}

}  // namespace
