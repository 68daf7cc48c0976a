#include "clipboard/CClipboardImpl.h"

#include <chrono>
#include <new>

#include "pal/clock/PalClock.h"
#include "runtime/core/ZTLog.h"

namespace {

std::mutex gDisplayLock;
std::string gDisplay;

ZTString toZt(const std::u16string& text) {
  ZTString out;
  out.assign(text.data(), static_cast<int32_t>(text.size()));
  return out;
}

class X11ClipboardFactory : public ClipboardImplFactory {
 public:
  ZTResult create(std::unique_ptr<IClipboardImpl>& out) override {
    std::string display;
    {
      std::lock_guard<std::mutex> hold(gDisplayLock);
      display = gDisplay;
    }
    out.reset(new (std::nothrow) CClipboardImpl(display));
    return out ? ZTResult(ZTError::eNoError) : ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  }
};

X11ClipboardFactory gX11Factory;
std::atomic<ClipboardImplFactory*> gInstalled{nullptr};

}  // namespace

ClipboardImplFactory* ClipboardImplFactory::instance() {
  ClipboardImplFactory* installed = gInstalled.load();
  return installed ? installed : &gX11Factory;
}

void ClipboardImplFactory::install(ClipboardImplFactory* factory) { gInstalled.store(factory); }

void setClipboardDisplay(const std::string& display) {
  std::lock_guard<std::mutex> hold(gDisplayLock);
  gDisplay = display;
}

CClipboardImpl::CClipboardImpl(std::string display) : display_(std::move(display)) {}

CClipboardImpl::~CClipboardImpl() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  clipboard_.reset();
}

ZTResult CClipboardImpl::initialize(IClipboardImplListener* listener) {
  if (clipboard_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  listener_ = listener;
  clipboard_ = pal::desktop::Clipboard::openX11(display_.empty() ? nullptr : display_.c_str(),
                                                [this](bool) { noticed(); });
  if (!clipboard_) return ztErrorAt(ZTError::eNotFound, ZT_HERE);
  thread_ = std::thread([this] { run(); });
  return ZTError::eNoError;
}

ZTResult CClipboardImpl::getClipboard(ZTContainer& textContainer) {
  textContainer.clear();
  std::u16string text;
  if (clipboard_) clipboard_->getText(text);
  textContainer.setString(kClipboardTextMember, toZt(text));
  return ZTError::eNoError;
}

ZTResult CClipboardImpl::setClipboard(const ZTContainer& textContainer) {
  ZTString text;
  if (textContainer.getString(kClipboardTextMember, text).isError() || !clipboard_) return ZTError::eNoError;
  if (!clipboard_->setText(std::u16string(text.c_str(), static_cast<size_t>(text.length()))))
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"%s - the clipboard could not be taken", u"CClipboardImpl::setClipboard()");
  return ZTError::eNoError;
}

ZTResult CClipboardImpl::clearClipboard() {
  if (clipboard_) clipboard_->clear();
  return ZTError::eNoError;
}

uint64_t CClipboardImpl::processedChanges() {
  std::lock_guard<std::mutex> hold(mutex_);
  return processed_;
}

void CClipboardImpl::noticed() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    pending_ = true;
    ++noticeSerial_;
  }
  wake_.notify_all();
}

void CClipboardImpl::run() {
  ztSetThreadLogContext(u"Clipboard UI Thread", false);
  std::unique_lock<std::mutex> hold(mutex_);
  while (!stop_) {
    wake_.wait(hold, [&] { return stop_ || pending_; });
    // Each notice restarts the timer: the change is processed a second after the last one.
    uint64_t seen = 0;
    while (!stop_ && seen != noticeSerial_) {
      seen = noticeSerial_;
      wake_.wait_for(hold, std::chrono::milliseconds(kChangeDelayMs), [&] { return stop_ || seen != noticeSerial_; });
    }
    if (stop_) break;
    pending_ = false;
    hold.unlock();
    processChange();
    hold.lock();
    ++processed_;
  }
  hold.unlock();
  ztClearThreadLogContext();
}

void CClipboardImpl::processChange() {
  const uint32_t now = pal::tickCount();
  if (clipboard_->owner() == pal::desktop::Clipboard::Owner::eOther) {
    std::u16string text;
    clipboard_->getText(text);
    const bool gapPassed = !processedOnce_ || now - lastProcessedTick_ >= kMinReportGapMs;
    if (!text.empty() && gapPassed && listener_) {
      ZTContainer changed;
      changed.setString(kClipboardTextMember, toZt(text));
      listener_->localClipboardChanged(changed);
    }
  }
  processedOnce_ = true;
  lastProcessedTick_ = now;
}
