// The meeting id as the customer sees it: nine digits in the form 123-456-789. The entry box
// reformats while the customer types and keeps the caret where the typing goes on.
#pragma once

#include <cstdint>

#include "runtime/core/ZTString.h"

namespace UICustomerLauncher {

// Only the digits, a "-" after the sixth and after the third (three digits already end in one).
ZTString formatMeetingId(const ZTString& text);

struct MeetingIdEdit {
  ZTString text;  // formatted
  int32_t caret;
};
// The formatted text and caret after the box went from `last` (the last formatted text) to `now`
// with the caret at `caret`.
MeetingIdEdit reformatMeetingIdEdit(const ZTString& last, const ZTString& now, int32_t caret);

// An entered id counts only in its full form (11 characters); false otherwise.
bool meetingIdFromText(const ZTString& text, int64_t& id);

}  // namespace UICustomerLauncher
