#include "testsupport/TvqOtherUser.h"

#include "pal/process/PalArgvChild.h"
#include "pal/security/PalSecurity.h"

namespace tvqtest {

std::optional<UserIds> nobodyIds() {
  uint32_t uid = 0;
  pal::Token token;
  if (!pal::userIdOfName("nobody", uid) || !pal::userToken(uid, 0, token)) return std::nullopt;
  return UserIds{token.uid, token.gid};
}

bool canBecomeNobody() { return pal::effectiveUserId() == 0 && nobodyIds().has_value(); }

int inFork(const std::function<int()>& act) { return pal::runInFork(act); }

int inForkAs(const UserIds& user, const std::function<int()>& act) {
  return pal::runInFork(act, pal::Credentials{user.uid, user.gid, {}});
}

int asNobody(const std::function<int()>& act) {
  const auto nobody = nobodyIds();
  if (pal::effectiveUserId() != 0 || !nobody) return -1;
  return inForkAs(*nobody, act);
}

void killProcess(int32_t pid) { pal::killProcessNow(pid); }

EntryFacts entryFacts(const std::string& path) {
  const pal::EntryFacts facts = pal::posixEntryFacts(path);
  return EntryFacts{facts.exists, facts.isDirectory, facts.isLink, facts.owner, facts.inode};
}

std::optional<uint32_t> processOwner(int32_t pid) {
  uint32_t uid = 0;
  if (!pal::posixFileOwner("/proc/" + std::to_string(pid), uid)) return std::nullopt;
  return uid;
}

}  // namespace tvqtest
