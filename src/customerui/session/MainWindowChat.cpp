// The main window's chat: the transcript, the expert's typing line and the input box (the
// toolkit's rich edit boxes), sending, and the links in the transcript.
#include <algorithm>

#include "customerui/session/CChatUI.h"
#include "customerui/session/CSessionUI.h"
#include "customerui/session/MainWindow.h"
#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiShell.h"
#include "pal/gui/PalGuiWindow.h"
#include "runtime/core/ZTLog.h"
#include "uilib/dialog/SessionContextBase.h"
#include "uilib/window/WindowHelpers.h"

namespace {

using namespace pal::win32;

constexpr pal::Color kChatGround = 0x1B1B1B;
constexpr pal::Color kHeaderColour = 0x808080;
constexpr pal::Color kTypingColour = 0x666666;

ZTString chatText(uint32_t id, const char16_t* fallback = u"") {
  ZTString text;
  text.fromRes(id, fallback);
  return text;
}

std::u16string windowText(pal::WindowHandle window) {
  std::u16string buffer(static_cast<size_t>(std::max<int64_t>(0, pal::sendMessage(window, WM_GETTEXTLENGTH_, 0, 0))) + 1,
                        u'\0');
  const int32_t n = pal::getWindowText(window, buffer.data(), static_cast<int32_t>(buffer.size()));
  buffer.resize(static_cast<size_t>(std::max(0, n)));
  return buffer;
}

}  // namespace

bool MainWindow::createChatBoxes(pal::WindowHandle window) {
  const uint32_t chatStyle = WS_CHILD_ | WS_VISIBLE_ | WS_VSCROLL_ | WS_TABSTOP_ | ES_MULTILINE_ | ES_AUTOVSCROLL_ |
                             ES_READONLY_ | ES_WANTRETURN_;
  struct Box {
    uilib::XRichEdit& box;
    int32_t id;
    uint32_t style;
    pal::Color ground;
  };
  const Box boxes[] = {
      {transcriptBox_, kTranscriptId, chatStyle, kChatGround},
      {typingBox_, kTypingId, chatStyle, kChatGround},
      // The input box keeps a frame on its white ground.
      {inputBox_, kInputId, WS_CHILD_ | WS_TABSTOP_ | WS_BORDER_ | ES_MULTILINE_ | ES_AUTOVSCROLL_, 0xFFFFFF},
  };
  for (const Box& b : boxes) {
    uilib::XRichEdit::CreateParams params;
    params.module = getModule();
    params.parent = window;
    params.style = b.style;
    params.rect = pal::Rect{0, 0, 1, 1};
    params.controlId = b.id;
    params.background = b.ground;
    params.font = font_;
    params.show = (b.style & WS_VISIBLE_) != 0;
    if (!b.box.create(params)) return false;
  }
  // A click on a web address in the transcript reaches the window; Enter in the input box too.
  pal::sendMessage(transcriptBox_.getHwnd(), EM_AUTOURLDETECT_, 1, 0);
  pal::sendMessage(transcriptBox_.getHwnd(), EM_SETEVENTMASK_, 0, ENM_CHANGE_ | ENM_LINK_);
  inputBox_.setNotifyOnEnter(true);
  resetTranscript();
  return true;
}

void MainWindow::resetTranscript() {
  lines_.clear();
  lines_.push_back(Line{ZTString(u""), chatText(36505), kHeaderColour, kHeaderColour});
  pal::setWindowText(transcriptBox_.getHwnd(), u"");
  appendRun(transcriptBox_, chatText(36505) + u"\r", kHeaderColour);
}

// Appends the text at the end of the box in the colour, not bold.
void MainWindow::appendRun(uilib::XRichEdit& box, const ZTString& text, pal::Color colour) {
  const pal::WindowHandle w = box.getHwnd();
  pal::sendMessage(w, EM_SETSEL_, static_cast<uint64_t>(-1), -1);
  pal::CharFormat format;
  format.mask = CFM_COLOR_ | CFM_BOLD_;
  format.textColor = colour;
  pal::sendMessage(w, EM_SETCHARFORMAT_, SCF_SELECTION_, reinterpret_cast<int64_t>(&format));
  pal::sendMessage(w, EM_REPLACESEL_, 0, reinterpret_cast<int64_t>(text.c_str()));
}

// A line break, the author's name and ": " in the name colour, then the text in the text colour:
// the customer's own lines in orange, the expert's in blue.
void MainWindow::appendLine(const ZTString& author, const ZTString& text) {
  int32_t id = 0;
  author.toInt32(id);
  const int32_t expert = session_ ? session_->getExpertId() : (chat_ ? chat_->getExpertId() : 0);
  if (id != expert) {
    ZTString name = chatText(38029, u"You");
    if (session_ && !session_->getCustomerName().empty() && !session_->isUnattended())
      name = session_->getCustomerName();
    lines_.push_back(Line{name, text, 0x239EF6, 0xD3E8FE});
  } else {
    lines_.push_back(Line{expertName(38044), text, 0xF8AD2D, 0xF9E4B6});
  }
  const Line& line = lines_.back();
  appendRun(transcriptBox_, ZTString(u"\r") + line.name + u": ", line.nameColor);
  appendRun(transcriptBox_, line.text, line.textColor);
}

ZTResult MainWindow::onTyping(void*) {
  typing_ = ZTString(u"");
  if (chat_ && chat_->getRemoteTypingStatus() == 1) {
    const ZTString format = chatText(38190, u"%s is typing...");
    typing_.format(format.c_str(), expertName(38044).c_str());
  }
  pal::setWindowText(typingBox_.getHwnd(), u"");
  appendRun(typingBox_, typing_, kTypingColour);
  return ZTError::eNoError;
}

bool MainWindow::chatInputAllowed() const { return context_ && context_->isReady(); }

void MainWindow::inputChanged() {
  const pal::WindowHandle input = child(kInputId);
  std::u16string text = windowText(input);
  if (text.size() > static_cast<size_t>(kInputLimit)) {
    // The box takes no more than the limit; what was typed beyond it is dropped.
    text.resize(kInputLimit);
    pal::setWindowText(input, text.c_str());
  }
  pal::enableWindow(child(kSendId), !text.empty() && chatInputAllowed());
  if (chat_) chat_->inputChanged(ZTString(text.c_str()));
}

void MainWindow::send() {
  if (!chatInputAllowed()) {
    // The text stays in the box for when sending is allowed.
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - chat input is not allowed now", u"MainWindow::send()");
    pal::enableWindow(child(kSendId), false);
    return;
  }
  const pal::WindowHandle input = child(kInputId);
  std::u16string text = windowText(input);
  if (text.size() > static_cast<size_t>(kInputLimit)) text.resize(kInputLimit);
  if (text.empty()) return;
  pal::setWindowText(input, u"");
  pal::enableWindow(child(kSendId), false);
  if (!chat_) return;
  chat_->stopTyping();
  const ZTResult r = chat_->sendText(ZTString(text.c_str()));
  if (r.isError()) ztLogResultAt(ZTLogLevel::eError, r, ZT_HERE);
}

ZTString MainWindow::findWebAddress(const ZTString& text) {
  const std::u16string all(text.c_str());
  size_t start = 0;
  while (start < all.size()) {
    const size_t end = std::min(all.find(u' ', start), all.size());
    const std::u16string word = all.substr(start, end - start);
    if (pal::isWebAddress(word)) return ZTString(word.c_str());
    start = end + 1;
  }
  return ZTString(u"");
}

// Only the release of the button opens the link; only a web address is opened.
void MainWindow::onLink(const pal::ENLink& link) {
  if (link.msg != WM_LBUTTONUP_) return;
  const std::u16string all = windowText(transcriptBox_.getHwnd());
  const int32_t length = static_cast<int32_t>(all.size());
  const int32_t from = std::clamp(link.range.cpMin, 0, length);
  const int32_t to = link.range.cpMax < 0 ? length : std::clamp(link.range.cpMax, from, length);
  openLink(findWebAddress(ZTString(all.substr(static_cast<size_t>(from), static_cast<size_t>(to - from)).c_str())));
}

void MainWindow::openLink(const ZTString& text) {
  if (text.empty() || !pal::openWebAddress(std::u16string(text.c_str())))
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - not a web address, not opened", u"MainWindow::onNotify()");
}
