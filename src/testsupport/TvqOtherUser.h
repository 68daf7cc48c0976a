// Acting as another process or user inside a test: a fork that runs a function and answers its
// exit code, optionally after becoming `nobody`. Tests run as root on the machines here; one that
// needs a second user skips when it cannot become nobody.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tvqtest {

struct UserIds {
  uint32_t uid = 0;
  uint32_t gid = 0;
};

// nobody's ids, when the account exists.
std::optional<UserIds> nobodyIds();
// True when this process may become nobody (it runs as root and the account exists).
bool canBecomeNobody();

// Runs `act` in a fork of this process and answers what it returned. 91 when the fork could not
// be made or awaited, 92 when the child died of a signal.
int inFork(const std::function<int()>& act);
// The same after the fork has become `user` (groups dropped, then gid, then uid); 90 when it
// could not.
int inForkAs(const UserIds& user, const std::function<int()>& act);
// The same as nobody; -1 when that cannot be done.
int asNobody(const std::function<int()>& act);

// Ends a process at once (SIGKILL); for tidying up after a failed test.
void killProcess(int32_t pid);

// What a test checks of a file system entry without following a final link.
struct EntryFacts {
  bool exists = false;
  bool isDirectory = false;
  bool isLink = false;
  uint32_t owner = 0;
  uint64_t inode = 0;
};
EntryFacts entryFacts(const std::string& path);

// The uid a running process acts as; nullopt when there is no such process.
std::optional<uint32_t> processOwner(int32_t pid);

}  // namespace tvqtest
