// The self-update: chunked downloads from a stand-in of the broker's download service, the folder
// order and its fall-backs, stop and malformed answers, the signature check against a key made by
// the openssl tool, the start from the checked descriptor, and the new launcher's options.

#include <gtest/gtest.h>

#include <filesystem>

#include <map>
#include <mutex>
#include <optional>

#include "launcher/action/CAction.h"
#include "launcher/update/CLaunchUpdateCustomerThread.h"
#include "pal/process/PalPinnedImage.h"
#include "pal/text/PalText.h"
#include "runtime/core/ZTMemBlock.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqShell.h"
#include "testsupport/TvqSysRoot.h"

namespace {

using tvqtest::shellFirstLine;
using tvqtest::shellRun;

constexpr const char* kTarget = "/tvq/310/tvq_customer_combined_dll_core_win32_x86.exe";
constexpr const char* kResource = "/tvq/310/tvq_customer_resource_win32_x86_en_US.dl_";

std::u16string updateU16(const std::string& s) { return pal::utf8ToUtf16(s); }
std::string updateU8(const ZTString& s) { return pal::utf16ToUtf8(std::u16string(s.c_str())); }
std::string slurp(const std::string& path) {
  std::string out;
  tvqtest::shellOutput("cat '" + path + "'", out);
  return out;
}

// The broker's download service: files by path, served in the chunks asked for, with faults a
// test switches on.
class StandInSource : public IUpdateSource {
 public:
  std::map<std::string, std::string> files;
  std::map<std::string, std::string> checksums;  // when set, instead of the file's own
  std::optional<int32_t> sizeOverride;
  bool emptyChunks = false;
  int corruptFirstFetches = 0;  // fetches of the launcher that get damaged bytes
  std::function<void()> onChunk;
  std::vector<std::string> fetched;
  std::mutex lock;

  ZTResult getFileInfo(const ZTString& path, ZTContainer& reply) override {
    const auto it = files.find(updateU8(path));
    if (it == files.end()) return ZTError::eNotFound;
    reply.setInt32(u"FileSize", sizeOverride ? *sizeOverride : static_cast<int32_t>(it->second.size()));
    const auto sum = checksums.find(it->first);
    reply.setString(u"FileChecksum", updateU16(sum != checksums.end() ? sum->second : md5(it->second)).c_str());
    return ZTError::eNoError;
  }
  ZTResult getFile(const ZTString& path, int64_t offset, int32_t length, ZTMemBlock& data) override {
    if (onChunk) onChunk();
    std::lock_guard<std::mutex> hold(lock);
    std::string bytes = files.at(updateU8(path));
    if (offset == 0) fetched.push_back(updateU8(path));
    if (updateU8(path) == kTarget && corruptFirstFetches > 0 && offset == 0) {
      --corruptFirstFetches;
      bytes[0] ^= 1;
    }
    if (emptyChunks) return data.assign("", 0);
    const std::string piece = bytes.substr(static_cast<size_t>(offset), static_cast<size_t>(length));
    return data.assign(piece.data(), static_cast<uint32_t>(piece.size()));
  }
  static std::string md5(const std::string& bytes);
};

class Listener : public IDownloadListener {
 public:
  void launchUpdateThreadExited(const ZTResult& result) override { exited = result.getCode(); }
  void downloadPromptEvent() override {}
  void downloadStartedEvent() override { ++started; }
  void downloadProgress(int32_t percent) override { progress.push_back(percent); }
  void downloadEndedEvent() override { ++ended; }
  void downloadFailedEvent(bool cancelled) override { failed.push_back(cancelled); }
  void launchSucceededEvent() override { ++launched; }
  void launchFailedEvent() override { ++launchFailed; }
  void getWaitProcessId(int32_t& processId) override { processId = 4321; }

  int32_t exited = 0;
  int started = 0;
  int ended = 0;
  int launched = 0;
  int launchFailed = 0;
  std::vector<int32_t> progress;
  std::vector<bool> failed;
};

class SelfUpdateTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    keys_ = new tvqtest::TempFolder("tvq-update-keys");
    const std::string k = keys_->path();
    ASSERT_TRUE(shellRun("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + k + "/key.pem 2>/dev/null && "
                         "openssl pkey -in " + k + "/key.pem -pubout -out " + k + "/pub.pem && "
                         "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + k + "/other.pem 2>/dev/null"));
  }
  static void TearDownTestSuite() {
    delete keys_;
    keys_ = nullptr;
  }

  void SetUp() override {
    folders_ = {"local", "profile", "windows", "temp"};
    // The new launcher: a script that writes what it was started with.
    files_["launcher"] = "#!/bin/sh\necho \"$@\" > \"" + root_.path() + "/launched\"\n";
    files_["resource"] = std::string(40000, 'r');
    sign("key.pem");
    environment_ = UpdateEnvironment::defaults();
    environment_.runningAsServiceChild = [this] { return serviceChild_; };
    environment_.consoleUserPresent = [this] { return !silent_; };
    environment_.tempFolder = [] { return ZTString(u"C:\\tmp\\"); };
    environment_.publicKey = [] { return slurp(keys_->path() + "/pub.pem"); };
    environment_.downloadFolders = [this](ZTContainer& out) {
      const char16_t* keys[] = {u"LocalAppData", u"UserProfile", u"WinDir", u"OsTempDir"};
      for (size_t i = 0; i < folders_.size(); ++i) out.setString(keys[i], updateU16("C:\\" + folders_[i] + "\\").c_str());
      return ZTResult(ZTError::eNoError);
    };
  }

  // Signs both files with `key` and serves them.
  void sign(const std::string& key) {
    for (const auto& [name, path] : {std::pair{"launcher", kTarget}, std::pair{"resource", kResource}}) {
      root_.write(std::string("unsigned/") + name, files_[name]);
      const std::string file = root_ / (std::string("unsigned/") + name);
      ASSERT_TRUE(shellRun("openssl dgst -sha256 -sign " + keys_->path() + "/" + key + " -out " + file + ".sig " + file));
      source_->files[path] = files_[name];
      source_->files[std::string(path) + ".sig"] = root_.read(std::string("unsigned/") + name + ".sig");
    }
  }

  ZTResult runUpdate(ZTContainer description = {}) {
    description.setInt32(u"Build", 310);
    thread_ = std::make_unique<CLaunchUpdateCustomerThread>(source_, environment_);
    EXPECT_FALSE(thread_->start(nullptr, description, &listener_).isError());
    EXPECT_FALSE(thread_->join(60000, true, false).isError());
    return ZTResult(listener_.exited);
  }
  std::string folderFile(size_t folder, const std::string& name) const {
    return folders_[folder] + "/tvq_update/" + name;
  }

  static tvqtest::TempFolder* keys_;
  tvqtest::SysRoot root_;
  std::map<std::string, std::string> files_;
  std::vector<std::string> folders_;
  std::shared_ptr<StandInSource> source_ = std::make_shared<StandInSource>();
  UpdateEnvironment environment_;
  Listener listener_;
  std::unique_ptr<CLaunchUpdateCustomerThread> thread_;
  bool serviceChild_ = false;
  bool silent_ = false;
};

tvqtest::TempFolder* SelfUpdateTest::keys_ = nullptr;

std::string StandInSource::md5(const std::string& bytes) {
  tvqtest::TempFolder folder("tvq-md5");
  folder.write("f", std::vector<uint8_t>(bytes.begin(), bytes.end()));
  return shellFirstLine("openssl dgst -md5 -r " + folder.file("f") + " | cut -d' ' -f1").value_or("");
}


TEST_F(SelfUpdateTest, DownloadsInChunksChecksTheSignaturesAndStartsTheNewLauncher) {
  ASSERT_EQ(runUpdate().getCode(), ZTError::eNoError);
  EXPECT_EQ(root_.read(folderFile(0, "tvq_customer_combined_dll_core_win32_x86_310.exe")), files_["launcher"]);
  EXPECT_EQ(root_.read(folderFile(0, "tvq_customer_resource_win32_x86_en_US_310.dl_")), files_["resource"]);
  EXPECT_EQ(std::filesystem::status(root_ / (folders_[0] + "/tvq_update")).permissions(), std::filesystem::perms(0700));
  // The new launcher's shell makes the file before echo writes its line.
  ASSERT_TRUE(tvqtest::eventually(
      [&] { return root_.exists("launched") && root_.read("launched").find('\n') != std::string::npos; }));
  const std::string line = root_.read("launched");
  EXPECT_NE(line.find("/Action Join"), std::string::npos) << line;
  EXPECT_NE(line.find("/ResourceDll_c tvq_customer_resource_win32_x86_en_us_310.dll"), std::string::npos) << line;
  EXPECT_NE(line.find("/WaitOnProcessIdFirst 4321"), std::string::npos) << line;
  EXPECT_EQ(listener_.launched, 1);
  EXPECT_EQ(listener_.started, 1);
  EXPECT_EQ(listener_.ended, 1);
  // 16,384-byte chunks: the resource library took three, the progress ends at 100.
  ASSERT_FALSE(listener_.progress.empty());
  EXPECT_EQ(listener_.progress.back(), 100);
  EXPECT_TRUE(std::is_sorted(listener_.progress.begin(), listener_.progress.end()));
}

TEST_F(SelfUpdateTest, AnUnsignedOrWronglySignedBuildIsNeverStarted) {
  struct Case {
    const char* what;
    std::function<void()> spoil;
  } cases[] = {
      {"signed with another key", [this] { sign("other.pem"); }},
      {"signature of the other file", [this] { source_->files[std::string(kTarget) + ".sig"] = source_->files[std::string(kResource) + ".sig"]; }},
      {"no pinned key", [this] { environment_.publicKey = [] { return std::string(); }; }},
      {"a file changed after signing", [this] { source_->files[kTarget] += "\n"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    sign("key.pem");
    listener_ = Listener();
    c.spoil();
    EXPECT_TRUE(runUpdate().isError());
    EXPECT_EQ(listener_.launched, 0);
    EXPECT_EQ(listener_.failed, std::vector<bool>{false});
    EXPECT_FALSE(root_.exists("launched"));
  }
}

TEST_F(SelfUpdateTest, AChecksumMismatchGivesUpTheFolderForTheNext) {
  source_->corruptFirstFetches = 1;
  ASSERT_EQ(runUpdate().getCode(), ZTError::eNoError);
  // The damaged copy stays where it landed; the next folder got a good one.
  EXPECT_NE(root_.read(folderFile(0, "tvq_customer_combined_dll_core_win32_x86_310.exe")), files_["launcher"]);
  EXPECT_EQ(root_.read(folderFile(1, "tvq_customer_combined_dll_core_win32_x86_310.exe")), files_["launcher"]);
  EXPECT_EQ(listener_.launched, 1);
}

TEST_F(SelfUpdateTest, FilesAlreadyThereWithTheRightChecksumAreNotFetchedAgain) {
  ASSERT_EQ(runUpdate().getCode(), ZTError::eNoError);
  source_->fetched.clear();
  listener_ = Listener();
  ASSERT_EQ(runUpdate().getCode(), ZTError::eNoError);
  EXPECT_TRUE(source_->fetched.empty());
  EXPECT_EQ(listener_.launched, 1);
}

TEST_F(SelfUpdateTest, ChecksumsCompareWithoutRegardToCase) {
  std::string upper = StandInSource::md5(files_["launcher"]);
  for (char& c : upper) c = static_cast<char>(toupper(c));
  source_->checksums[kTarget] = upper;
  EXPECT_EQ(runUpdate().getCode(), ZTError::eNoError);
}

TEST_F(SelfUpdateTest, AStopEndsWith3006AndTriesNoOtherFolder) {
  source_->onChunk = [this] { thread_->stop(); };
  EXPECT_EQ(runUpdate().getCode(), ZTThreadError::eCanceled);
  EXPECT_EQ(listener_.failed, std::vector<bool>{true});
  EXPECT_EQ(source_->fetched.size(), 1u);
  EXPECT_FALSE(root_.exists(folderFile(1, "tvq_customer_combined_dll_core_win32_x86_310.exe")));
}

TEST_F(SelfUpdateTest, ANothingSizedOrEmptyChunkedDownloadFailsCleanly) {
  struct Case {
    const char* what;
    std::optional<int32_t> size;
    bool empty;
  } cases[] = {{"a total of 0", 0, false}, {"empty chunks", std::nullopt, true}, {"a negative size", -5, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    source_->sizeOverride = c.size;
    source_->emptyChunks = c.empty;
    listener_ = Listener();
    EXPECT_TRUE(runUpdate().isError());
    EXPECT_EQ(listener_.failed, std::vector<bool>{false});
    EXPECT_EQ(listener_.launched, 0);
    EXPECT_FALSE(root_.exists(folderFile(0, "tvq_customer_combined_dll_core_win32_x86_310.exe")));
  }
}

TEST_F(SelfUpdateTest, ASilentUpdateTellsOnlyFailuresAndTheEnd) {
  serviceChild_ = true;
  silent_ = true;
  source_->emptyChunks = true;
  EXPECT_TRUE(runUpdate().isError());
  EXPECT_EQ(listener_.started + listener_.ended, 0);
  EXPECT_TRUE(listener_.progress.empty());
  EXPECT_EQ(listener_.failed.size(), 1u);
  EXPECT_NE(listener_.exited, 0);
}

TEST_F(SelfUpdateTest, TheNewLaunchersOptions) {
  struct Case {
    const char* what;
    int32_t kind;  // of the pending action; -1 for none
    int32_t build;
    bool serviceChild;
    bool silent;
    std::vector<const char*> present;
    std::vector<const char*> absent;
  } cases[] = {
      {"no pending action", -1, 310, false, false,
       {"\"/Action Join\"", "\"/Trigger Upgrade\"", "\"/MeetingID 77\"", "/UserTemp C:", "/RDLPort 443"},
       {"LoaderPath", "MeetingId", "-silent", "ServiceAllowed"}},
      {"an unattended request", CAction::eUnattendedRequest, 310, false, false, {"/ExpertKey 99"}, {"/Action"}},
      {"a kind without keyword", 26, 310, false, false, {"/Trigger Upgrade"}, {"/Action"}},
      {"a silent setup", CAction::eSetupUnattendedSilent, 310, true, true,
       {" -silent ", "/Action SetupUnattendedSilent", "/UnattendedSetupToken 55", "/ServiceAllowed YES",
        "/StartAsService YES", "/UninstallService NO"},
       {"UserTemp"}},
      {"an old build", -1, 246, false, false, {"/MeetingId 77", "/MeetingID 77"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    serviceChild_ = c.serviceChild;
    silent_ = c.silent;
    CLaunchUpdateCustomerThread thread(source_, environment_);
    ZTContainer description;
    description.setInt32(u"Build", c.build);
    description.setInt64(u"MeetingID", 77);
    std::vector<ZTContainer> list(2);
    list[0].setString(u"Name", u"RDLPort");
    list[0].setString(u"Value", u"443");
    list[1].setString(u"Name", u"LoaderPath");
    list[1].setString(u"Value", u"/tmp/evil");
    description.setContainerArray(u"CommandLineList", list);
    // Started only for its description; the update itself fails at once without files.
    source_->files.clear();
    ASSERT_FALSE(thread.start(nullptr, description, nullptr).isError());
    thread.join(60000, true, false);
    if (c.kind >= 0) {
      auto action = std::make_shared<CAction>(
          ZTString(u"\"/Action Join\" \"/ExpertKey 99\" \"/UnattendedSetupToken 55\""));
      action->setAction(c.kind);
      action->setExpertKey(99);
      thread.setPendingAction(action);
    }
    ZTString options;
    ASSERT_FALSE(thread.buildOptions(u"", 0, options).isError());
    const std::string text = updateU8(options);
    EXPECT_EQ(text[0], ' ');
    for (const char* p : c.present) EXPECT_NE(text.find(p), std::string::npos) << p << " in " << text;
    for (const char* a : c.absent) EXPECT_EQ(text.find(a), std::string::npos) << a << " in " << text;
  }
}

TEST_F(SelfUpdateTest, TheLanguageOfTheInstalledResourceLibrary) {
  struct Case {
    const char16_t* installed;
    const char16_t* suffix;
  } cases[] = {{u"", u"en_US"}, {u"x_en_US.dll", u"en_US"}, {u"x_de.dll", u"de"}, {u"x_fr_FR.dll", u"fr"}, {u"x_it.dll", u"en_US"}};
  for (const Case& c : cases) EXPECT_EQ(updateU8(CLaunchUpdateCustomerThread::languageSuffix(c.installed)), updateU8(c.suffix));
}

TEST_F(SelfUpdateTest, APinnedImageRefusesLinksAndFoldersOthersMayChange) {
  root_.write("open/f", "x");
  std::filesystem::permissions(root_ / "open", std::filesystem::perms(0777));
  root_.write("private/f", "x");
  std::filesystem::permissions(root_ / "private", std::filesystem::perms(0700));
  std::filesystem::create_symlink(root_ / "private/f", root_ / "private/link");
  pal::PinnedImage image;
  EXPECT_FALSE(image.open(u"C:\\open\\f"));
  EXPECT_FALSE(image.open(u"C:\\private\\link"));
  EXPECT_TRUE(image.open(u"C:\\private\\f"));
}

}  // namespace
