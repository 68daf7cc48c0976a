// The browsers' proxy settings as their profiles keep them: the INI reader of a Mozilla-style
// profile list, the profile search, and the preference file (prefs.js) whose values the proxy
// sources ask for by name.
//
// Where the profiles are: Firefox keeps its profile list in ~/.mozilla/firefox here (the
// application data folder's "Mozilla/Firefox" elsewhere), Netscape in ~/.netscape/navigator, and
// the old Mozilla registry of profiles is ~/.mozilla/appreg.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

namespace comm::dodiv {

class JIniFile {
 public:
  struct Section {
    ZTString name;
    std::vector<std::pair<ZTString, ZTString>> entries;
  };
  // A missing or unreadable file gives no sections.
  void load(const ZTString& path);
  // Keys without regard to case; the first matching entry wins. False and the default when absent.
  bool getString(const ZTString& section, const ZTString& key, const ZTString& def, ZTString& out) const;
  // False and the default unless the key is there and its value a decimal number.
  bool getInt(const ZTString& section, const ZTString& key, int32_t def, int32_t& out) const;
  const std::vector<Section>& sections() const { return sections_; }

 private:
  const ZTString* find(const Section& section, const ZTString& key) const;
  std::vector<Section> sections_;
};

// The profile a "profiles.ini" in `folder` names: the "Default" profile, else the first usable
// one. 2008 "Mozilla registry list not found" without the list; 2000 with `profile` empty when no
// section was usable.
ZTResult findProfileInList(const ZTString& folder, ZTString& profile);

class JBrowserSettings {
 public:
  // Larger preference files are read only this far: a real one is a few hundred KiB.
  static constexpr int64_t kMaxPreferenceBytes = 16 * 1024 * 1024;

  virtual ~JBrowserSettings() = default;
  // The preference file's path; empty when the browser has no profile.
  virtual ZTString preferencesPath() = 0;
  virtual const char16_t* displayName() const = 0;

  // True once the preference text is loaded (loading it the first time).
  bool ensureLoaded();
  // The value after the first occurrence of `pattern` (a preference name and its closing double
  // quote): quoted text, or a bare word such as a number.
  bool getValue(const ZTString& pattern, ZTString& value) const;
  // For tests and callers that hold the text already.
  void setText(const ZTString& text) { text_ = text; }

 protected:
  static ZTString withPrefs(ZTString folder);

 private:
  ZTString text_;
};

class CSettingsFirefox : public JBrowserSettings {
 public:
  // `folder`: the folder of the profile list; empty: the user's.
  explicit CSettingsFirefox(ZTString folder = ZTString()) : folder_(std::move(folder)) {}
  ZTString preferencesPath() override;
  const char16_t* displayName() const override { return u"Firefox"; }

 private:
  ZTString folder_;
};

class JSettingsNetscape : public JBrowserSettings {
 public:
  // `folder`: the folder of the profile list, `registry`: the old profile registry; empty: the user's.
  explicit JSettingsNetscape(ZTString folder = ZTString(), ZTString registry = ZTString())
      : folder_(std::move(folder)), registry_(std::move(registry)) {}
  ZTString preferencesPath() override;
  const char16_t* displayName() const override { return u"Netscape"; }
  // The profile folder the old registry names after "directory" and a zero byte; its first
  // 100,000 bytes only.
  static ZTString profileFromRegistry(const ZTString& path);

 private:
  ZTString folder_;
  ZTString registry_;
};

}  // namespace comm::dodiv
