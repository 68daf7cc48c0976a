#include "launcher/action/CAction.h"

#include <mutex>
#include <string>
#include <string_view>

#include "pal/process/PalProcess.h"
#include "runtime/core/ZTLog.h"

namespace {

std::mutex gLiveMutex;
int32_t gLive = 0;

struct Keyword {
  const char16_t* text;
  int32_t value;
};

// In the order the parser tries them.
constexpr Keyword kParsedKinds[] = {
    {u"MeetNow", 1},       {u"ConnectUnattended", 6},  {u"InternalConnectUnattended", 7},
    {u"InternalCreateAndJoin", 25}, {u"Join", 2},      {u"ViewUnattended", 3},
    {u"GetUnattended", 4}, {u"GetUnattendedComputerStatus", 16}, {u"GetCompanies", 5},
    {u"Help", 17},         {u"About", 18},             {u"Preferences", 19},
    {u"Install", 20},      {u"SetupUnattended", 8},    {u"SetupUnattendedSilent", 9},
    {u"SetupUnattendedTerse", 10},
};
constexpr Keyword kCodeKinds[] = {{u"AuthenticateHost", 11}, {u"UnattendedRequest", 14}, {u"RemoveUnattended", 15}};
constexpr Keyword kTriggers[] = {{u"Web", 1}, {u"Tray", 2}, {u"Shortcut", 3}, {u"Other", 6}, {u"RunAtLogon", 5}};
constexpr Keyword kDownloads[] = {{u"Manual", 2}, {u"Auto", 1}, {u"Other", 3}};

bool sameNoCase(const ZTString& a, const char16_t* b) { return a.compareNoCase(b).getCode() == ZTStatus::eEqualTo; }

template <size_t N>
const Keyword* byText(const Keyword (&table)[N], const ZTString& text) {
  for (const Keyword& k : table)
    if (sameNoCase(text, k.text)) return &k;
  return nullptr;
}

template <size_t N>
const char16_t* byValue(const Keyword (&table)[N], int32_t value) {
  for (const Keyword& k : table)
    if (k.value == value) return k.text;
  return nullptr;
}

ZTString toZT(std::u16string_view text) {
  ZTString out;
  out.assign(text.data(), static_cast<int32_t>(text.size()));
  return out;
}

bool isSpace(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

bool CAction::UnitOrder::operator()(const ZTString& a, const ZTString& b) const {
  return std::u16string_view(a.c_str(), static_cast<size_t>(a.length())) <
         std::u16string_view(b.c_str(), static_cast<size_t>(b.length()));
}

void CAction::countLive(int32_t delta) {
  std::lock_guard<std::mutex> lock(gLiveMutex);
  gLive += delta;
}

int32_t CAction::liveCount() {
  std::lock_guard<std::mutex> lock(gLiveMutex);
  return gLive;
}

CAction::CAction() { countLive(1); }

CAction::CAction(const ZTString& commandLine) {
  countLive(1);
  // The split reads the first token by the program-name rules; a stand-in takes that place.
  std::u16string text = u"x ";
  text.append(commandLine.c_str(), static_cast<size_t>(commandLine.length()));
  std::vector<std::u16string> parts = pal::splitCommandLine(text);
  for (size_t i = 1; i < parts.size(); ++i) {
    std::u16string_view token = parts[i];
    while (!token.empty() && isSpace(token.front())) token.remove_prefix(1);
    while (!token.empty() && isSpace(token.back())) token.remove_suffix(1);
    if (!token.empty() && (token.front() == u'/' || token.front() == u'-' || token.front() == u'+')) {
      token.remove_prefix(1);
    }
    const size_t split = token.find(u' ');
    arguments_[toZT(token.substr(0, split))] =
        split == std::u16string_view::npos ? ZTString() : toZT(token.substr(split + 1));
  }
  readArguments_();
}

CAction::CAction(const CAction& other)
    : arguments_(other.arguments_), parseResult_(other.parseResult_), kind_(other.kind_), trigger_(other.trigger_),
      download_(other.download_), machineKey_(other.machineKey_), meetingId_(other.meetingId_),
      setupToken_(other.setupToken_), expertKey_(other.expertKey_), upgrade_(other.upgrade_),
      meetingIdGiven_(other.meetingIdGiven_), params_(other.params_) {
  countLive(1);
}

CAction& CAction::operator=(const CAction& other) = default;

CAction::~CAction() { countLive(-1); }

bool CAction::gotArgument_(const char16_t* key, ZTString& value) {
  if (getArgument(key, value).isError()) return false;
  parseResult_.appendMessage(u"Got argument %s=%s", key, value.c_str());
  return true;
}

void CAction::readArguments_() {
  ZTString value;
  if (gotArgument_(u"Action", value)) {
    if (const Keyword* k = byText(kParsedKinds, value)) kind_ = k->value;
    else if (sameNoCase(value, u"Upgrade")) upgrade_ = true;
  }
  if (gotArgument_(u"Trigger", value))
    if (const Keyword* k = byText(kTriggers, value)) trigger_ = k->value;
  if (gotArgument_(u"Download", value))
    if (const Keyword* k = byText(kDownloads, value)) download_ = k->value;
  if (gotArgument_(u"MeetingID", value) || gotArgument_(u"MeetingId", value)) {
    meetingIdGiven_ = true;
    value.removeAll(u"-");
    int64_t id = 0;
    if (!value.toInt64(id).isError()) meetingId_ = id;
  }
  int64_t number = 0;
  if (gotArgument_(u"MachineKey", value) && !value.toInt64(number).isError()) machineKey_ = number;
  if (gotArgument_(u"Upgrade", value) && sameNoCase(value, u"True")) upgrade_ = true;
  if (gotArgument_(u"UnattendedSetupToken", value) && !value.toInt64(number).isError()) setupToken_ = number;
}

ZTResult CAction::getArgument(const ZTString& key, ZTString& value) const {
  auto it = arguments_.find(key);
  if (it == arguments_.end()) return ZTError::eNotFound;
  value = it->second;
  return ZTError::eNoError;
}

void CAction::setArgument(const ZTString& key, const ZTString& value) { arguments_[key] = value; }
void CAction::removeArgument(const ZTString& key) { arguments_.erase(key); }

void CAction::setAction(int32_t kind) {
  kind_ = kind;
  const char16_t* keyword = byValue(kParsedKinds, kind);
  if (!keyword) keyword = byValue(kCodeKinds, kind);
  if (keyword) {
    setArgument(u"Action", keyword);
  } else if (kind == 0 || (kind >= 21 && kind <= 28 && kind != 25)) {
    removeArgument(u"Action");
  } else {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - unknown action (%d)", u"CAction::setAction()", kind);
  }
}

void CAction::setTrigger(int32_t trigger) {
  trigger_ = trigger;
  if (trigger == 0 || trigger == 4) removeArgument(u"Trigger");
  else if (const char16_t* keyword = byValue(kTriggers, trigger)) setArgument(u"Trigger", keyword);
  else ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - unknown trigger (%d)", u"CAction::setTrigger()", trigger);
}

void CAction::setDownload(int32_t mode) {
  download_ = mode;
  if (mode == 0) removeArgument(u"Download");
  else if (const char16_t* keyword = byValue(kDownloads, mode)) setArgument(u"Download", keyword);
  else ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - unknown download method (%d)", u"CAction::setDownload()", mode);
}

void CAction::setMeetingID(int64_t id) {
  meetingId_ = id;
  setArgument(u"MeetingID", ZTString(id, 10));
}

void CAction::setExpertKey(int64_t key) {
  expertKey_ = key;
  setArgument(u"ExpertKey", ZTString(key, 10));
}

bool CAction::isUnattendedSetupKind() const {
  return kind_ == 8 || kind_ == 11 || kind_ == 12 || kind_ == 13 || kind_ == 15;
}

ZTString CAction::toCommandLine() const {
  ZTString line;
  for (const auto& [key, value] : arguments_) {
    if (value.empty()) continue;
    std::u16string argument = u"/";
    argument.append(key.c_str(), static_cast<size_t>(key.length()));
    argument += u' ';
    argument.append(value.c_str(), static_cast<size_t>(value.length()));
    line += u" ";
    line += toZT(pal::quoteArgument(argument));
  }
  return line;
}
