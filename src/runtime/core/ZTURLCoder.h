// ZTURLCoder: percent-coding of text for query strings and request bodies, and the check that a
// text is a well-formed e-mail address.
//
// Coding works on the runtime's UTF-8 bytes of the text: A-Z, a-z, 0-9 and - _ . ! ' ( ) * stay as
// they are; every other byte becomes "%" and two lower-case hexadecimal digits, a blank "+" when
// asked for.
#pragma once

#include <cstdint>

#include "runtime/core/ZTResult.h"

class ZTString;

class ZTURLCoder {
 public:
  static ZTResult encode(ZTString& out, const ZTString& text, bool plusForBlank = false);
  // "+" gives a blank, "%" and two digits a byte (digits are not checked), a "%" without two units
  // behind it stays as it is; a zero byte ends the text. The bytes are decoded as UTF-8.
  static ZTResult decode(ZTString& out, const ZTString& text);

  // ZTStatus::eYes for a well-formed address, else ZTStatus::eNo with the reason stored (when a
  // place is given; it is left alone on success):
  //    1 a byte from 0x80 up that does not start a well-formed UTF-8 sequence
  //    2 empty, or no at sign           3 the at sign first (empty local part)
  //    4 a local part of 65 characters or more
  //    5 a "." first                    6 a character not allowed in the local part
  //    7 nothing after the at sign      8 a domain of 256 characters or more
  //    9 a domain starting or ending with ".", with two "." in a row, or with no "."
  //   10 a character not allowed in the domain
  //   11 a "." right before the at sign, an unclosed quoted segment, a closing quote followed by
  //      anything but the at sign or ".", or text that could not be converted
  // Only the first 1,277 UTF-8 bytes are looked at, cut at a character boundary.
  static ZTResult isValidEmailAddress(const ZTString& address, int32_t* reason = nullptr);
  // The same for zero-terminated UTF-8 bytes as they came (a null text is empty).
  static ZTResult isValidEmailAddressUtf8(const char* address, int32_t* reason = nullptr);
};
