#include "runtime/core/ZTLogRepeatFilter.h"

#include <new>
#include <string_view>
#include <utility>

#include "runtime/core/ZTString.h"

namespace {
std::u16string_view viewOf(const ZTCompactString& text) { return std::u16string_view(text.c_str(), text.length()); }

// A text of the kept record, assigned only when it changes: a thread's lines mostly share their
// origin, and only their text differs.
void keepText(ZTCompactString& field, std::u16string_view text) {
  if (viewOf(field) == text) return;
  if (text.size() > ZTCompactString::kMaxLength || !field.assign(text.data(), static_cast<uint16_t>(text.size())))
    field.clear();
}
std::u16string_view viewOf(const char16_t* text) { return text ? std::u16string_view(text) : std::u16string_view(); }
}  // namespace

ZTLogRepeatFilter::ZTLogRepeatFilter(Emit emit)
    : emit_(std::move(emit)), slot_([](void* p) { delete static_cast<ZTLogRepeatRecord*>(p); }) {}

ZTLogRepeatFilter::~ZTLogRepeatFilter() {
  // Records of other threads stay with them; only this thread's is freed here.
  delete static_cast<ZTLogRepeatRecord*>(slot_.get());
}

ZTResultCode ZTLogRepeatFilter::log(int32_t level, const char16_t* executable, const char16_t* context,
                                    const char16_t* tag, const char16_t* category, const char16_t* text) {
  if (!slot_.valid()) return ZTError::eNotInitialized;
  auto* rec = static_cast<ZTLogRepeatRecord*>(slot_.get());
  if (!rec) {
    rec = new (std::nothrow) ZTLogRepeatRecord();
    if (!rec) return ZTError::eNoMemory;
    if (!slot_.set(rec)) {
      delete rec;
      return ZTError::eNoMemory;
    }
  }
  const std::u16string_view line = viewOf(text);
  if (rec->record.level == level && viewOf(rec->record.text) == line) {
    ++rec->count;
    return ZTError::eNoError;
  }
  if (rec->count > 1) emitSummary(rec);
  rec->count = 1;
  ZTLogRecord& kept = rec->record;
  kept.level = level;
  kept.time.clear();
  keepText(kept.executable, viewOf(executable));
  keepText(kept.context, viewOf(context));
  keepText(kept.tag, viewOf(tag));
  keepText(kept.category, viewOf(category));
  keepText(kept.text, line);
  emit_(level, executable, context, tag, category, text);
  return ZTError::eNoError;
}

ZTResultCode ZTLogRepeatFilter::emitSummary(const ZTLogRepeatRecord* rec) {
  if (!rec) return ZTError::eBadParameter;
  const ZTLogRecord& r = rec->record;
  if (rec->count == 2) {
    emit_(r.level, r.executable.c_str(), r.context.c_str(), r.tag.c_str(), r.category.c_str(), r.text.c_str());
    return ZTError::eNoError;
  }
  ZTString summary;
  summary.format(u"The last log message in this thread was repeated %d time(s)\n\t\"%s\"", rec->count - 1,
                 r.text.c_str());
  emit_(r.level, r.executable.c_str(), r.context.c_str(), r.tag.c_str(), r.category.c_str(), summary.c_str());
  return ZTError::eNoError;
}

ZTResultCode ZTLogRepeatFilter::flushThread() {
  if (!slot_.valid()) return ZTError::eNotInitialized;
  auto* rec = static_cast<ZTLogRepeatRecord*>(slot_.get());
  if (!rec) return ZTError::eNoError;
  slot_.set(nullptr);
  if (rec->count > 1) emitSummary(rec);
  delete rec;
  return ZTError::eNoError;
}
