#include "runtime/core/ZTLogRepeatFilter.h"

#include <new>
#include <string_view>
#include <utility>

#include "runtime/core/ZTString.h"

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
  if (rec->record.level == level && std::u16string_view(rec->record.text.c_str()) == std::u16string_view(text)) {
    ++rec->count;
    return ZTError::eNoError;
  }
  if (rec->count > 1) emitSummary(rec);
  rec->count = 1;
  rec->record = ZTLogRecord(level, nullptr, executable, context, tag, category, text);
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
