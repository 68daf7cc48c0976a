/*
 * Builds a menu from a line-based text, given directly or read from a file beside a resource
 * module. Each line is split into words and quoted texts by tokenize, and statement turns them
 * into an item of the innermost open popup. A stack of handles tracks the nesting, with the menu
 * itself at the bottom: "popup" pushes and "end" pops. The first error destroys what was built and
 * reports the reason with the last error set.
 */
#include "pal/gui/PalGuiMenuResource.h"

#include <charconv>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

#include "pal/base/PalLastError.h"
#include "pal/base/PalTypes.h"
#include "pal/gui/PalGuiImage.h"
#include "pal/gui/PalGuiMenuItem.h"
#include "pal/gui/PalGuiObjectsInternal.h"
#include "pal/text/PalText.h"

namespace pal {
namespace {

// Allows 16 popups below the menu itself. The deepest is then at depth 16, which destroyLocked
// still reaches.
constexpr size_t kMaxDepth = 16;
constexpr size_t kMaxFileBytes = 1 << 20;

using gui::Token;
using gui::tokenize;

bool isWord(const std::vector<Token>& t, size_t i, std::string_view word) {
  // Quoted tokens do not count, so a text such as "end" is not taken for a keyword.
  return i < t.size() && !t[i].quoted && t[i].text == word;
}

// The MF_ flags of an item's options from token `from` on; false with `error` for an unknown one.
bool itemOptions(const std::vector<Token>& t, size_t from, uint32_t& flags, std::string& error) {
  static constexpr std::pair<std::string_view, uint32_t> kOptions[] = {
      {"grayed", win32::MF_GRAYED_}, {"disabled", win32::MF_DISABLED_}, {"checked", win32::MF_CHECKED_},
      {"radio", win32::MFT_RADIOCHECK_}, {"default", win32::MF_DEFAULT_}};
  for (size_t i = from; i < t.size(); ++i) {
    bool known = false;
    for (const auto& [name, bit] : kOptions)
      if (isWord(t, i, name)) {
        flags |= bit;
        known = true;
      }
    // The comma operator sets the message first and then yields false as the result; the other
    // error returns here work the same way.
    if (!known) return error = "an unknown item option \"" + t[i].text + "\"", false;
  }
  return true;
}

// Adds one statement's item to `menu`; a popup is pushed on `open`. False with `error`.
bool statement(const std::vector<Token>& t, std::vector<MenuHandle>& open, std::string& error) {
  const MenuHandle menu = open.back();
  if (isWord(t, 0, "end")) {
    if (t.size() != 1) return error = "words after \"end\"", false;
    // The bottom entry is the menu itself, which no "end" may close.
    if (open.size() == 1) return error = "\"end\" without a popup", false;
    open.pop_back();
    return true;
  }
  if (isWord(t, 0, "separator")) {
    if (t.size() != 1) return error = "words after \"separator\"", false;
    return appendMenu(menu, win32::MF_SEPARATOR_, 0, nullptr);
  }
  if (isWord(t, 0, "popup")) {
    if (t.size() < 2 || !t[1].quoted) return error = "a popup needs its text in quotes", false;
    uint32_t flags = win32::MF_POPUP_;
    if (!itemOptions(t, 2, flags, error)) return false;
    if (open.size() > kMaxDepth) return error = "popups nested too deep", false;
    // Made after the checks, so a rejected line leaves no popup behind. Once appended, it is
    // destroyed along with the menu above it.
    const MenuHandle popup = createPopupMenu();
    appendMenu(menu, flags, popup, utf8ToUtf16(t[1].text).c_str());
    open.push_back(popup);
    return true;
  }
  if (isWord(t, 0, "item")) {
    uint32_t id = 0;
    const std::string& digits = t.size() > 1 && !t[1].quoted ? t[1].text : std::string();
    // Parsing must use up the whole word: "12x" stops at the x, "-1" does not parse and 4294967296
    // is out of range, so each is refused.
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
      return error = "an item needs a decimal id of 32 bits", false;
    if (t.size() < 3 || !t[2].quoted) return error = "an item needs its text in quotes", false;
    uint32_t flags = win32::MF_STRING_;
    if (!itemOptions(t, 3, flags, error)) return false;
    return appendMenu(menu, flags, id, utf8ToUtf16(t[2].text).c_str());
  }
  return error = "an unknown statement \"" + (t.empty() ? std::string() : t[0].text) + "\"", false;
}

MenuHandle fail(MenuHandle made, std::string* error, const std::string& why) {
  // Popups already attached go too, including those still open. The error code is set after this,
  // so it is the one the caller sees.
  if (made) destroyMenu(made);
  if (error) *error = why;
  setLastError(win32::ERROR_INVALID_DATA_);
  return 0;
}

}  // namespace

namespace gui {

std::optional<std::vector<Token>> tokenize(std::string_view line, std::string& error) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t') {
      ++i;
      continue;
    }
    Token t;
    if (line[i] != '"') {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
        if (line[i] == '"') return error = "a quote inside a word", std::nullopt;
        t.text += line[i++];
      }
      out.push_back(std::move(t));
      continue;
    }
    t.quoted = true;
    // Starts past the opening quote and runs to the next unescaped one. The input "A \"b\"" gives
    // the single token A "b", and "" gives an empty text that still counts as quoted.
    for (++i;; ++i) {
      if (i >= line.size()) return error = "a text without its closing quote", std::nullopt;
      if (line[i] == '"') break;
      if (line[i] != '\\') {
        t.text += line[i];
        continue;
      }
      if (++i >= line.size()) return error = "a text without its closing quote", std::nullopt;
      switch (line[i]) {
        case '"': t.text += '"'; break;
        case '\\': t.text += '\\'; break;
        case 't': t.text += '\t'; break;
        case 'n': t.text += '\n'; break;
        default: return error = std::string("an unknown escape \\") + line[i], std::nullopt;
      }
    }
    ++i;
    // Without this check, "Open"grayed would pass as two tokens with no blank between them.
    if (i < line.size() && line[i] != ' ' && line[i] != '\t') return error = "a word right after a text", std::nullopt;
    out.push_back(std::move(t));
  }
  return out;
}

}  // namespace gui

MenuHandle loadMenuFromText(const std::string& text, std::string* error) {
  const MenuHandle bar = createMenu();
  std::vector<MenuHandle> open{bar};
  std::istringstream lines(text);
  std::string line;
  // Blank and comment lines are counted too, so the number in an error is the line's place in the
  // text.
  for (int number = 1; std::getline(lines, line); ++number) {
    // getline leaves the carriage return of a CRLF line, which would otherwise become part of the
    // last word.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    std::string why;
    const auto tokens = tokenize(line, why);
    if (!tokens || !statement(*tokens, open, why))
      return fail(bar, error, "line " + std::to_string(number) + ": " + why);
  }
  // More than one entry means a popup is still open at the end. A text with no statements passes
  // and gives an empty menu.
  if (open.size() != 1) return fail(bar, error, "a popup without its \"end\"");
  return bar;
}

MenuHandle loadMenuResource(const ResourceModule* module, uint32_t id, std::string* error) {
  std::ifstream file;
  if (module && !module->path().empty())
    file.open(gui::resourceImagePath(*module, ".menus/", id, ".menu"), std::ios::binary);
  // A null module or an empty path leaves the file unopened and ends here as well, as a resource
  // not found.
  if (!file.is_open()) {
    if (error) *error = "no menu " + std::to_string(id);
    setLastError(win32::ERROR_RESOURCE_NAME_NOT_FOUND_);
    return 0;
  }
  // One byte more than the limit is asked for, so an oversized file shows itself: 1048576 bytes
  // are accepted, while a longer file fills the extra byte and is refused.
  std::string text(kMaxFileBytes + 1, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(file.gcount()));
  if (text.size() > kMaxFileBytes) return fail(0, error, "the menu file is too large");
  return loadMenuFromText(text, error);
}

}  // namespace pal
