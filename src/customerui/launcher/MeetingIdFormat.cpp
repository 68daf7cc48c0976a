/*
 * Strips the typed text to its digits, sets the dashes anew and steps the caret over a dash where
 * needed, so that a complete entry can then be read as a number.
 */
#include "customerui/launcher/MeetingIdFormat.h"

namespace UICustomerLauncher {

namespace {

bool beginsWith(const ZTString& text, const ZTString& prefix) {
  return text.length() >= prefix.length() && text.left(prefix.length()) == prefix;
}

}  // namespace

ZTString formatMeetingId(const ZTString& text) {
  ZTString digits;
  for (int32_t i = 0; i < text.length(); ++i) {
    const char16_t c = text.c_str()[i];
    if (c >= u'0' && c <= u'9') digits.append(&c, 1);
  }
  ZTString out;
  for (int32_t i = 0; i < digits.length(); ++i) {
    out.append(digits.c_str() + i, 1);
    // Tested after the digit went in, so 123 gives 123- and 1234 gives 123-4. Digits past the
    // ninth are kept without a further dash.
    if (i == 2 || i == 5) out.append(u"-");
  }
  return out;
}

MeetingIdEdit reformatMeetingIdEdit(const ZTString& last, const ZTString& now, int32_t caret) {
  const ZTString formatted = formatMeetingId(now);
  if (now.length() >= last.length()) {
    // Grown at its end, or changed inside.
    if (formatted == last)
      --caret;  // a non-digit was typed
    else if (caret == 4 || caret == 8 || caret == 3 || caret == 7)
      ++caret;
  } else if (beginsWith(last, now)) {
    // Deleting the 4 of 123-4 leaves 123- with the caret at 4. It steps back to 3, before the
    // dash, because formatting would put a deleted dash back and the next backspace would change
    // nothing.
    if (caret == 4 || caret == 8) --caret;
  } else if (caret == 3 || caret == 7) {
    ++caret;
  }
  if (caret < 0) caret = 0;
  if (caret > formatted.length()) caret = formatted.length();
  return {formatted, caret};
}

bool meetingIdFromText(const ZTString& text, int64_t& id) {
  if (text.length() != 11) return false;
  int64_t value = 0;
  for (int32_t i = 0; i < text.length(); ++i) {
    const char16_t c = text.c_str()[i];
    if (c >= u'0' && c <= u'9') value = value * 10 + (c - u'0');
  }
  id = value;
  return true;
}

}  // namespace UICustomerLauncher
