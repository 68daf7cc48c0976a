/*
 * Keeps credentials in secure strings through every copy, orders the keys of the credentials map,
 * and answers for the logged-on user. The copy constructor and the assignment both leave all three
 * strings marked secure. The logged-on source ignores keys, scheduler and time limit, because its
 * answer never depends on them.
 */
#include "net/auth/JCredentials.h"

namespace comm::dodiv {

namespace {

ZTString secureCopy(const ZTString& text) {
  // The copy is secure before the text goes in, so the secret never enters an ordinary buffer of
  // this string.
  ZTString copy(true);
  copy = text;
  copy.setSecure(true);
  return copy;
}

}  // namespace

JCredentials::JCredentials() : domain(true), userName(true), password(true) {}

JCredentials::JCredentials(const ZTString& domain, const ZTString& userName, const ZTString& password)
    : domain(secureCopy(domain)), userName(secureCopy(userName)), password(secureCopy(password)) {}

JCredentials::JCredentials(const JCredentials& other)
    : domain(secureCopy(other.domain)), userName(secureCopy(other.userName)), password(secureCopy(other.password)) {}

JCredentials& JCredentials::operator=(const JCredentials& other) {
  if (this == &other) return *this;
  // Assignment copies into the secure buffers these strings already own.
  domain = other.domain;
  userName = other.userName;
  password = other.password;
  domain.setSecure(true);
  userName.setSecure(true);
  password.setSecure(true);
  return *this;
}

bool JCredentialsKey::operator==(const JCredentialsKey& other) const {
  return scheme == other.scheme && qualifier == other.qualifier;
}

bool JCredentialsKey::operator<(const JCredentialsKey& other) const {
  // The qualifier counts only between equal schemes, which gives the map a strict order: two
  // realms of one scheme are separate entries.
  const int32_t first = scheme.compare(other.scheme).getCode();
  if (first != ZTStatus::eEqualTo) return first == ZTStatus::eLessThan;
  return qualifier.compare(other.qualifier).getCode() == ZTStatus::eLessThan;
}

void JLoggedOnUserSource::getCredentials(const JCredentialsKey&, const JCredentialsKey&,
                                         JCredentialsCallback* callback) {
  if (callback) callback->onUseLogonCredentials();
}

void JLoggedOnUserSource::acquireCredentials(const JCredentialsKey&, const JCredentialsKey&, JScheduler&, int32_t,
                                             JCredentialsCallback* callback) {
  // Answered inside the call, so nothing is left waiting and cancelRequest has nothing to
  // withdraw.
  if (callback) callback->onUseLogonCredentials();
}

}  // namespace comm::dodiv
