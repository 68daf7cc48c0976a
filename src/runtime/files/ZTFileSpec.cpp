#include "runtime/files/ZTFileSpec.h"

#include <string>
#include <vector>

namespace {

struct Parsed {
  std::vector<std::u16string> components;
  bool hasRoot = false;
  bool hasFile = false;

  size_t dirBegin() const { return hasRoot ? 1 : 0; }
  size_t dirEnd() const { return components.size() - (hasFile ? 1 : 0); }
  bool hasDirectories() const { return dirEnd() > dirBegin(); }
  std::u16string& fileName() { return components.back(); }
};

Parsed parse(const ZTString& path, bool asFile) {
  const std::u16string text(path.c_str(), static_cast<size_t>(path.length()));
  Parsed p;
  size_t i = 0;
  while (i <= text.size()) {
    size_t j = text.find(u'\\', i);
    if (j == std::u16string::npos) j = text.size();
    if (j > i) p.components.push_back(text.substr(i, j - i));
    i = j + 1;
  }
  if (text.size() >= 2 && text[0] == u'\\' && text[1] == u'\\' && !p.components.empty()) {
    p.components.front().insert(0, u"\\\\");
    p.hasRoot = true;
  } else if (!p.components.empty() && p.components.front().back() == u':') {
    p.hasRoot = true;
  }
  p.hasFile = asFile && !text.empty() && text.back() != u'\\' && p.components.size() > p.dirBegin();
  return p;
}

std::u16string join(const std::vector<std::u16string>& parts, size_t begin, size_t end) {
  std::u16string out;
  for (size_t i = begin; i < end; ++i) out += parts[i] + u"\\";
  return out;
}

ZTString rebuild(const Parsed& p) {
  std::u16string out = join(p.components, 0, p.dirEnd());
  if (p.hasFile) out += p.components.back();
  return ZTString(out.c_str());
}

// The file name split at its last ".".
void splitName(const std::u16string& name, std::u16string& base, std::u16string& extension) {
  const size_t dot = name.rfind(u'.');
  base = dot == std::u16string::npos ? name : name.substr(0, dot);
  extension = dot == std::u16string::npos ? std::u16string() : name.substr(dot + 1);
}

std::u16string joinName(const std::u16string& base, const std::u16string& extension) {
  return extension.empty() ? base : base + u"." + extension;
}

// Replaces (or, without a text, empties) the base name or the extension inside the file name. A
// base name must be there to be replaced or emptied, an extension to be emptied.
ZTResult editNamePart(Parsed& p, int32_t part, const std::u16string* text) {
  if (!p.hasFile) return ztErrorAt(ZTError::eNotFound, ZT_HERE);
  std::u16string base, extension;
  splitName(p.fileName(), base, extension);
  std::u16string& target = part == ZTFileSpec::eBaseName ? base : extension;
  if (target.empty() && (part == ZTFileSpec::eBaseName || !text)) return ztErrorAt(ZTError::eNotFound, ZT_HERE);
  target = text ? *text : std::u16string();
  p.fileName() = joinName(base, extension);
  return ZTError::eNoError;
}

bool hasLastComponent(const Parsed& p) { return p.components.size() > p.dirBegin(); }

}  // namespace

ZTString ZTFileSpec::getPart(int32_t part, const ZTString& path) {
  Parsed p = parse(path, true);
  std::u16string base, extension;
  if (p.hasFile) splitName(p.fileName(), base, extension);
  switch (part) {
    case eRoot: return p.hasRoot ? ZTString((p.components.front() + u"\\").c_str()) : ZTString();
    case eDirectories: return ZTString(join(p.components, p.dirBegin(), p.dirEnd()).c_str());
    case eRootAndDirectories: return ZTString(join(p.components, 0, p.dirEnd()).c_str());
    case eBaseName: return ZTString(base.c_str());
    case eExtension: return ZTString(extension.c_str());
    case eFileName: return p.hasFile ? ZTString(p.fileName().c_str()) : ZTString();
    case eLastComponent: return hasLastComponent(p) ? ZTString(p.components.back().c_str()) : ZTString();
    default: return ZTString();
  }
}

ZTResult ZTFileSpec::getPartChecked(int32_t part, const ZTString& path, ZTString& out) {
  out = getPart(part, path);
  if (!out.empty()) return ZTError::eNoError;
  if (part == eExtension) {
    out = path;
    return ZTError::eNoError;
  }
  return ztErrorAt(ZTError::eBadParameter, ZT_HERE);
}

ZTResult ZTFileSpec::setPart(int32_t part, ZTString& path, const ZTString& newValue) {
  ZTString replacement;
  ZTResult r = getPartChecked(part, newValue, replacement);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  Parsed p = parse(path, true);
  const Parsed value = parse(replacement, false);
  const std::u16string text(replacement.c_str(), static_cast<size_t>(replacement.length()));
  switch (part) {
    case eRoot:
      if (!p.hasRoot) return ztErrorAt(ZTError::eNotFound, ZT_HERE);
      if (!value.hasRoot) return ztErrorAt(ZTError::eBadParameter, ZT_HERE);
      p.components.front() = value.components.front();
      break;
    case eDirectories:
    case eRootAndDirectories: {
      const bool withRoot = part == eRootAndDirectories;
      if ((withRoot ? p.dirEnd() : p.dirEnd() - p.dirBegin()) == 0) return ztErrorAt(ZTError::eNotFound, ZT_HERE);
      const size_t from = withRoot ? 0 : value.dirBegin();
      if (value.dirEnd() <= from || (withRoot && !value.hasRoot)) return ztErrorAt(ZTError::eBadParameter, ZT_HERE);
      std::vector<std::u16string> next;
      if (!withRoot && p.hasRoot) next.push_back(p.components.front());
      next.insert(next.end(), value.components.begin() + static_cast<std::ptrdiff_t>(from),
                  value.components.begin() + static_cast<std::ptrdiff_t>(value.dirEnd()));
      if (p.hasFile) next.push_back(p.fileName());
      p.hasRoot = withRoot ? true : p.hasRoot;
      p.components = std::move(next);
      break;
    }
    case eBaseName:
    case eExtension: {
      r = editNamePart(p, part, &text);
      if (r.isError()) return r;
      break;
    }
    case eFileName:
      if (!p.hasFile) return ztErrorAt(ZTError::eNotFound, ZT_HERE);
      p.fileName() = text;
      break;
    case eLastComponent:
      if (!hasLastComponent(p)) return ztErrorAt(ZTError::eNotFound, ZT_HERE);
      p.components.back() = text;
      break;
    default: return ZTError::eNoError;
  }
  path = rebuild(p);
  return ZTError::eNoError;
}

ZTResult ZTFileSpec::removePart(int32_t part, ZTString& path) {
  Parsed p = parse(path, true);
  switch (part) {
    case eRoot:
      if (!p.hasRoot) return ztErrorAt(ZTError::eNotFound, ZT_HERE);
      p.components.erase(p.components.begin());
      p.hasRoot = false;
      break;
    case eDirectories:
      if (!p.hasDirectories()) return ztErrorAt(ZTError::eNotFound, ZT_HERE);
      p.components.erase(p.components.begin() + static_cast<std::ptrdiff_t>(p.dirBegin()),
                         p.components.begin() + static_cast<std::ptrdiff_t>(p.dirEnd()));
      break;
    case eBaseName:
    case eExtension: {
      const ZTResult r = editNamePart(p, part, nullptr);
      if (r.isError()) return r;
      break;
    }
    case eFileName:
      if (!p.hasFile) return ztErrorAt(ZTError::eNotFound, ZT_HERE);
      p.components.pop_back();
      p.hasFile = false;
      break;
    case eRootAndDirectories:
      if (!p.hasRoot) return ztErrorAt(ZTError::eNotFound, ZT_HERE);
      p.components.erase(p.components.begin(), p.components.begin() + static_cast<std::ptrdiff_t>(p.dirEnd()));
      p.hasRoot = false;
      break;
    case eLastComponent:
      if (!hasLastComponent(p)) return ztErrorAt(ZTError::eNotFound, ZT_HERE);
      p.components.pop_back();
      p.hasFile = false;
      break;
    default: return ZTError::eNoError;
  }
  path = rebuild(p);
  return ZTError::eNoError;
}

ZTResult ZTFileSpec::addTrailingBackslash(ZTString& path) {
  if (path.endsWith(u"\\") != ZTStatus::eYes) path.append(u"\\");
  return ZTError::eNoError;
}

ZTResult ZTFileSpec::collapseBackslashes(ZTString& path) {
  const bool unc = path.startsWith(u"\\\\") == ZTStatus::eYes;
  int32_t before;
  do {
    before = path.length();
    ZTResult r = path.replaceAll(ZTString(u"\\\\"), ZTString(u"\\"));
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  } while (path.length() != before);
  if (unc) path.prepend(u"\\");
  return ZTError::eNoError;
}

int32_t ZTFileSpec::comparePaths(const ZTString& a, const ZTString& b) {
  if (a.empty() && b.empty()) return 1;
  if (a.empty() || b.empty()) return 0;
  if (a.length() == b.length() && a.compareNoCase(b).getCode() == ZTStatus::eEqualTo) return 1;
  if (a.length() > b.length() && a.compareNoCase(b, b.length()).getCode() == ZTStatus::eEqualTo) return 3;
  if (b.length() > a.length() && b.compareNoCase(a, a.length()).getCode() == ZTStatus::eEqualTo) return 2;
  return 0;
}
