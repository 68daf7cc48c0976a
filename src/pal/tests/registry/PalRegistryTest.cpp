/*
 * Exercises registry keys, values, views, rights and change watches against hives on disk, each
 * case under a temporary system root that the fixture sets up and removes. Small helpers turn text
 * into raw bytes and failed reads into empty optionals, so that a test can compare a result in one
 * line. For checks across processes the binary starts itself again: a static initializer spots the
 * child flag before main, runs one job and exits with a code that the parent compares with 0.
 * Tests mostly write through one handle, path, thread or process and read through another, which
 * shows that the stored state is shared.
 */
#include "pal/registry/PalRegistry.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pal/clock/PalClock.h"
#include "pal/base/PalTypes.h"
#include "pal/files/PalLocations.h"

extern char** environ;

namespace pal {
namespace {

using namespace reg;
using namespace win32;

// ---- helpers ----

std::string bytesOf(std::u16string_view s, bool withTerminator) {
  std::string b;
  for (char16_t u : s) {
    // Low byte first, as UTF-16 lies in little-endian memory: u'O' (0x004F) becomes 4F 00.
    b.push_back(static_cast<char>(u & 0xFF));
    b.push_back(static_cast<char>(u >> 8));
  }
  // Two zero bytes make one terminator unit, so u"high" gives 4 * 2 + 2 = 10 bytes.
  if (withTerminator) b.append(2, '\0');
  return b;
}

// Widens byte by byte without decoding, so it is right for ASCII only; a multi-byte character
// would come out as several wrong units.
std::u16string wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Hands the error code through unchanged, because many callers expect a particular refusal and not
// just a failure.
uint32_t setDword(const RegKey& k, RegName name, uint32_t v) { return k.setValue(name, REG_DWORD_, &v, sizeof v); }

// Folds a missing value, a refused query, another type and a wrong size into nullopt. The size
// goes in as the room available (4) and comes back as the stored size, so a shorter value is
// caught by the last comparison and a longer one already by the query's own error.
std::optional<uint32_t> getDword(const RegKey& k, RegName name) {
  uint32_t v = 0, type = 0, size = sizeof v;
  if (k.queryValue(name, &type, &v, &size) != ERROR_SUCCESS_ || type != REG_DWORD_ || size != sizeof v)
    return std::nullopt;
  return v;
}

// Opens a handle of its own for each read, so the result shows what is stored under the path and
// not what a writer's handle remembers. The flags are added to the read right, which is how
// callers pick the 32-bit or 64-bit view. A missing key and a missing value both give nullopt.
std::optional<uint32_t> readDword(RegRoot root, RegName path, RegName name, uint32_t flags = 0) {
  RegKey k;
  if (RegKey::open(root, path, KEY_READ_ | flags, k) != ERROR_SUCCESS_) return std::nullopt;
  return getDword(k, name);
}

// Asks for index 0, 1, 2 and so on until the key refuses. The keys must not change meanwhile,
// since an index is only a position in the current list.
std::vector<std::u16string> subKeyNames(const RegKey& k) {
  std::vector<std::u16string> names;
  for (uint32_t i = 0;; ++i) {
    char16_t buf[kMaxKeyNameLength + 1];
    // Set again in each round, because the call replaces the room available, terminator included,
    // with the length of the name, terminator excluded. Carried over, a short name would leave too
    // little room for the next one.
    uint32_t len = kMaxKeyNameLength + 1;
    const uint32_t e = k.enumKey(i, buf, &len);
    if (e != ERROR_SUCCESS_) {
      // Only running out of items is a proper end. Another error marks the test as failed, yet
      // still ends the loop, and the names found so far are returned.
      EXPECT_EQ(e, ERROR_NO_MORE_ITEMS_);
      break;
    }
    names.emplace_back(buf, len);
  }
  return names;
}

// Works like subKeyNames, with room for names of up to 511 units and a terminator. The three null
// pointers leave out type, data and data size, so the size of the data cannot make a round fail.
std::vector<std::u16string> valueNames(const RegKey& k) {
  std::vector<std::u16string> names;
  for (uint32_t i = 0;; ++i) {
    char16_t buf[512];
    uint32_t len = 512;
    const uint32_t e = k.enumValue(i, buf, &len, nullptr, nullptr, nullptr);
    if (e != ERROR_SUCCESS_) {
      EXPECT_EQ(e, ERROR_NO_MORE_ITEMS_);
      break;
    }
    names.emplace_back(buf, len);
  }
  return names;
}

// ---- the child program: this test binary started again with --tvq-reg-child ----

RegRoot rootNamed(const std::string& s) { return s == "HKLM" ? RegRoot::LocalMachine : RegRoot::CurrentUser; }

// Exit codes: 0 success; anything else names the first failed step.
int childMain(const std::vector<std::string>& a) {
  // Arguments are read with at(), so a missing one throws. Nothing catches that during static
  // initialization, so the process aborts and waitChild reports 128 + 6 = 134 instead of one of
  // the codes below.
  const std::string& job = a.at(0);
  if (job == "write") {  // write <root> <path> <prefix> <count>: values <prefix><i> = i
    RegKey k;
    if (RegKey::create(rootNamed(a.at(1)), wide(a.at(2)), KEY_WRITE_, k) != ERROR_SUCCESS_) return 2;
    const int count = std::stoi(a.at(4));
    for (int i = 0; i < count; ++i)
      if (setDword(k, wide(a.at(3) + std::to_string(i)), static_cast<uint32_t>(i)) != ERROR_SUCCESS_) return 3;
    return 0;
  }
  if (job == "set") {  // set <root> <path> <name>
    RegKey k;
    // Opens and never creates, with the set right alone: the job is meant for a key that the
    // parent already holds and perhaps watches, and creating one would itself be a change.
    if (RegKey::open(rootNamed(a.at(1)), wide(a.at(2)), KEY_SET_VALUE_, k) != ERROR_SUCCESS_) return 2;
    return setDword(k, wide(a.at(3)), 1) == ERROR_SUCCESS_ ? 0 : 3;
  }
  if (job == "delete") {  // delete <root> <path>
    return RegKey::deleteKey(rootNamed(a.at(1)), wide(a.at(2))) == ERROR_SUCCESS_ ? 0 : 2;
  }
  // The group must go before the user, because once setuid has given up root the process may no
  // longer change its group. A failure of either gives 90, so a child that is still privileged
  // never reaches the checks.
  if (job == "nobody-existing" || job == "nobody-absent") {
    // Runs as an unprivileged user against the machine hive.
    if (setgid(65534) != 0 || setuid(65534) != 0) return 90;
    RegKey k;
    // With no machine hive on disk, a reader must be told that the key is not found, a creator
    // that access is denied, and neither attempt may leave a database behind. The last check has
    // to follow the two calls for that reason.
    if (job == "nobody-absent") {
      if (RegKey::open(RegRoot::LocalMachine, u"SOFTWARE", KEY_READ_, k) != ERROR_FILE_NOT_FOUND_) return 10;
      if (RegKey::create(RegRoot::LocalMachine, u"SOFTWARE\\X", KEY_READ_, k) != ERROR_ACCESS_DENIED_) return 11;
      if (access(registryMachineDatabasePath().c_str(), F_OK) == 0) return 12;
      return 0;
    }
    if (RegKey::open(RegRoot::LocalMachine, u"SOFTWARE\\Orvane\\ZTRT", KEY_READ_, k) != ERROR_SUCCESS_) return 20;
    // An empty optional also differs from 7, so a value that cannot be read fails here too.
    if (getDword(k, u"Mode") != 7u) return 21;
    // This handle was opened for reading, so the refusal comes from its own rights. The open for
    // writing that follows shows that this user cannot get a better handle either.
    if (setDword(k, u"Mode", 8) != ERROR_ACCESS_DENIED_) return 22;
    RegKey w;
    if (RegKey::open(RegRoot::LocalMachine, u"SOFTWARE\\Orvane\\ZTRT", KEY_WRITE_, w) != ERROR_ACCESS_DENIED_)
      return 23;
    // Asking for the maximum succeeds with whatever the user may have, which here is exactly the
    // read rights. For a user who may write, the same request gives a handle that can also set and
    // create, as TheRightsOfAHandleAreEnforced shows.
    if (RegKey::open(RegRoot::LocalMachine, u"SOFTWARE\\Orvane\\ZTRT", MAXIMUM_ALLOWED_, w) != ERROR_SUCCESS_ ||
        w.access() != KEY_READ_)
      return 24;
    if (setDword(RegKey::predefined(RegRoot::LocalMachine), u"Root", 1) != ERROR_ACCESS_DENIED_) return 25;
    if (RegKey::create(RegRoot::LocalMachine, u"SOFTWARE\\New", KEY_READ_, w) != ERROR_ACCESS_DENIED_) return 26;
    uint32_t disp = 0;
    // A create call on a key that exists is only an open, so a reader may make it. The disposition
    // proves that nothing was created, in contrast to the refused call for a new key just before.
    if (RegKey::create(RegRoot::LocalMachine, u"SOFTWARE\\Orvane", KEY_READ_, w, &disp) != ERROR_SUCCESS_ ||
        disp != REG_OPENED_EXISTING_KEY_)
      return 27;
    if (RegKey::deleteKey(RegRoot::LocalMachine, u"SOFTWARE\\Orvane\\ZTRT") != ERROR_ACCESS_DENIED_) return 28;
    if (k.deleteValue(u"Mode") != ERROR_ACCESS_DENIED_) return 29;
    return 0;
  }
  return 99;
}

// Runs before main: a child start never reaches the test runner.
[[maybe_unused]] const bool kChildStarted = [] {
  // An initializer gets no argc or argv, so the arguments are taken from the proc file system.
  // They stand there one after another, each ended by a zero byte, which is why getline splits at
  // '\0'.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> args;
  std::string arg;
  while (std::getline(in, arg, '\0')) args.push_back(arg);
  // The program name, the flag and a job make three arguments at least. For example, flag,
  // "delete", "HKCU" and a path after the program name hand childMain the three strings from
  // "delete" on. A normal test run returns false here and goes on to main.
  if (args.size() < 3 || args[1] != "--tvq-reg-child") return false;
  // Dynamic initialization runs from top to bottom, so a job must not use an object that is
  // defined further down and needs code to initialize it.
  const int code = childMain(std::vector<std::string>(args.begin() + 2, args.end()));
  // Leaves without running destructors or exit handlers, since the program around this initializer
  // is only partly set up.
  std::_Exit(code);
}();

// Starts a fresh process image, so the child inherits no open key or connection objects and has to
// reach the hives by itself. It returns without waiting, which lets a caller run several children
// at once; each one then needs its waitChild call.
pid_t startChild(const std::vector<std::string>& args) {
  std::vector<std::string> all{"/proc/self/exe", "--tvq-reg-child"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of the vector above, so that vector must neither grow nor
  // go away before the spawn call returns. The null pointer added afterwards marks the end of the
  // list.
  for (auto& s : all) argv.push_back(s.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn returns its error number directly and 0 on success, so any other value means that
  // there is no child to wait for.
  if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// Turns the wait status into one number: the exit code after a normal end, 128 plus the signal
// number after a crash, so signal 11 gives 139, and -1 when the wait itself fails. The codes of
// childMain stay below 128, which keeps the cases apart.
int waitChild(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Gives -1 for a child that never started, so a comparison with 0 also catches a failed start.
int runChild(const std::vector<std::string>& args) {
  const pid_t pid = startChild(args);
  return pid > 0 ? waitChild(pid) : -1;
}

// ---- fixture: every case in a system root of its own ----

class PalRegistry : public ::testing::Test {
 protected:
  // The new root has to be in place before the locations are reloaded, or the reload would settle
  // on the previous one.
  void SetUp() override {
    // A writable array and not a pointer to a literal, because mkdtemp replaces the X characters
    // in place.
    char dir[] = "/tmp/tvq-registry-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    root_ = dir;
    oldRoot_ = systemRoot();
    setSystemRoot(root_);
    reloadRegistryLocations();
  }
  // Undoes what a case may have changed for the whole process. The reload drops the open database
  // connections, so it comes before the directory is removed. The error code variant of remove_all
  // keeps a failed cleanup from throwing out of the fixture.
  void TearDown() override {
    setClock(nullptr);
    reloadRegistryLocations();
    setSystemRoot(oldRoot_);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  // Uses EXPECT because the ASSERT macros return without a value and so cannot stand in a function
  // that returns a key. After a failure the test therefore goes on, and its next call on the key
  // fails as well. Intermediate keys of the path are made too.
  static RegKey makeKey(RegRoot root, std::u16string_view path, uint32_t access = KEY_ALL_ACCESS_) {
    RegKey k;
    EXPECT_EQ(RegKey::create(root, path, access, k), ERROR_SUCCESS_);
    return k;
  }

  std::string root_;
  std::string oldRoot_;
};

// ---- values ----

struct RawCase {
  // Serves as the trace text and, widened, as the name of the value.
  const char* label;
  uint32_t type;
  std::string bytes;
};

// Each value is queried in several ways: for type and size alone, for existence alone, with more
// room than needed, and with too little. The bytes must come back as they went in whatever the
// type says, so strings are neither terminated nor cut to an even size.
TEST_F(PalRegistry, TypedValuesRoundTripAsRawBytes) {
  const uint32_t dword = 0x12345678u;
  const uint64_t qword = 0x0102030405060708ull;
  // Literals with zeros inside carry an explicit length, since they would otherwise end at the
  // first zero. The multi-string counts 3 + 1 + 3 + 1 + 1 = 9 units, so 18 bytes, and already
  // holds its own terminators, hence the false.
  const RawCase cases[] = {
      {"dword", REG_DWORD_, std::string(reinterpret_cast<const char*>(&dword), 4)},
      {"qword", REG_QWORD_, std::string(reinterpret_cast<const char*>(&qword), 8)},
      {"big-endian dword", REG_DWORD_BIG_ENDIAN_, std::string("\x12\x34\x56\x78", 4)},
      {"binary with zeros", REG_BINARY_, std::string("\x00\xFF\x00\x01\x02", 5)},
      {"empty binary", REG_BINARY_, std::string()},
      {"string with terminator", REG_SZ_, bytesOf(u"Orvane", true)},
      {"string without terminator", REG_SZ_, bytesOf(u"Orvane", false)},
      {"odd-sized string", REG_SZ_, std::string("abc", 3)},
      {"expandable string", REG_EXPAND_SZ_, bytesOf(u"%HOME%\\x", true)},
      {"multi-string", REG_MULTI_SZ_, bytesOf(std::u16string(u"one\0two\0\0", 9), false)},
      {"none", REG_NONE_, std::string("\x01", 1)},
      {"unknown type", 0x7654321u, std::string("zz", 2)},
  };
  RegKey k = makeKey(RegRoot::CurrentUser, u"Software\\Orvane\\Raw");
  for (const RawCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::u16string name = wide(c.label);
    const uint32_t n = static_cast<uint32_t>(c.bytes.size());
    ASSERT_EQ(k.setValue(name, c.type, c.bytes.data(), n), ERROR_SUCCESS_);

    // Start values that no case expects, so an output left untouched shows up. For the empty
    // binary value the size really has to be written as 0.
    uint32_t type = 0xFFFF, size = 0xFFFF;
    EXPECT_EQ(k.queryValue(name, &type, nullptr, &size), ERROR_SUCCESS_);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(size, n);
    EXPECT_EQ(k.queryValue(name, nullptr, nullptr, nullptr), ERROR_SUCCESS_) << "existence check";

    // Sixteen spare bytes with a known filling reveal a write past the end. The terminated
    // u"Orvane" has 14 bytes, so the buffer has 30, the size must come back as 14 and buf[14] must
    // still be 0x5A.
    std::string buf(n + 16, '\x5A');
    type = 0;
    size = static_cast<uint32_t>(buf.size());
    EXPECT_EQ(k.queryValue(name, &type, buf.data(), &size), ERROR_SUCCESS_);
    EXPECT_EQ(type, c.type);
    ASSERT_EQ(size, n);
    EXPECT_EQ(buf.substr(0, n), c.bytes);
    EXPECT_EQ(buf[n], '\x5A') << "nothing written past the value";

    // An empty value is skipped, as no buffer is too small for it and n - 1 would wrap around.
    if (n > 0) {
      type = 0;
      size = n - 1;
      EXPECT_EQ(k.queryValue(name, &type, buf.data(), &size), ERROR_MORE_DATA_);
      EXPECT_EQ(size, n) << "the size needed";
      EXPECT_EQ(type, c.type);
      // A buffer with room for 0 bytes is not the same as no buffer: the null pointer above asked
      // for the size and succeeded, while this call must report more data. Both deliver the size
      // needed.
      size = 0;
      EXPECT_EQ(k.queryValue(name, nullptr, buf.data(), &size), ERROR_MORE_DATA_);
      EXPECT_EQ(size, n);
    }
  }
}

TEST_F(PalRegistry, MissingValuesAndKeysAnswerFileNotFound) {
  RegKey k = makeKey(RegRoot::CurrentUser, u"Software\\Orvane");
  // Markers that must survive the failed queries: a missing value leaves the caller's type and
  // size alone.
  uint32_t type = 77, size = 77;
  char buf[8];
  EXPECT_EQ(k.queryValue(u"Missing", &type, buf, &size), ERROR_FILE_NOT_FOUND_);
  EXPECT_EQ(type, 77u);
  EXPECT_EQ(size, 77u);
  EXPECT_EQ(k.queryValue(u"", &type, nullptr, &size), ERROR_FILE_NOT_FOUND_) << "unset default value";
  EXPECT_EQ(k.deleteValue(u"Missing"), ERROR_FILE_NOT_FOUND_);

  // Opened on purpose before the failing call, so that the check below proves the old handle was
  // dropped and not merely never set.
  RegKey missing = makeKey(RegRoot::CurrentUser, u"Software\\Other");
  EXPECT_EQ(RegKey::open(RegRoot::CurrentUser, u"Software\\Orvane\\Nope", KEY_READ_, missing),
            ERROR_FILE_NOT_FOUND_);
  EXPECT_FALSE(missing.isOpen()) << "a failed open leaves the result closed";
  EXPECT_EQ(RegKey::open(RegRoot::CurrentUser, u"Nope\\Deeper", KEY_READ_, missing), ERROR_FILE_NOT_FOUND_);
  EXPECT_EQ(RegKey::deleteKey(RegRoot::CurrentUser, u"Software\\Orvane\\Nope"), ERROR_FILE_NOT_FOUND_);
  EXPECT_EQ(RegKey::open(RegRoot::LocalMachine, u"SOFTWARE\\Nope", KEY_READ_, missing), ERROR_FILE_NOT_FOUND_);
}

TEST_F(PalRegistry, BadArgumentsAreRefused) {
  RegKey k = makeKey(RegRoot::CurrentUser, u"Software\\Orvane");
  char buf[4];
  EXPECT_EQ(k.queryValue(u"x", nullptr, buf, nullptr), ERROR_INVALID_PARAMETER_) << "buffer without size";
  EXPECT_EQ(k.setValue(u"x", REG_BINARY_, nullptr, 4), ERROR_INVALID_PARAMETER_);
  EXPECT_EQ(k.setValue(u"x", REG_BINARY_, nullptr, 0), ERROR_SUCCESS_) << "an empty value needs no data";
  uint32_t len = 4;
  EXPECT_EQ(k.enumKey(0, nullptr, &len), ERROR_INVALID_PARAMETER_);
  EXPECT_EQ(k.enumValue(0, nullptr, &len, nullptr, nullptr, nullptr), ERROR_INVALID_PARAMETER_);
  RegKey out;
  // The two view flags contradict each other, and the call must refuse them instead of choosing
  // one. The key is missing in this hive as well, so the flags are judged before the path is
  // looked up.
  EXPECT_EQ(RegKey::open(RegRoot::CurrentUser, u"Software", KEY_READ_ | KEY_WOW64_32KEY_ | KEY_WOW64_64KEY_, out),
            ERROR_INVALID_PARAMETER_);

  // A key that was never opened must answer with an invalid handle for each kind of call. That
  // differs from a handle whose key was deleted, which answers ERROR_KEY_DELETED_.
  RegKey closed;
  EXPECT_EQ(closed.queryValue(u"x", nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE_);
  EXPECT_EQ(closed.setValue(u"x", REG_NONE_, nullptr, 0), ERROR_INVALID_HANDLE_);
  EXPECT_EQ(closed.openSubKey(u"x", KEY_READ_, out), ERROR_INVALID_HANDLE_);
  RegKeyInfo info;
  EXPECT_EQ(closed.queryInfo(info), ERROR_INVALID_HANDLE_);
  RegistryWatch w;
  EXPECT_EQ(RegistryWatch::watch(closed, false, REG_NOTIFY_CHANGE_LAST_SET_, w), ERROR_INVALID_HANDLE_);
}

TEST_F(PalRegistry, TheEmptyNameIsTheDefaultValue) {
  RegKey k = makeKey(RegRoot::CurrentUser, u"Software\\Orvane");
  const std::string text = bytesOf(u"default", true);
  ASSERT_EQ(k.setValue(u"", REG_SZ_, text.data(), static_cast<uint32_t>(text.size())), ERROR_SUCCESS_);
  // A variable gives the null its type, so the name is passed as a null string pointer.
  const char16_t* none = nullptr;
  uint32_t type = 0, size = 0;
  EXPECT_EQ(k.queryValue(none, &type, nullptr, &size), ERROR_SUCCESS_) << "a null name is the default value";
  EXPECT_EQ(type, REG_SZ_);
  EXPECT_EQ(size, text.size());
  // The default value takes part in the enumeration like the others: its name has length 0, but
  // the terminator is still written.
  char16_t name[4];
  uint32_t len = 4;
  EXPECT_EQ(k.enumValue(0, name, &len, nullptr, nullptr, nullptr), ERROR_SUCCESS_);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(name[0], u'\0');
  EXPECT_EQ(k.deleteValue(none), ERROR_SUCCESS_);
  EXPECT_EQ(k.queryValue(u"", nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND_);
}

TEST_F(PalRegistry, OverwritingKeepsNameAndPlaceButTakesTheNewTypeAndSize) {
  RegKey k = makeKey(RegRoot::CurrentUser, u"Software\\Orvane");
  ASSERT_EQ(setDword(k, u"Level", 1), ERROR_SUCCESS_);
  ASSERT_EQ(setDword(k, u"Other", 2), ERROR_SUCCESS_);
  const std::string text = bytesOf(u"high", true);
  // Differs from the stored name in case only, so it must replace the first value and not add a
  // third. Type and size change from a 4-byte number to a 10-byte string, while the spelling
  // "Level" and its place before "Other" stay.
  ASSERT_EQ(k.setValue(u"LEVEL", REG_SZ_, text.data(), static_cast<uint32_t>(text.size())), ERROR_SUCCESS_);
  EXPECT_EQ(valueNames(k), (std::vector<std::u16string>{u"Level", u"Other"}));
  uint32_t type = 0, size = 0;
  EXPECT_EQ(k.queryValue(u"level", &type, nullptr, &size), ERROR_SUCCESS_);
  EXPECT_EQ(type, REG_SZ_);
  EXPECT_EQ(size, text.size());
}

TEST_F(PalRegistry, OutsideTextNeverChangesWhatTheStoreDoes) {
  // Names with quotes, statement text and the wildcards of SQL pattern matching. Pasted into a
  // statement they would break or change it; bound as plain data they are names like others.
  const std::u16string odd[] = {u"'; DROP TABLE keys; --", u"%", u"_", u"\"quoted\"", u"a' OR '1'='1", u"*?[]"};
  RegKey k = makeKey(RegRoot::CurrentUser, u"Software\\Orvane");
  uint32_t i = 0;
  for (const auto& name : odd) {
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    ASSERT_EQ(setDword(k, name, i), ERROR_SUCCESS_);
    RegKey sub;
    // The same text is used for a value and a subkey, so both kinds of lookup are covered and the
    // two must not get in each other's way.
    ASSERT_EQ(k.createSubKey(name, KEY_ALL_ACCESS_, sub), ERROR_SUCCESS_);
    EXPECT_EQ(getDword(k, name), i);
    ++i;
  }
  EXPECT_EQ(valueNames(k).size(), std::size(odd));
  EXPECT_EQ(subKeyNames(k).size(), std::size(odd));
  EXPECT_EQ(k.queryValue(u"%", nullptr, nullptr, nullptr), ERROR_SUCCESS_);
  // Treated as patterns, the stored names "%" and "_" would both match this one-letter name.
  EXPECT_EQ(k.queryValue(u"x", nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND_) << "no pattern matching";
}

// ---- names and paths ----

TEST_F(PalRegistry, KeyNamesIgnoreCaseAndKeepTheFirstSpelling) {
  uint32_t disp = 0;
  RegKey first, second;
  ASSERT_EQ(RegKey::create(RegRoot::LocalMachine, u"SOFTWARE\\Orvane\\ZTRT", KEY_ALL_ACCESS_, first, &disp),
            ERROR_SUCCESS_);
  EXPECT_EQ(disp, REG_CREATED_NEW_KEY_);
  // Both the parent and the last name are spelled differently here, and the disposition shows that
  // the existing key was found all the same.
  ASSERT_EQ(RegKey::create(RegRoot::LocalMachine, u"Software\\Orvane\\ZtRT", KEY_ALL_ACCESS_, second, &disp),
            ERROR_SUCCESS_);
  EXPECT_EQ(disp, REG_OPENED_EXISTING_KEY_);
  ASSERT_EQ(setDword(first, u"Shared", 5), ERROR_SUCCESS_);
  EXPECT_EQ(getDword(second, u"sHARED"), 5u);

  RegKey parent;
  ASSERT_EQ(RegKey::open(RegRoot::LocalMachine, u"software\\ORVANE", KEY_READ_, parent), ERROR_SUCCESS_);
  // One entry in the first spelling: the second create call neither added a key nor renamed the
  // old one.
  EXPECT_EQ(subKeyNames(parent), std::vector<std::u16string>{u"ZTRT"});
}

struct CaseCase {
  std::u16string a, b;
  // Tells whether the second spelling must reach the key that the first one created.
  bool same;
};

// Creates a key in one spelling and then in the other; the disposition of the second call tells
// whether the two fold together. Value names are checked against the same table. Folding maps one
// letter to one letter, so "straße" with 6 letters can never equal "STRASSE" with 7.
TEST_F(PalRegistry, CaseFoldingCoversUnicodeLetters) {
  const CaseCase cases[] = {
      {u"Ärger", u"äRGER", true},  {u"Σigma", u"σIGMA", true},  {u"Привет", u"пРИВЕТ", true},
      {u"abc", u"ABC", true},      {u"straße", u"STRASSE", false}, {u"a", u"b", false},
      {u"i", u"\u0130", false},  // dotted capital I is not the upper case of i in the simple mapping
  };
  for (const CaseCase& c : cases) {
    SCOPED_TRACE(std::string(c.a.begin(), c.a.end()));
    const std::u16string base = u"Software\\Case\\";
    RegKey k;
    ASSERT_EQ(RegKey::create(RegRoot::CurrentUser, base + c.a, KEY_ALL_ACCESS_, k), ERROR_SUCCESS_);
    uint32_t disp = 0;
    RegKey other;
    ASSERT_EQ(RegKey::create(RegRoot::CurrentUser, base + c.b, KEY_ALL_ACCESS_, other, &disp), ERROR_SUCCESS_);
    EXPECT_EQ(disp, c.same ? REG_OPENED_EXISTING_KEY_ : REG_CREATED_NEW_KEY_);
    ASSERT_EQ(setDword(k, c.a, 1), ERROR_SUCCESS_);
    EXPECT_EQ(k.queryValue(c.b, nullptr, nullptr, nullptr), c.same ? ERROR_SUCCESS_ : ERROR_FILE_NOT_FOUND_);
    // Both handles are closed and both spellings deleted so that cases cannot meet each other's
    // keys. Where the spellings are the same key, the second deletion finds nothing, which is why
    // the results are not checked.
    k.close();
    other.close();
    RegKey::deleteKey(RegRoot::CurrentUser, base + c.a);
    RegKey::deleteKey(RegRoot::CurrentUser, base + c.b);
  }
}

TEST_F(PalRegistry, PathsToleratePaddingSeparatorsAndEmptyMeansTheKeyItself) {
  RegKey k = makeKey(RegRoot::CurrentUser, u"Software\\Orvane\\Paths");
  ASSERT_EQ(setDword(k, u"v", 3), ERROR_SUCCESS_);
  // Doubled, leading and trailing separators must all lead to the key that the plain path created
  // above.
  for (std::u16string_view p : {u"Software\\\\Orvane\\Paths\\", u"\\Software\\Orvane\\\\\\Paths",
                                u"Software\\Orvane\\Paths\\\\"}) {
    EXPECT_EQ(readDword(RegRoot::CurrentUser, p, u"v"), 3u);
  }
  RegKey self;
  ASSERT_EQ(k.openSubKey(u"", KEY_READ_, self), ERROR_SUCCESS_);
  EXPECT_EQ(getDword(self, u"v"), 3u);
  const char16_t* none = nullptr;
  ASSERT_EQ(k.openSubKey(none, KEY_READ_, self), ERROR_SUCCESS_);
  EXPECT_EQ(getDword(self, u"v"), 3u);
  // Source and result are one object here, so the open has to take what it needs from the old
  // handle before it replaces it.
  ASSERT_EQ(self.openSubKey(u"", KEY_READ_, self), ERROR_SUCCESS_) << "the result may be the key itself";
  EXPECT_EQ(getDword(self, u"v"), 3u);
  uint32_t disp = 0;
  // A path of separators alone has no names in it, so it means the key itself, like the empty
  // path, and nothing is created.
  ASSERT_EQ(k.createSubKey(u"\\", KEY_READ_, self, &disp), ERROR_SUCCESS_);
  EXPECT_EQ(disp, REG_OPENED_EXISTING_KEY_);

  // The limit counts units of a single name: exactly the maximum is accepted and one more is
  // refused.
  const std::u16string longest(kMaxKeyNameLength, u'k');
  RegKey sub;
  EXPECT_EQ(k.createSubKey(longest, KEY_READ_, sub), ERROR_SUCCESS_);
  EXPECT_EQ(k.createSubKey(longest + u"k", KEY_READ_, sub), ERROR_INVALID_PARAMETER_);
  // There is no subkey "a", yet the answer is not file not found, so the lengths are checked along
  // the whole path before the lookup.
  EXPECT_EQ(k.openSubKey(u"a\\" + longest + u"k", KEY_READ_, sub), ERROR_INVALID_PARAMETER_);
}

// ---- keys ----

TEST_F(PalRegistry, CreateMakesMissingParentsAndReportsWhatItDid) {
  uint32_t disp = 0;
  RegKey k;
  ASSERT_EQ(RegKey::create(RegRoot::CurrentUser, u"Software\\A\\B\\C", KEY_ALL_ACCESS_, k, &disp), ERROR_SUCCESS_);
  EXPECT_EQ(disp, REG_CREATED_NEW_KEY_);
  EXPECT_TRUE(k.isOpen());
  RegKey probe;
  EXPECT_EQ(RegKey::open(RegRoot::CurrentUser, u"Software\\A", KEY_READ_, probe), ERROR_SUCCESS_);
  EXPECT_EQ(RegKey::open(RegRoot::CurrentUser, u"Software\\A\\B", KEY_READ_, probe), ERROR_SUCCESS_);
  ASSERT_EQ(RegKey::create(RegRoot::CurrentUser, u"Software\\A\\B\\C", KEY_ALL_ACCESS_, k, &disp), ERROR_SUCCESS_);
  EXPECT_EQ(disp, REG_OPENED_EXISTING_KEY_);
  // This key came into being only as a parent of the first create call, and it must count as
  // existing like one that was asked for by name.
  ASSERT_EQ(RegKey::create(RegRoot::CurrentUser, u"Software\\A\\B", KEY_ALL_ACCESS_, k, &disp), ERROR_SUCCESS_);
  EXPECT_EQ(disp, REG_OPENED_EXISTING_KEY_);
}

TEST_F(PalRegistry, SubkeysEnumerateByNameWithoutCaseUntilNoMoreItems) {
  RegKey k = makeKey(RegRoot::CurrentUser, u"Software\\Enum");
  // Created out of order, so that the expected list shows sorting by name and not the order of
  // creation.
  for (const char16_t* n : {u"delta", u"Alpha", u"charlie", u"Bravo"}) {
    RegKey sub;
    ASSERT_EQ(k.createSubKey(n, KEY_READ_, sub), ERROR_SUCCESS_);
  }
  EXPECT_EQ(subKeyNames(k), (std::vector<std::u16string>{u"Alpha", u"Bravo", u"charlie", u"delta"}));

  char16_t buf[16];
  uint32_t len = 7;  // "charlie" has 7 units and needs room for its terminator
  EXPECT_EQ(k.enumKey(2, buf, &len), ERROR_MORE_DATA_);
  EXPECT_EQ(len, 7u);
  len = 8;
  // Filled with a visible character so that the terminator at buf[7] must have been written by the
  // call. The comparison over 8 units includes it.
  std::fill(std::begin(buf), std::end(buf), u'#');
  EXPECT_EQ(k.enumKey(2, buf, &len), ERROR_SUCCESS_);
  EXPECT_EQ(len, 7u);
  EXPECT_EQ(std::u16string(buf, 8), std::u16string(u"charlie\0", 8));
  len = 16;
  // Four subkeys have the indexes 0 to 3, so 4 is the first one past the end; an index far beyond
  // must give the same answer.
  EXPECT_EQ(k.enumKey(4, buf, &len), ERROR_NO_MORE_ITEMS_);
  EXPECT_EQ(k.enumKey(1000, buf, &len), ERROR_NO_MORE_ITEMS_);
}

TEST_F(PalRegistry, ValuesEnumerateInCreationOrderWithTheirData) {
  RegKey k = makeKey(RegRoot::CurrentUser, u"Software\\Enum");
  // The three names are neither rising nor falling in the alphabet, so only the order of creation
  // gives the list expected below.
  ASSERT_EQ(setDword(k, u"zulu", 1), ERROR_SUCCESS_);
  ASSERT_EQ(setDword(k, u"alpha", 2), ERROR_SUCCESS_);
  const std::string text = bytesOf(u"mike!", true);
  ASSERT_EQ(k.setValue(u"mike", REG_SZ_, text.data(), static_cast<uint32_t>(text.size())), ERROR_SUCCESS_);
  EXPECT_EQ(valueNames(k), (std::vector<std::u16string>{u"zulu", u"alpha", u"mike"}));

  char16_t name[8];
  // Room for 4 bytes against a string of 5 units and a terminator, 12 bytes in all. The call must
  // fail for the data but still deliver name, type and the size needed.
  uint32_t nameLen = 8, type = 0, size = 4;
  char data[32];
  EXPECT_EQ(k.enumValue(2, name, &nameLen, &type, data, &size), ERROR_MORE_DATA_);
  EXPECT_EQ(size, text.size()) << "the data size needed";
  EXPECT_EQ(type, REG_SZ_);
  EXPECT_EQ(std::u16string(name, nameLen), u"mike") << "the name is given even when the data does not fit";
  // The name "mike" has 4 units and needs room for 5. The data size was set to 12 by the call
  // before, so only the name can be too long here.
  nameLen = 4;
  EXPECT_EQ(k.enumValue(2, name, &nameLen, &type, data, &size), ERROR_MORE_DATA_) << "no room for the terminator";
  nameLen = 8;
  size = sizeof data;
  ASSERT_EQ(k.enumValue(2, name, &nameLen, &type, data, &size), ERROR_SUCCESS_);
  EXPECT_EQ(std::string(data, size), text);
  nameLen = 8;
  EXPECT_EQ(k.enumValue(3, name, &nameLen, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS_);
}

// Lengths of names are counted in units without terminator and lengths of data in bytes. A clock
// moved by hand makes the last write time exact.
TEST_F(PalRegistry, QueryInfoCountsAndMeasuresInUnitsAndBytes) {
  // The test keeps its own reference so that it can move the clock after handing it over; TearDown
  // takes the clock out again.
  auto clock = std::make_shared<ManualClock>(133000000000000000ull, 0);
  setClock(clock);
  RegKey k = makeKey(RegRoot::CurrentUser, u"Software\\Info");
  RegKeyInfo info;
  ASSERT_EQ(k.queryInfo(info), ERROR_SUCCESS_);
  EXPECT_EQ(info.subKeys, 0u);
  EXPECT_EQ(info.values, 0u);
  EXPECT_EQ(info.maxSubKeyLen, 0u);
  EXPECT_EQ(info.maxValueNameLen, 0u);
  EXPECT_EQ(info.maxValueLen, 0u);
  EXPECT_EQ(info.lastWriteTime, 133000000000000000ull);

  for (const char16_t* n : {u"a", u"abcdef", u"abc"}) {
    RegKey sub;
    ASSERT_EQ(k.createSubKey(n, KEY_READ_, sub), ERROR_SUCCESS_);
  }
  // Moved after the subkeys and before the values, so the time expected at the end can only come
  // from a value write. One second is 10,000,000 ticks of 100 ns, the amount added in the last
  // check.
  clock->advanceMillis(1000);
  // The default value counts as one of the 3 values although its name adds nothing to the longest
  // name. The maxima come from different values: 8 units from "longname" and 10 bytes from "xy".
  ASSERT_EQ(k.setValue(u"", REG_BINARY_, "1234", 4), ERROR_SUCCESS_);
  ASSERT_EQ(k.setValue(u"xy", REG_BINARY_, "0123456789", 10), ERROR_SUCCESS_);
  ASSERT_EQ(k.setValue(u"longname", REG_BINARY_, "abc", 3), ERROR_SUCCESS_);
  ASSERT_EQ(k.queryInfo(info), ERROR_SUCCESS_);
  EXPECT_EQ(info.subKeys, 3u);
  EXPECT_EQ(info.maxSubKeyLen, 6u);
  EXPECT_EQ(info.values, 3u);
  EXPECT_EQ(info.maxValueNameLen, 8u);
  EXPECT_EQ(info.maxValueLen, 10u);
  EXPECT_EQ(info.lastWriteTime, 133000000000000000ull + 10000000ull);
}

TEST_F(PalRegistry, DeletingValuesAndKeys) {
  RegKey k = makeKey(RegRoot::CurrentUser, u"Software\\Del\\Child\\Grandchild");
  ASSERT_EQ(setDword(k, u"v", 1), ERROR_SUCCESS_);
  EXPECT_EQ(k.deleteValue(u"V"), ERROR_SUCCESS_);
  EXPECT_EQ(k.queryValue(u"v", nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND_);
  EXPECT_EQ(k.deleteValue(u"v"), ERROR_FILE_NOT_FOUND_);
  // Left in place on purpose: it goes down with its key and must not show up again when the key is
  // made anew.
  ASSERT_EQ(setDword(k, u"w", 2), ERROR_SUCCESS_);

  EXPECT_EQ(RegKey::deleteKey(RegRoot::CurrentUser, u"Software\\Del\\Child"), ERROR_ACCESS_DENIED_)
      << "a key with subkeys stays";
  RegKey probe;
  EXPECT_EQ(RegKey::open(RegRoot::CurrentUser, u"Software\\Del\\Child", KEY_READ_, probe), ERROR_SUCCESS_);
  // The child had to go first; now its parent has no subkeys left and can be deleted in turn.
  EXPECT_EQ(RegKey::deleteKey(RegRoot::CurrentUser, u"software\\del\\child\\GRANDCHILD"), ERROR_SUCCESS_);
  EXPECT_EQ(RegKey::open(RegRoot::CurrentUser, u"Software\\Del\\Child\\Grandchild", KEY_READ_, probe),
            ERROR_FILE_NOT_FOUND_);
  EXPECT_EQ(RegKey::deleteKey(RegRoot::CurrentUser, u"Software\\Del\\Child"), ERROR_SUCCESS_);

  // A key made again under the same name starts without the old values.
  RegKey again = makeKey(RegRoot::CurrentUser, u"Software\\Del\\Child\\Grandchild");
  // Would succeed if values were tied to the path and not to the one key that was deleted.
  EXPECT_EQ(again.queryValue(u"w", nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND_);

  // The key itself through an empty path.
  EXPECT_EQ(again.deleteSubKey(u""), ERROR_SUCCESS_);
  EXPECT_EQ(RegKey::open(RegRoot::CurrentUser, u"Software\\Del\\Child\\Grandchild", KEY_READ_, probe),
            ERROR_FILE_NOT_FOUND_);

  // Hive roots stay.
  RegKey::deleteKey(RegRoot::CurrentUser, u"Software\\Del\\Child");
  // Clears the user hive from the bottom up, so that the refusal below cannot be due to remaining
  // subkeys.
  RegKey::deleteKey(RegRoot::CurrentUser, u"Software\\Del");
  RegKey::deleteKey(RegRoot::CurrentUser, u"Software");
  EXPECT_EQ(RegKey::deleteKey(RegRoot::CurrentUser, u""), ERROR_ACCESS_DENIED_);
  EXPECT_EQ(RegKey::deleteKey(RegRoot::Users, u".DEFAULT"), ERROR_ACCESS_DENIED_);
}

// A handle belongs to one particular key and not to a path. After the deletion each operation must
// say so, even though a new key stands at the same path by then.
TEST_F(PalRegistry, HandlesToDeletedKeysAnswerKeyDeleted) {
  RegKey k = makeKey(RegRoot::CurrentUser, u"Software\\Gone");
  ASSERT_EQ(setDword(k, u"v", 1), ERROR_SUCCESS_);
  ASSERT_EQ(RegKey::deleteKey(RegRoot::CurrentUser, u"software\\gone"), ERROR_SUCCESS_);
  // The same name again is a different key: the old handle stays dead.
  RegKey fresh = makeKey(RegRoot::CurrentUser, u"Software\\Gone");

  char16_t name[8];
  uint32_t len = 8, size = 4;
  RegKeyInfo info;
  RegKey out;
  EXPECT_EQ(k.queryValue(u"v", nullptr, nullptr, &size), ERROR_KEY_DELETED_);
  EXPECT_EQ(setDword(k, u"v", 2), ERROR_KEY_DELETED_);
  EXPECT_EQ(k.deleteValue(u"v"), ERROR_KEY_DELETED_);
  EXPECT_EQ(k.queryInfo(info), ERROR_KEY_DELETED_);
  EXPECT_EQ(k.enumKey(0, name, &len), ERROR_KEY_DELETED_);
  EXPECT_EQ(k.enumValue(0, name, &len, nullptr, nullptr, nullptr), ERROR_KEY_DELETED_);
  // The empty path names the key itself, so it must fail as well and not hand out a new handle to
  // a deleted key.
  EXPECT_EQ(k.openSubKey(u"", KEY_READ_, out), ERROR_KEY_DELETED_);
  EXPECT_EQ(k.openSubKey(u"x", KEY_READ_, out), ERROR_KEY_DELETED_);
  EXPECT_EQ(k.createSubKey(u"x", KEY_READ_, out), ERROR_KEY_DELETED_);
  EXPECT_EQ(k.deleteSubKey(u"x"), ERROR_KEY_DELETED_);
  RegistryWatch w;
  EXPECT_EQ(RegistryWatch::watch(k, false, REG_NOTIFY_CHANGE_LAST_SET_, w), ERROR_KEY_DELETED_);
  // The write through the old handle above was refused, and this shows that it did not land in the
  // new key either.
  EXPECT_EQ(fresh.queryValue(u"v", nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND_);
}

// The deletion happens in a different process, so the handle can learn of it only from the stored
// state when it is next used.
TEST_F(PalRegistry, KeysDeletedByAnotherProcessAnswerKeyDeleted) {
  RegKey k = makeKey(RegRoot::CurrentUser, u"Software\\Orvane\\Remote");
  ASSERT_EQ(setDword(k, u"v", 1), ERROR_SUCCESS_);
  ASSERT_EQ(runChild({"delete", "HKCU", "Software\\Orvane\\Remote"}), 0);
  EXPECT_EQ(k.queryValue(u"v", nullptr, nullptr, nullptr), ERROR_KEY_DELETED_);
  EXPECT_EQ(setDword(k, u"v", 2), ERROR_KEY_DELETED_);
}

struct AccessCase {
  const char* label;
  uint32_t access;
  // The error code expected from each operation when the handle was opened with the rights of this
  // row.
  uint32_t query, set, enumerate, createNew, openExisting;
};

TEST_F(PalRegistry, TheRightsOfAHandleAreEnforced) {
  {
    RegKey k = makeKey(RegRoot::CurrentUser, u"Software\\Rights\\Existing");
    ASSERT_EQ(setDword(k, u"v", 1), ERROR_SUCCESS_);
  }
  const AccessCase cases[] = {
      {"read", KEY_READ_, ERROR_SUCCESS_, ERROR_ACCESS_DENIED_, ERROR_SUCCESS_, ERROR_ACCESS_DENIED_, ERROR_SUCCESS_},
      {"write", KEY_WRITE_, ERROR_ACCESS_DENIED_, ERROR_SUCCESS_, ERROR_ACCESS_DENIED_, ERROR_SUCCESS_,
       ERROR_SUCCESS_},
      {"set only", KEY_SET_VALUE_, ERROR_ACCESS_DENIED_, ERROR_SUCCESS_, ERROR_ACCESS_DENIED_, ERROR_ACCESS_DENIED_,
       ERROR_SUCCESS_},
      {"nothing", 0, ERROR_ACCESS_DENIED_, ERROR_ACCESS_DENIED_, ERROR_ACCESS_DENIED_, ERROR_ACCESS_DENIED_,
       ERROR_SUCCESS_},
      {"generic read", GENERIC_READ_, ERROR_SUCCESS_, ERROR_ACCESS_DENIED_, ERROR_SUCCESS_, ERROR_ACCESS_DENIED_,
       ERROR_SUCCESS_},
      {"generic all", GENERIC_ALL_, ERROR_SUCCESS_, ERROR_SUCCESS_, ERROR_SUCCESS_, ERROR_SUCCESS_, ERROR_SUCCESS_},
      {"maximum allowed", MAXIMUM_ALLOWED_, ERROR_SUCCESS_, ERROR_SUCCESS_, ERROR_SUCCESS_, ERROR_SUCCESS_,
       ERROR_SUCCESS_},
  };
  // Gives each case a subkey name not used before, so the create call is a real creation. It
  // counts up in refused cases too: "read" tries New0, and "write" makes New1, which is deleted
  // further down.
  int n = 0;
  for (const AccessCase& c : cases) {
    SCOPED_TRACE(c.label);
    RegKey k;
    ASSERT_EQ(RegKey::open(RegRoot::CurrentUser, u"Software\\Rights", c.access, k), ERROR_SUCCESS_);
    char16_t name[32];
    uint32_t len = 32;
    RegKey out;
    // Allowed, the query finds no such value.
    EXPECT_EQ(k.queryValue(u"absent", nullptr, nullptr, nullptr),
              c.query == ERROR_SUCCESS_ ? ERROR_FILE_NOT_FOUND_ : c.query);
    EXPECT_EQ(setDword(k, u"v", 1), c.set);
    // "Existing" is always there, so index 0 has an entry and the outcome depends on the rights
    // alone.
    EXPECT_EQ(k.enumKey(0, name, &len), c.enumerate);
    EXPECT_EQ(k.createSubKey(u"New" + wide(std::to_string(n++)), KEY_READ_, out), c.createNew);
    EXPECT_EQ(k.createSubKey(u"Existing", KEY_READ_, out), c.openExisting) << "opening needs no create right";
  }
  RegKey k;
  ASSERT_EQ(RegKey::open(RegRoot::CurrentUser, u"Software\\Rights", GENERIC_READ_, k), ERROR_SUCCESS_);
  // Generic rights are turned into registry rights when the key is opened, so the handle reports
  // the specific ones.
  EXPECT_EQ(k.access(), KEY_READ_);
  ASSERT_EQ(RegKey::open(RegRoot::CurrentUser, u"Software\\Rights", GENERIC_WRITE_ | KEY_WOW64_64KEY_, k),
            ERROR_SUCCESS_);
  EXPECT_EQ(k.access(), KEY_WRITE_) << "view flags are not rights";
  // Deleting needs no right on the parent handle, as the key is opened for deletion by itself.
  RegKey reader;
  ASSERT_EQ(RegKey::open(RegRoot::CurrentUser, u"Software\\Rights", KEY_READ_, reader), ERROR_SUCCESS_);
  EXPECT_EQ(reader.deleteSubKey(u"New1"), ERROR_SUCCESS_);
}

// ---- roots and views ----

TEST_F(PalRegistry, The32BitViewKeepsItsOwnSoftware) {
  {
    // The same path is created through both views with a different number in each, so a later read
    // tells by its result which key it reached.
    RegKey k32, k64;
    ASSERT_EQ(RegKey::create(RegRoot::LocalMachine, u"SOFTWARE\\Orvane\\ZTRT", KEY_ALL_ACCESS_ | KEY_WOW64_32KEY_,
                             k32),
              ERROR_SUCCESS_);
    ASSERT_EQ(setDword(k32, u"Bits", 32), ERROR_SUCCESS_);
    ASSERT_EQ(RegKey::create(RegRoot::LocalMachine, u"SOFTWARE\\Orvane\\ZTRT", KEY_ALL_ACCESS_ | KEY_WOW64_64KEY_,
                             k64),
              ERROR_SUCCESS_);
    ASSERT_EQ(setDword(k64, u"Bits", 64), ERROR_SUCCESS_);
  }
  struct ViewCase {
    const char16_t* path;
    uint32_t flags;
    // Has the type that readDword returns, so a key that was not found compares as unequal and not
    // as 0.
    std::optional<uint32_t> bits;
  };
  const ViewCase cases[] = {
      {u"SOFTWARE\\Orvane\\ZTRT", KEY_WOW64_32KEY_, 32u},
      {u"SOFTWARE\\Orvane\\ZTRT", KEY_WOW64_64KEY_, 64u},
      {u"SOFTWARE\\Orvane\\ZTRT", 0, 64u},  // no flag: the native view
      {u"software\\orvane\\ztrt", KEY_WOW64_32KEY_, 32u},
      {u"SOFTWARE\\WOW6432Node\\Orvane\\ZTRT", 0, 32u},  // where the native view sees it
      {u"SOFTWARE\\WOW6432Node\\Orvane\\ZTRT", KEY_WOW64_32KEY_, 32u},
  };
  for (const ViewCase& c : cases) {
    SCOPED_TRACE(std::string(std::u16string_view(c.path).begin(), std::u16string_view(c.path).end()) + " flags " +
                 std::to_string(c.flags));
    EXPECT_EQ(readDword(RegRoot::LocalMachine, c.path, u"Bits", c.flags), c.bits);
  }

  // A handle's view carries to what is opened below it unless the call names another.
  RegKey soft32, soft64, k;
  ASSERT_EQ(RegKey::open(RegRoot::LocalMachine, u"SOFTWARE", KEY_READ_ | KEY_WOW64_32KEY_, soft32), ERROR_SUCCESS_);
  // No view flag in this call: the 32-bit view comes from the handle. Had the native view been
  // taken, the result would be 64.
  ASSERT_EQ(soft32.openSubKey(u"Orvane\\ZTRT", KEY_READ_, k), ERROR_SUCCESS_);
  EXPECT_EQ(getDword(k, u"Bits"), 32u);
  // "Classes" was not made by this test; it is there from the start in the 32-bit and in the
  // native SOFTWARE. "WOW6432Node" is listed in the native view only.
  EXPECT_EQ(subKeyNames(soft32), (std::vector<std::u16string>{u"Classes", u"Orvane"}));
  ASSERT_EQ(RegKey::open(RegRoot::LocalMachine, u"SOFTWARE", KEY_READ_, soft64), ERROR_SUCCESS_);
  // The reverse: the flag in the call outweighs the view of the handle.
  ASSERT_EQ(soft64.openSubKey(u"Orvane\\ZTRT", KEY_READ_ | KEY_WOW64_32KEY_, k), ERROR_SUCCESS_);
  EXPECT_EQ(getDword(k, u"Bits"), 32u);
  EXPECT_EQ(subKeyNames(soft64), (std::vector<std::u16string>{u"Classes", u"Orvane", u"WOW6432Node"}));

  // Outside SOFTWARE, and in the user hive, both views share one key.
  RegKey sys, user;
  // Written with the 32-bit flag and read back without it, so a separate 32-bit copy would leave
  // the read empty.
  ASSERT_EQ(RegKey::create(RegRoot::LocalMachine, u"SYSTEM\\Orvane", KEY_ALL_ACCESS_ | KEY_WOW64_32KEY_, sys),
            ERROR_SUCCESS_);
  ASSERT_EQ(setDword(sys, u"Shared", 1), ERROR_SUCCESS_);
  EXPECT_EQ(readDword(RegRoot::LocalMachine, u"SYSTEM\\Orvane", u"Shared"), 1u);
  ASSERT_EQ(RegKey::create(RegRoot::CurrentUser, u"Software\\Orvane", KEY_ALL_ACCESS_ | KEY_WOW64_32KEY_, user),
            ERROR_SUCCESS_);
  ASSERT_EQ(setDword(user, u"Shared", 2), ERROR_SUCCESS_);
  EXPECT_EQ(readDword(RegRoot::CurrentUser, u"Software\\Orvane", u"Shared", KEY_WOW64_64KEY_), 2u);
}

TEST_F(PalRegistry, ClassesRootIsMachineSoftwareClasses) {
  RegKey cr;
  ASSERT_EQ(RegKey::open(RegRoot::ClassesRoot, u"", KEY_READ_, cr), ERROR_SUCCESS_) << "exists in a new hive";
  RegKey ext = makeKey(RegRoot::ClassesRoot, u".orv");
  // Stored as the default value, so the reads below also cover an empty name by way of another
  // root.
  ASSERT_EQ(setDword(ext, u"", 1), ERROR_SUCCESS_);
  EXPECT_EQ(readDword(RegRoot::LocalMachine, u"SOFTWARE\\Classes\\.orv", u""), 1u);
  RegKey viaMachine = makeKey(RegRoot::LocalMachine, u"Software\\Classes\\Orvane.Session");
  ASSERT_EQ(setDword(viaMachine, u"x", 2), ERROR_SUCCESS_);
  EXPECT_EQ(readDword(RegRoot::ClassesRoot, u"orvane.session", u"x"), 2u);
  // Writes into the root key itself, through a predefined handle that nobody had to open.
  ASSERT_EQ(setDword(RegKey::predefined(RegRoot::ClassesRoot), u"AtRoot", 3), ERROR_SUCCESS_);
  EXPECT_EQ(readDword(RegRoot::LocalMachine, u"SOFTWARE\\Classes", u"AtRoot"), 3u);

  // The 32-bit view of the classes is the 32-bit SOFTWARE's.
  RegKey ext32;
  ASSERT_EQ(RegKey::create(RegRoot::ClassesRoot, u".orv", KEY_ALL_ACCESS_ | KEY_WOW64_32KEY_, ext32),
            ERROR_SUCCESS_);
  // Same name and same value as above but another view, and 32 against 1 shows that the two are
  // kept apart.
  ASSERT_EQ(setDword(ext32, u"", 32), ERROR_SUCCESS_);
  EXPECT_EQ(readDword(RegRoot::LocalMachine, u"SOFTWARE\\WOW6432Node\\Classes\\.orv", u""), 32u);
  EXPECT_EQ(readDword(RegRoot::ClassesRoot, u".orv", u""), 1u);

  // Closed first so that the deletion and the reads after it work on the stored keys without old
  // handles around.
  ext.close();
  ext32.close();
  EXPECT_EQ(RegKey::deleteKey(RegRoot::ClassesRoot, u".ORV"), ERROR_SUCCESS_);
  EXPECT_EQ(readDword(RegRoot::LocalMachine, u"SOFTWARE\\Classes\\.orv", u""), std::nullopt);
  EXPECT_EQ(readDword(RegRoot::ClassesRoot, u".orv", u"", KEY_WOW64_32KEY_), 32u) << "the other view keeps its own";
}

// This root is put together from the two user hives. Reading and listing work as with other keys,
// but it takes neither values nor new subkeys of its own.
TEST_F(PalRegistry, UsersRootHoldsTheDefaultAndTheCurrentUser) {
  const std::u16string me = registryCurrentUserName();
  EXPECT_EQ(me, wide(std::to_string(geteuid())));
  const RegKey users = RegKey::predefined(RegRoot::Users);
  EXPECT_EQ(subKeyNames(users), (std::vector<std::u16string>{u".DEFAULT", me}));
  RegKeyInfo info;
  ASSERT_EQ(users.queryInfo(info), ERROR_SUCCESS_);
  EXPECT_EQ(info.subKeys, 2u);
  EXPECT_EQ(info.values, 0u);
  // ".DEFAULT" has 8 units. A user name of digits such as "1000" has 4, so the maximum is 8 unless
  // that name is longer.
  EXPECT_EQ(info.maxSubKeyLen, std::max<uint32_t>(8, static_cast<uint32_t>(me.size())));

  RegKey mine = makeKey(RegRoot::CurrentUser, u"Software\\Orvane");
  ASSERT_EQ(setDword(mine, u"v", 1), ERROR_SUCCESS_);
  EXPECT_EQ(readDword(RegRoot::Users, me + u"\\software\\orvane", u"v"), 1u);
  // The hive name is matched without regard to case as well.
  RegKey def = makeKey(RegRoot::Users, u".default\\Software\\Orvane");
  ASSERT_EQ(setDword(def, u"v", 2), ERROR_SUCCESS_);
  EXPECT_EQ(readDword(RegRoot::Users, u".DEFAULT\\Software\\Orvane", u"v"), 2u);
  EXPECT_EQ(readDword(RegRoot::CurrentUser, u"Software\\Orvane", u"v"), 1u) << "a hive of its own";

  RegKey out;
  // An unknown hive is not found when opened, but creating one is denied: hives cannot be added
  // through this root.
  EXPECT_EQ(RegKey::open(RegRoot::Users, u"S-1-5-18", KEY_READ_, out), ERROR_FILE_NOT_FOUND_);
  EXPECT_EQ(RegKey::create(RegRoot::Users, u"NewHive", KEY_READ_, out), ERROR_ACCESS_DENIED_);
  EXPECT_EQ(setDword(users, u"v", 1), ERROR_ACCESS_DENIED_);
  EXPECT_EQ(users.queryValue(u"v", nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND_);
  ASSERT_EQ(RegKey::open(RegRoot::Users, u"", KEY_READ_, out), ERROR_SUCCESS_);
  EXPECT_EQ(subKeyNames(out).size(), 2u);
}

// ---- concurrency ----

void expectAllValues(const RegKey& k, const std::vector<std::string>& prefixes, int count) {
  // Looks for each expected value first and then compares the count, so a lost write and an extra
  // value are both noticed. Three prefixes with 200 values each must give 600. A fatal failure
  // leaves only this helper, and the calling test goes on.
  for (const std::string& p : prefixes)
    for (int i = 0; i < count; ++i)
      ASSERT_EQ(getDword(k, wide(p + std::to_string(i))), static_cast<uint32_t>(i)) << p << i;
  RegKeyInfo info;
  ASSERT_EQ(k.queryInfo(info), ERROR_SUCCESS_);
  EXPECT_EQ(info.values, prefixes.size() * static_cast<size_t>(count));
}

struct HiveCase {
  const char* name;  // as the child program takes it
  RegRoot root;
  // Narrow text because it is passed to the child as an argument; it is widened with wide() for
  // calls in this process.
  const char* path;
};

const HiveCase kHives[] = {
    {"HKCU", RegRoot::CurrentUser, "Software\\Orvane\\Race"},
    {"HKLM", RegRoot::LocalMachine, "SOFTWARE\\Orvane\\Race"},
};

TEST_F(PalRegistry, TwoProcessesWritingOneKeyLoseNothing) {
  constexpr int kCount = 200;
  for (const HiveCase& h : kHives) {
    SCOPED_TRACE(h.name);
    RegKey k = makeKey(h.root, wide(h.path));  // the hive exists before the writers race
    // Each writer has a prefix of its own, so no write replaces another and a lost one shows as a
    // missing value.
    const pid_t a = startChild({"write", h.name, h.path, "a", std::to_string(kCount)});
    const pid_t b = startChild({"write", h.name, h.path, "b", std::to_string(kCount)});
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    // And this process writes alongside them.
    for (int i = 0; i < kCount; ++i) ASSERT_EQ(setDword(k, wide("p" + std::to_string(i)), i), ERROR_SUCCESS_);
    // Both children must have ended before the values are counted, or the total would depend on
    // timing.
    EXPECT_EQ(waitChild(a), 0);
    EXPECT_EQ(waitChild(b), 0);
    expectAllValues(k, {"a", "b", "p"}, kCount);
  }
}

TEST_F(PalRegistry, ThreadsWritingOneKeyLoseNothing) {
  constexpr int kCount = 200;
  constexpr int kThreads = 4;
  for (const HiveCase& h : kHives) {
    SCOPED_TRACE(h.name);
    RegKey shared = makeKey(h.root, wide(h.path));
    // Present before the reader starts, so a read that does not give 42 is an error and not just
    // an early one.
    ASSERT_EQ(setDword(shared, u"Hot", 42), ERROR_SUCCESS_);
    // The threads only count their failures in atomics, and the main thread judges the counts
    // after the joins.
    std::atomic<bool> stop{false};
    std::atomic<int> badReads{0};
    // A reader on the hot path meanwhile.
    std::thread reader([&] {
      while (!stop.load()) {
        if (getDword(shared, u"Hot") != 42u) badReads.fetch_add(1);
      }
    });
    std::vector<std::thread> writers;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
      // The thread number is copied because the loop changes it; the rest is taken by reference,
      // which holds because the threads are joined before these variables go out of scope.
      writers.emplace_back([&, t] {
        // Half the threads share the handle, half open their own.
        RegKey own;
        if (t % 2 == 1 && RegKey::open(h.root, wide(h.path), KEY_WRITE_, own) != ERROR_SUCCESS_)
          failures.fetch_add(1);
        // Threads 1 and 3 use their own handle, 0 and 2 the shared one, so both use of one handle
        // by several threads and separate handles are covered.
        const RegKey& k = t % 2 == 1 ? own : shared;
        for (int i = 0; i < kCount; ++i)
          if (setDword(k, wide("t" + std::to_string(t) + "_" + std::to_string(i)), i) != ERROR_SUCCESS_)
            failures.fetch_add(1);
      });
    }
    // The writers are joined before the reader is told to stop, so reads go on for as long as
    // writing does.
    for (auto& w : writers) w.join();
    stop.store(true);
    reader.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(badReads.load(), 0);
    // Removed so that the total is exactly 4 * 200 = 800.
    ASSERT_EQ(shared.deleteValue(u"Hot"), ERROR_SUCCESS_);
    expectAllValues(shared, {"t0_", "t1_", "t2_", "t3_"}, kCount);
  }
}

TEST_F(PalRegistry, AForkedChildKeepsUsingItsKeys) {
  RegKey k = makeKey(RegRoot::CurrentUser, u"Software\\Orvane\\Fork");
  ASSERT_EQ(setDword(k, u"parent", 1), ERROR_SUCCESS_);  // connections now wait in the pool
  // In contrast to startChild, the child gets a copy of this process with its pooled connections.
  // A SQLite connection must not be carried across a fork, so the child has to work on new ones
  // and leave those of the parent undisturbed.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const bool ok = setDword(k, u"child", 2) == ERROR_SUCCESS_ && getDword(k, u"parent") == 1u;
    // Ends the child here. Returning would let it run TearDown, which removes the directory that
    // the parent still uses, and then the remaining tests.
    std::_Exit(ok ? 0 : 1);
  }
  EXPECT_EQ(waitChild(pid), 0);
  EXPECT_EQ(getDword(k, u"child"), 2u);
  ASSERT_EQ(setDword(k, u"after", 3), ERROR_SUCCESS_) << "the parent's connections still work";
  EXPECT_EQ(getDword(k, u"after"), 3u);
}

// ---- files ----

TEST_F(PalRegistry, HivesLiveUnderTheSystemRoot) {
  EXPECT_EQ(registryMachineDatabasePath(), root_ + "/var/lib/tvq/registry/machine.db");
  EXPECT_EQ(registryUserDatabasePath(), root_ + "/home/" + std::to_string(geteuid()) + "/.config/tvq/registry/user.db");

  // Without a system root: the usual places. Only the paths are looked at, nothing is opened.
  setSystemRoot("");
  const char* home = std::getenv("HOME");
  // Copied into a string, because the pointer from getenv may become invalid once the variable is
  // changed. The optional keeps an unset variable apart from an empty one.
  const std::optional<std::string> oldHome = home ? std::optional<std::string>(home) : std::nullopt;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const std::optional<std::string> oldXdg = xdg ? std::optional<std::string>(xdg) : std::nullopt;
  EXPECT_EQ(registryMachineDatabasePath(), "/var/lib/tvq/registry/machine.db");
  setenv("XDG_CONFIG_HOME", "/xdg/conf", 1);
  EXPECT_EQ(registryUserDatabasePath(), "/xdg/conf/tvq/registry/user.db");
  // A relative path in this variable does not count, so the location falls back to the one below
  // HOME, just as when the variable is unset.
  setenv("XDG_CONFIG_HOME", "relative", 1);
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(registryUserDatabasePath(), "/home/someone/.config/tvq/registry/user.db") << "relative XDG ignored";
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(registryUserDatabasePath(), "/home/someone/.config/tvq/registry/user.db");
  if (oldHome)
    setenv("HOME", oldHome->c_str(), 1);
  else
    unsetenv("HOME");
  if (oldXdg) setenv("XDG_CONFIG_HOME", oldXdg->c_str(), 1);
  // Back to the temporary root before the fixture cleans up.
  setSystemRoot(root_);
}

// Gives 0 for a path that cannot be examined, which the test below uses to show that nothing was
// created. The mask drops the file type bits: a regular file with st_mode 0100600 gives 0600.
mode_t modeOf(const std::string& path) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

TEST_F(PalRegistry, DatabaseFilesHaveTheirModes) {
  // Reading a missing key creates nothing.
  RegKey probe;
  EXPECT_EQ(RegKey::open(RegRoot::CurrentUser, u"Software\\Orvane\\ZTRT", KEY_READ_, probe), ERROR_FILE_NOT_FOUND_);
  EXPECT_EQ(RegKey::open(RegRoot::LocalMachine, u"SOFTWARE\\Orvane\\ZTRT", KEY_READ_, probe), ERROR_FILE_NOT_FOUND_);
  EXPECT_EQ(modeOf(registryUserDatabasePath()), 0u);
  EXPECT_EQ(modeOf(registryMachineDatabasePath()), 0u);

  const mode_t oldMask = umask(0);  // the modes must not come from the umask
  RegKey user = makeKey(RegRoot::CurrentUser, u"Software\\Orvane");
  ASSERT_EQ(setDword(user, u"v", 1), ERROR_SUCCESS_);
  const std::string userDb = registryUserDatabasePath();
  EXPECT_EQ(modeOf(userDb), 0600u);
  // Cuts the path at its last separator to reach the directory, which is closed to other users
  // just like the database.
  EXPECT_EQ(modeOf(userDb.substr(0, userDb.rfind('/'))), 0700u);
  EXPECT_EQ(modeOf(userDb + "-wal"), 0600u) << "the log files follow the database";

  if (geteuid() != 0) {
    // The mask belongs to the whole process, so it is restored on this early way out as well as at
    // the end.
    umask(oldMask);
    GTEST_SKIP() << "not root: the machine hive cannot be written, its modes are not checked";
  }
  RegKey machine = makeKey(RegRoot::LocalMachine, u"SOFTWARE\\Orvane");
  ASSERT_EQ(setDword(machine, u"v", 1), ERROR_SUCCESS_);
  const std::string machineDb = registryMachineDatabasePath();
  EXPECT_EQ(modeOf(machineDb), 0644u);
  EXPECT_EQ(modeOf(machineDb.substr(0, machineDb.rfind('/'))), 0755u);
  EXPECT_EQ(modeOf(machineDb + "-wal"), 0644u);
  // Readers under another user need the shared memory file along with the log, so in the machine
  // hive both must be readable by others.
  EXPECT_EQ(modeOf(machineDb + "-shm"), 0644u);
  umask(oldMask);
}

TEST_F(PalRegistry, OtherUsersReadTheMachineHiveButCannotWriteIt) {
  if (geteuid() != 0) GTEST_SKIP() << "not root: cannot start a process as another user";
  // mkdtemp makes the directory with mode 0700, so the unprivileged child could not even get to
  // the files in it.
  ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
  {
    RegKey k = makeKey(RegRoot::LocalMachine, u"SOFTWARE\\Orvane\\ZTRT");
    ASSERT_EQ(setDword(k, u"Mode", 7), ERROR_SUCCESS_);
  }
  // Every connection of this process closed: the reader must manage on the files alone.
  reloadRegistryLocations();
  EXPECT_EQ(runChild({"nobody-existing"}), 0);
  // The child tried to overwrite and delete this value, so finding 7 confirms that the refusals
  // were real.
  EXPECT_EQ(readDword(RegRoot::LocalMachine, u"SOFTWARE\\Orvane\\ZTRT", u"Mode"), 7u) << "nothing changed";
}

TEST_F(PalRegistry, OtherUsersFindNoKeysBeforeTheMachineHiveExists) {
  if (geteuid() != 0) GTEST_SKIP() << "not root: cannot start a process as another user";
  // No machine key is created beforehand: the child must find the hive absent and leave it so.
  ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
  EXPECT_EQ(runChild({"nobody-absent"}), 0);
}

// ---- change notification ----

TEST_F(PalRegistry, AWatchSeesAWriteFromAnotherProcess) {
  RegKey k = makeKey(RegRoot::CurrentUser, u"Software\\Orvane\\Watched");
  // Both keys exist before the watches start, so their creation is not reported and only the write
  // by the child counts.
  RegKey sibling = makeKey(RegRoot::CurrentUser, u"Software\\Orvane\\Sibling");
  RegKey parent = makeKey(RegRoot::CurrentUser, u"Software\\Orvane");
  RegistryWatch onKey, onSibling, onParentTree, onParentOnly;
  ASSERT_EQ(RegistryWatch::watch(k, false, REG_NOTIFY_CHANGE_LAST_SET_, onKey), ERROR_SUCCESS_);
  ASSERT_EQ(RegistryWatch::watch(sibling, true, REG_NOTIFY_CHANGE_LAST_SET_ | REG_NOTIFY_CHANGE_NAME_, onSibling),
            ERROR_SUCCESS_);
  ASSERT_EQ(RegistryWatch::watch(parent, true, REG_NOTIFY_CHANGE_LAST_SET_, onParentTree), ERROR_SUCCESS_);
  ASSERT_EQ(RegistryWatch::watch(parent, false, REG_NOTIFY_CHANGE_LAST_SET_, onParentOnly), ERROR_SUCCESS_);
  EXPECT_FALSE(onKey.changed());
  // Must run out without a report; a true here would mean that something from before the watch was
  // counted.
  EXPECT_FALSE(onKey.wait(30)) << "nothing written yet";

  const pid_t child = startChild({"set", "HKCU", "Software\\Orvane\\Watched", "Ping"});
  ASSERT_GT(child, 0);
  // The large limit only bounds a slow start of the child. A write made before this call starts
  // waiting must not be missed either.
  EXPECT_TRUE(onKey.wait(20000));
  EXPECT_EQ(waitChild(child), 0);
  EXPECT_EQ(getDword(k, u"Ping"), 1u);
  EXPECT_FALSE(onKey.changed()) << "answering true starts a new round";
  // The parent with its subtree has been holding the same write since then, while the watch on the
  // parent alone and the one on the sibling must not have noticed it.
  EXPECT_TRUE(onParentTree.changed());
  EXPECT_FALSE(onParentOnly.changed()) << "not in the parent's own values";
  EXPECT_FALSE(onSibling.changed());
}

struct WatchCase {
  const char* label;
  bool subtree;
  uint32_t filter;
  // A constant of the enum inside the test, which is not visible here, hence the plain int.
  int action;
  bool reported;
};

TEST_F(PalRegistry, WatchesReportWhatTheirFilterAndScopeCover) {
  enum { kSetValue, kDeleteValue, kCreateChild, kDeleteChild, kChildValue, kDeleteSelf, kOtherKey };
  constexpr uint32_t kName = REG_NOTIFY_CHANGE_NAME_, kLast = REG_NOTIFY_CHANGE_LAST_SET_;
  const WatchCase cases[] = {
      {"value set", false, kLast, kSetValue, true},
      {"value set, names only", false, kName, kSetValue, false},
      {"value deleted", false, kLast, kDeleteValue, true},
      {"child created", false, kName, kCreateChild, true},
      {"child created, values only", false, kLast, kCreateChild, false},
      {"child deleted", false, kName, kDeleteChild, true},
      {"child's value, key only", false, kLast, kChildValue, false},
      {"child's value, subtree", true, kLast, kChildValue, true},
      {"key itself deleted", false, kLast, kDeleteSelf, true},
      {"unrelated key", true, kName | kLast, kOtherKey, false},
  };
  for (const WatchCase& c : cases) {
    SCOPED_TRACE(c.label);
    RegKey k = makeKey(RegRoot::CurrentUser, u"Software\\W\\Key");
    RegKey child = makeKey(RegRoot::CurrentUser, u"Software\\W\\Key\\Existing");
    // Needed by the case that deletes it, and written before the watch starts so that it does not
    // count as a change.
    ASSERT_EQ(setDword(k, u"old", 1), ERROR_SUCCESS_);
    RegistryWatch w;
    ASSERT_EQ(RegistryWatch::watch(k, c.subtree, c.filter, w), ERROR_SUCCESS_);
    // Declared outside the switch so that a handle to the new child stays open while the watch is
    // asked.
    RegKey made;
    switch (c.action) {
      case kSetValue: ASSERT_EQ(setDword(k, u"v", 1), ERROR_SUCCESS_); break;
      case kDeleteValue: ASSERT_EQ(k.deleteValue(u"old"), ERROR_SUCCESS_); break;
      case kCreateChild: ASSERT_EQ(k.createSubKey(u"New", KEY_READ_, made), ERROR_SUCCESS_); break;
      case kDeleteChild: ASSERT_EQ(k.deleteSubKey(u"Existing"), ERROR_SUCCESS_); break;
      case kChildValue: ASSERT_EQ(setDword(child, u"v", 1), ERROR_SUCCESS_); break;
      case kDeleteSelf:
        // A key with subkeys cannot be deleted, so the child goes first. The watch must stay
        // silent about that, or the report expected afterwards would prove nothing about the key
        // itself.
        ASSERT_EQ(k.deleteSubKey(u"Existing"), ERROR_SUCCESS_);
        ASSERT_EQ(w.changed(), false) << "a child's deletion is not a value change";
        ASSERT_EQ(k.deleteSubKey(u""), ERROR_SUCCESS_);
        break;
      case kOtherKey: {
        RegKey other = makeKey(RegRoot::CurrentUser, u"Software\\W\\Other\\Deep");
        ASSERT_EQ(setDword(other, u"v", 1), ERROR_SUCCESS_);
        break;
      }
    }
    EXPECT_EQ(w.changed(), c.reported);
    // Holds in both outcomes: a report is given once, and a change that was filtered out does not
    // turn up later.
    EXPECT_FALSE(w.changed());
    made.close();
    child.close();
    k.close();
    // Each round starts from the same state: a leftover "New" would turn the next creation into a
    // mere open. Children go before parents, and the deletion of a key that this case never made
    // fails without harm.
    RegKey::deleteKey(RegRoot::CurrentUser, u"Software\\W\\Key\\New");
    RegKey::deleteKey(RegRoot::CurrentUser, u"Software\\W\\Key\\Existing");
    RegKey::deleteKey(RegRoot::CurrentUser, u"Software\\W\\Key");
    RegKey::deleteKey(RegRoot::CurrentUser, u"Software\\W\\Other\\Deep");
    RegKey::deleteKey(RegRoot::CurrentUser, u"Software\\W\\Other");
  }
}

TEST_F(PalRegistry, WatchingNeedsTheNotifyRight) {
  makeKey(RegRoot::CurrentUser, u"Software\\Orvane");
  RegKey k;
  RegistryWatch w;
  ASSERT_EQ(RegKey::open(RegRoot::CurrentUser, u"Software\\Orvane", KEY_QUERY_VALUE_, k), ERROR_SUCCESS_);
  EXPECT_EQ(RegistryWatch::watch(k, false, REG_NOTIFY_CHANGE_LAST_SET_, w), ERROR_ACCESS_DENIED_);
  EXPECT_FALSE(w.isActive());
  // After a refused start the watch is inactive, and asking it or waiting on it answers false.
  EXPECT_FALSE(w.changed());
  EXPECT_FALSE(w.wait(0));
  ASSERT_EQ(RegKey::open(RegRoot::CurrentUser, u"Software\\Orvane", KEY_NOTIFY_, k), ERROR_SUCCESS_);
  EXPECT_EQ(RegistryWatch::watch(k, false, REG_NOTIFY_CHANGE_LAST_SET_, w), ERROR_SUCCESS_);
  EXPECT_TRUE(w.isActive());
  // The root above the user hives cannot be watched, in contrast to the root of a single hive such
  // as the current user.
  EXPECT_EQ(RegistryWatch::watch(RegKey::predefined(RegRoot::Users), false, REG_NOTIFY_CHANGE_NAME_, w),
            ERROR_INVALID_PARAMETER_);
  // Roots can be watched.
  EXPECT_EQ(RegistryWatch::watch(RegKey::predefined(RegRoot::CurrentUser), true, REG_NOTIFY_CHANGE_LAST_SET_, w),
            ERROR_SUCCESS_);
  // Both the new key and its value lie several levels below the watched root, so only a watch over
  // the whole subtree can report the write.
  RegKey other = makeKey(RegRoot::CurrentUser, u"Software\\Orvane\\Deep");
  ASSERT_EQ(setDword(other, u"v", 1), ERROR_SUCCESS_);
  EXPECT_TRUE(w.wait(1000));
}

}  // namespace
}  // namespace pal
