#include "runtime/core/ZTLogCore.h"

#include <string>
#include <utility>

#include "pal/process/PalProcessInfo.h"
#include "runtime/core/ZTString.h"

namespace {

// The module file name without folder and extension.
ZTString processExecutableName() {
  const std::string& path = pal::executablePath();
  if (path.empty()) return ZTString();
  const char* base = path.c_str();
  for (const char* p = base; *p; ++p)
    if (*p == '/') base = p + 1;
  ZTString name(base);
  const int32_t dot = name.reverseFind(u".");
  if (dot > 0) name.truncate(dot);
  return name;
}

std::mutex& coreLock() {
  static std::mutex* lock = new std::mutex();  // never destroyed: threads may log during exit
  return *lock;
}
std::shared_ptr<ZTLogCore>& coreSlot() {
  static auto* slot = new std::shared_ptr<ZTLogCore>();
  return *slot;
}

}  // namespace

ZTLogCore::ZTLogCore()
    : backlog(std::make_shared<ZTLogBacklog>()),
      formatter(std::make_shared<ZTLogLineFormatter>()),
      contextSlot_([](void* p) { delete static_cast<ZTCompactString*>(p); }) {
  executable_ = std::make_shared<ZTCompactString>(processExecutableName().c_str());
  repeatFilter = std::make_shared<ZTLogRepeatFilter>(
      [this](int32_t level, const char16_t* executable, const char16_t* context, const char16_t* tag,
             const char16_t* category, const char16_t* text) {
        emit(level, executable, context, tag, category, text);
      });
}

ZTLogCore::~ZTLogCore() {
  // Texts of other threads stay with them; only this thread's is freed here.
  delete static_cast<ZTCompactString*>(contextSlot_.get());
}

std::shared_ptr<const ZTCompactString> ZTLogCore::executable() {
  std::lock_guard<std::mutex> g(hooksLock);
  return executable_;
}

void ZTLogCore::setExecutable(const char16_t* name) {
  auto fresh = std::make_shared<ZTCompactString>(ztLogTextOrEmpty(name));
  std::lock_guard<std::mutex> g(hooksLock);
  retired_.push_back(executable_);
  executable_ = std::move(fresh);
}

void ZTLogCore::emit(int32_t level, const char16_t* executable, const char16_t* context, const char16_t* tag,
                     const char16_t* category, const char16_t* text) {
  std::shared_ptr<ZTLogLineFormatter> f;
  std::shared_ptr<ZTLogBacklog> b;
  std::shared_ptr<ZTLogForwarder> fw;
  std::shared_ptr<ZTLogLineSink> s;
  {
    std::lock_guard<std::mutex> g(hooksLock);
    f = formatter;
    b = backlog;
    fw = forwarder;
    s = sink;
  }
  // A line that nothing keeps, forwards or writes is not stamped or formatted.
  if (b && !b->accepting()) b.reset();
  if (!b && !fw && !(f && s)) return;
  ZTString time;
  if (f) f->getTimestamp(time);
  if (b) b->add(level, time.c_str(), executable, context, tag, category, text);
  if (fw) fw->forward(level, time.c_str(), executable, context, tag, category, text);
  if (!f || !s) return;
  ZTString line;
  if (f->formatLine(level, time.c_str(), executable, context, tag, category, text, line) < ZTError::eSomeError)
    s->writeLine(line.c_str());
}

ZTCompactString* ZTLogCore::context() const { return static_cast<ZTCompactString*>(contextSlot_.get()); }

void ZTLogCore::setContext(ZTCompactString* text) {
  if (!contextSlot_.set(text)) delete text;
}

std::shared_ptr<ZTLogCore> ztLogCore() {
  std::lock_guard<std::mutex> g(coreLock());
  std::shared_ptr<ZTLogCore>& slot = coreSlot();
  if (!slot) slot = std::make_shared<ZTLogCore>();
  return slot;
}

void ztDestroyLogCore() {
  std::shared_ptr<ZTLogCore> old;
  {
    std::lock_guard<std::mutex> g(coreLock());
    old.swap(coreSlot());
  }
}
