// CmdLineArgs: the argument form of a command line, as the installer and the resource library
// read it. Each argument is an optional prefix ("+", "-" or "/"), a key and a value after the
// first separator; an argument whose value holds blanks is enclosed in double quotes as a whole
// ("/Trigger Upgrade" in quotes). The table is ordered by the keys' 16-bit units (case matters),
// and a later argument with a key replaces the earlier one.
#pragma once

#include <map>
#include <string_view>

#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

struct CmdLineArg {
  static constexpr int32_t kPlus = 1;
  static constexpr int32_t kMinus = -1;
  static constexpr int32_t kSlash = 0;
  static constexpr int32_t kNone = -2;

  ZTString key;
  ZTString value;
  int32_t prefix = kNone;
  bool quoted = false;
};

class CmdLineArgs {
 public:
  // Every user splits key from value at the blank and trims each argument.
  explicit CmdLineArgs(char16_t separator = u' ', bool trim = true) : separator_(separator), trim_(trim) {}

  // Adds the arguments of `text` to those already held.
  void parse(const ZTString& text);
  // Null when absent; valid until the table changes.
  const CmdLineArg* find(const ZTString& key) const;
  bool remove(const ZTString& key);
  const CmdLineArg& set(const ZTString& key, const ZTString& value, int32_t prefix, bool quoted);
  void clear() { args_.clear(); }
  size_t size() const { return args_.size(); }

  // The table as a command line of the same form, arguments in key order joined by one blank.
  ZTString toCommandLine() const;
  // key=value pairs in key order joined by "&", each key and value URL-encoded so that a value
  // holding "&", "=" or "%" reads back as it was (ZTQueryString decodes them). `skipEmpty` leaves
  // out empty values; `quote` puts a non-empty result in double quotes.
  ZTString toQueryString(bool skipEmpty, bool quote) const;
  // Drops every argument whose value is "xx", "xxx", ... (two or more lower-case x only).
  void removePlaceholders();
  // Reads the first line of an options file (UTF-8, without its line end) and deletes the file,
  // also when the line could not be read; the read's answer. A file that cannot be opened is
  // left alone and its error returned.
  static ZTResult readOptionsFile(const ZTString& path, ZTString& line);

 private:
  struct UnitOrder {
    bool operator()(const ZTString& a, const ZTString& b) const {
      return std::u16string_view(a.c_str(), static_cast<size_t>(a.length())) <
             std::u16string_view(b.c_str(), static_cast<size_t>(b.length()));
    }
  };
  void parseToken(std::u16string_view token);

  char16_t separator_;
  bool trim_;
  std::map<ZTString, CmdLineArg, UnitOrder> args_;
};
