#include "net/spec/ConnSpec.h"

namespace comm::dodiv {

namespace {

constexpr const char16_t* kFlagLetters[] = {u"I", u"N", u"R", u"D", u"Pi", u"Pn", u"W",
                                            u"T", u"U", u"C", u"F", u"Pf", u"S", u"Ps"};

ZTString flagWordText(uint32_t word, bool lower) {
  if (word == 0) return ZTString(u"_");
  ZTString text;
  for (uint32_t bit = 0; bit < std::size(kFlagLetters); ++bit) {
    if (word & (1u << bit)) text += kFlagLetters[bit];
  }
  if (lower) text.toLower();
  return text;
}

bool keeps(int32_t value, std::initializer_list<int32_t> allowed) {
  for (int32_t a : allowed) {
    if (a == value) return true;
  }
  return false;
}

}  // namespace

ZTString ProxySourceFlags::toText() const {
  ZTString text = flagWordText(first, false);
  if (second != 0) {
    text += u";";
    text += flagWordText(second, true);
  }
  return text;
}

std::shared_ptr<ConnSpec> ConnSpec::clone() const {
  auto copy = std::make_shared<ConnSpec>(*this);
  copy->auth.httpStatus = keeps(auth.httpStatus, {401, 407}) ? auth.httpStatus : 0;
  copy->auth.scheme = keeps(auth.scheme, {1, 2}) ? auth.scheme : 0;
  copy->auth.state = keeps(auth.state, {1, 2}) ? auth.state : 0;
  return copy;
}

const char16_t* connMethodName(int32_t method) {
  switch (method) {
    case ConnMethod::eDirect: return u"Direct";
    case ConnMethod::eProxy: return u"Proxy";
    case ConnMethod::eSocks: return u"SOCKS";
    case ConnMethod::eTransparent: return u"Transparent";
    case ConnMethod::eSsl: return u"SSL";
    default: return u"none";
  }
}

const char16_t* proxyKindName(int32_t kind) {
  switch (kind) {
    case ProxyKind::eNone: return u"None";
    case ProxyKind::eHttp: return u"HTTP";
    case ProxyKind::eSocks: return u"SOCKS";
    default: return u"Unknown";
  }
}

const char16_t* specSourceName(int32_t source) {
  switch (source) {
    case SpecSource::eManual: return u"Manual";
    case SpecSource::eLastGood: return u"LastGood";
    case SpecSource::eActive: return u"Active";
    case SpecSource::eCda: return u"CDA";
    default: return u"unknown";
  }
}

ZTString ipToString(uint32_t address) {
  const auto* b = reinterpret_cast<const uint8_t*>(&address);
  ZTString text;
  text.format(u"%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return text;
}

ZTString addressAndPortText(uint32_t address, uint16_t port) {
  ZTString text;
  text.format(u"%s:%hu", ipToString(address).c_str(), port);
  return text;
}

ZTString storedProxyText(const ZTString& host, uint16_t port) {
  ZTString text;
  text.format(u"%s : %hu", host.c_str(), port);
  return text;
}

bool parseHostAndPort(const ZTString& text, ZTString& host, uint16_t& port) {
  const int32_t colon = text.find(u":");
  if (colon < 0) return false;
  ZTString h = text.left(colon);
  ZTString p = text.substr(colon + 1);
  h.trim();
  p.trim();
  int32_t value = 0;
  if (p.toInt32(value).isError() || value < 1 || value > 65534) return false;
  host = h;
  port = static_cast<uint16_t>(value);
  return true;
}

ZTString specLogText(const ConnSpec& spec, const ZTString& protocolName, const ZTString& targetHost) {
  ZTString text;
  text.format(u"%s %s:%hu [%s(%s)], method=%s stage=%s source=[%s]", protocolName.c_str(), targetHost.c_str(),
              static_cast<uint16_t>(spec.TargetPort), addressAndPortText(spec.proxyAddress, spec.proxyPort).c_str(),
              proxyKindName(spec.proxyKind), connMethodName(spec.Method), specSourceName(spec.OriginalDetector),
              spec.sources.toText().c_str());
  return text;
}

int32_t specRank(const ConnSpec* spec, bool haveOutcome, bool outcomeFlag) {
  if (!spec || !haveOutcome) return -1;
  switch (spec->Method) {
    case ConnMethod::eSsl:
      if (spec->TargetPort == 443) return 10;
      return spec->TargetPort == 80 ? 30 : 20;
    case ConnMethod::eDirect: return spec->TargetPort == 80 ? 50 : 40;
    case ConnMethod::eTransparent: return outcomeFlag ? 90 : 60;
    case ConnMethod::eProxy: return outcomeFlag ? 100 : 70;
    case ConnMethod::eSocks: return 80;
    default: return -1;
  }
}

}  // namespace comm::dodiv
