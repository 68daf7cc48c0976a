// The credentials store: answers from memory, one prompt for every request of the same keys, the
// prompt's outcomes, time limits, shut-down while a prompt shows, and the saved form under the
// protected AuthInfo key (records of six zero-ended strings ending "quiet").
#include "net/auth/JCredentialsStorePool.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "crypto/entry/ZTSecureEntry.h"
#include "net/config/DOdivConfig.h"
#include "net/tests/auth/AuthTestSupport.h"
#include "runtime/core/ZTBase64.h"
#include "runtime/registry/ZTRegistryEntry.h"
#include "runtime/tests/TestSupport.h"

namespace credentialsstoretest {
namespace {

using namespace comm::dodiv;
using authtest::CallbackLog;
using authtest::credentials;
using authtest::FakePrompt;
using authtest::key;

// A request carries two keys, the realm's and, as the alternative, the proxy address's. The first
// two constants belong to one proxy and the other two to a second one that shares no key with it.
const JCredentialsKey kRealm = key(u"Basic", u"corp");
const JCredentialsKey kAddress = key(u"Basic", u"10.0.0.1 : 8080");
const JCredentialsKey kOtherRealm = key(u"Basic", u"lab");
const JCredentialsKey kOtherAddress = key(u"Basic", u"10.0.0.2 : 8080");

// Each text followed by a zero byte.
std::string zeroEnded(std::initializer_list<const char*> texts) {
  std::string out;
  // The zero is added as a character. Appending it as a C string would add nothing, because such a
  // string ends at its first zero.
  for (const char* text : texts) out += std::string(text) + '\0';
  return out;
}

// The code keeps its default of 2000, which the store takes as credentials entered. The fixed
// domain is why the logs below read "CORP\alice:pw".
FakePrompt::Answer entered(const char* user, const char* password, bool persist) {
  FakePrompt::Answer answer;
  answer.user = user;
  answer.password = password;
  answer.domain = "CORP";
  answer.persist = persist;
  return answer;
}

FakePrompt::Answer answered(int32_t code) {
  FakePrompt::Answer answer;
  answer.code = code;
  return answer;
}

// Each test gets its own context, and with it an own registry, store and prompt. Answers that come
// from a prompt reach the logs only while the test runs scheduler_, so a test must call heard
// before it looks at them.
class CredentialsStoreTest : public ::testing::Test {
 protected:
  JCredentialsStorePool& store() { return auth_.store(); }
  FakePrompt& prompt() { return *auth_.prompt; }
  std::shared_ptr<ZTRegistryEntry> authInfo() { return auth_.context().config()->registry().authInfo(); }

  // The log is handed over by address and may be called during later scheduler passes, so it must
  // outlive the request. The default limit of a minute keeps time-outs out of tests that are not
  // about them.
  void acquire(CallbackLog& log, const JCredentialsKey& k = kRealm, const JCredentialsKey& alternative = kAddress,
               int32_t limitMs = 60000) {
    store().acquireCredentials(k, alternative, scheduler_, limitMs, &log);
  }
  // False means that the events did not come within the bounded wait of runUntil.
  bool heard(CallbackLog& log, size_t events = 1) {
    return authtest::runUntil(scheduler_, [&] { return log.events.size() >= events; });
  }
  // The saved "Data" value as bytes.
  std::string savedBytes() {
    ZTString text;
    // A value that was never written reads as the empty default, so "nothing saved" shows up as an
    // empty string.
    authInfo()->readString(u"Data", text, u"");
    ZTMemBlock bytes;
    ZTBase64::decode(bytes, text);
    // The size is passed along because the records contain zero bytes, at which a plain C string
    // would end.
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }

  authtest::AuthContext auth_;
  JScheduler scheduler_;
};

TEST_F(CredentialsStoreTest, AGetWithNeitherKeyFailsAtOnceWithoutAPrompt) {
  CallbackLog log;
  // The log is checked without a scheduler pass, so the failure has to arrive within the call.
  store().getCredentials(kRealm, kAddress, &log);
  EXPECT_EQ(log.events, std::vector<std::string>{"failed 2008 No credentials"});
  EXPECT_EQ(prompt().shows(), 0);
}

TEST_F(CredentialsStoreTest, SavedCredentialsUnderTheAddressKeyAnswerAtOnce) {
  JStoredCredentials stored;
  stored.credentials = credentials("alice", "pw", "CORP");
  // Stored under the address key alone. The request below asks for the realm key first, finds
  // nothing there and is answered through its alternative.
  store().storeCredentials(kAddress, JCredentialsKey(), stored);
  CallbackLog log;
  acquire(log);
  EXPECT_EQ(log.events, std::vector<std::string>{"available CORP\\alice:pw"}) << "answered within the call";
  EXPECT_EQ(prompt().shows(), 0);
}

TEST_F(CredentialsStoreTest, TwoRequestsForOneRealmShareOnePrompt) {
  prompt().answerWith(entered("alice", "pw", false));
  // The prompt has to stay open while the second request comes in. Otherwise it could finish
  // first, and the second request would be answered from memory instead of joining the prompt.
  prompt().holdOpen(true);
  CallbackLog first;
  CallbackLog second;
  acquire(first);
  acquire(second);
  ASSERT_TRUE(prompt().awaitShown(1));
  prompt().release();
  ASSERT_TRUE(heard(first));
  ASSERT_TRUE(heard(second));
  EXPECT_EQ(first.events, std::vector<std::string>{"available CORP\\alice:pw"});
  EXPECT_EQ(second.events, first.events);
  EXPECT_EQ(prompt().shows(), 1);
  EXPECT_EQ(prompt().shown(), std::vector<std::string>{"Basic|corp"});
}

TEST_F(CredentialsStoreTest, AnEmptyRealmShowsTheProxysAddress) {
  prompt().answerWith(entered("alice", "pw", false));
  CallbackLog log;
  // With an empty realm there is nothing to show the user, so the prompt's qualifier is taken from
  // the alternative key.
  acquire(log, key(u"NTLM", u""), key(u"NTLM", u"10.0.0.1 : 8080"));
  ASSERT_TRUE(heard(log));
  EXPECT_EQ(prompt().shown(), std::vector<std::string>{"NTLM|10.0.0.1 : 8080"});
}

TEST_F(CredentialsStoreTest, ACancelledPromptCancelsItsKeysAndTheNextKeysGetTheirOwn) {
  // Queued answers are used in order: the first prompt is cancelled and the second one enters bob.
  prompt().then(answered(ZTError::eUserCanceled));
  prompt().then(entered("bob", "pw2", false));
  prompt().holdOpen(true);
  CallbackLog first;
  CallbackLog same;
  CallbackLog other;
  acquire(first);
  // This request shares only the realm key with the first and has no alternative, which is enough
  // to be cancelled along with it.
  acquire(same, kRealm, JCredentialsKey());
  acquire(other, kOtherRealm, kOtherAddress);
  ASSERT_TRUE(prompt().awaitShown(1));
  prompt().release();
  // The other realm gets its prompt only after the first has been answered, so the test waits for
  // it to show before releasing again.
  ASSERT_TRUE(prompt().awaitShown(2));
  prompt().release();
  ASSERT_TRUE(heard(first) && heard(same) && heard(other));
  EXPECT_EQ(first.events, std::vector<std::string>{"cancelled"});
  EXPECT_EQ(same.events, std::vector<std::string>{"cancelled"});
  EXPECT_EQ(other.events, std::vector<std::string>{"available CORP\\bob:pw2"});
  EXPECT_EQ(prompt().shown(), (std::vector<std::string>{"Basic|corp", "Basic|lab"}));
}

TEST_F(CredentialsStoreTest, APromptsFailureGoesToItsRequests) {
  prompt().answerWith(answered(ZTError::eBusy));
  CallbackLog log;
  acquire(log);
  ASSERT_TRUE(heard(log));
  ASSERT_EQ(log.events.size(), 1u);
  // rfind from position 0 tests for a prefix: the code is fixed, the message after it is left
  // open.
  EXPECT_EQ(log.events[0].rfind("failed " + std::to_string(ZTError::eBusy), 0), 0u) << log.events[0];
}

TEST_F(CredentialsStoreTest, ARequestPastItsTimeLimitTimesOut) {
  prompt().holdOpen(true);
  CallbackLog log;
  // A limit of 0 has run out by the time the scheduler runs, while the prompt is still open.
  acquire(log, kRealm, kAddress, 0);
  ASSERT_TRUE(heard(log));
  EXPECT_EQ(log.events, std::vector<std::string>{"timeout"});
  // Lets the prompt that is still open answer before the fixture is torn down.
  prompt().release();
}

TEST_F(CredentialsStoreTest, AWithdrawnRequestHearsNothing) {
  prompt().answerWith(entered("alice", "pw", false));
  prompt().holdOpen(true);
  CallbackLog withdrawn;
  CallbackLog staying;
  acquire(withdrawn);
  acquire(staying);
  ASSERT_TRUE(prompt().awaitShown(1));
  // The request is named by the same keys, scheduler and callback it was made with. The other
  // request on these keys keeps the prompt going.
  store().cancelRequest(kRealm, kAddress, scheduler_, &withdrawn);
  prompt().release();
  ASSERT_TRUE(heard(staying));
  // A few more passes give a wrongly delivered event the time to arrive, since the two callbacks
  // need not come in the same pass.
  for (int i = 0; i < 10; ++i) scheduler_.runOnce(1);
  EXPECT_TRUE(withdrawn.events.empty());
}

TEST_F(CredentialsStoreTest, ShutDownClosesAShowingPromptAndWaitsForIt) {
  prompt().holdOpen(true);
  CallbackLog log;
  acquire(log);
  ASSERT_TRUE(prompt().awaitShown(1));
  store().shutDown();
  EXPECT_EQ(prompt().cancels(), 1);
  ASSERT_TRUE(heard(log));
  EXPECT_EQ(log.events, std::vector<std::string>{"cancelled"});
  CallbackLog after;
  // The limit of 0 keeps the wait short. Which event arrives is not checked, only that one does
  // and that no second prompt opens.
  acquire(after, kOtherRealm, kOtherAddress, 0);
  ASSERT_TRUE(heard(after));
  EXPECT_EQ(prompt().shows(), 1) << "no prompt after shut-down";
}

// A store made on its own has no user-credentials service, and the failure is reported within the
// call, before any scheduler pass.
TEST(CredentialsStoreAlone, WithoutAPromptAnAcquisitionFailsWith2007) {
  auto store = JCredentialsStorePool::make();
  JScheduler scheduler;
  CallbackLog log;
  store->acquireCredentials(kRealm, kAddress, scheduler, 1000, &log);
  EXPECT_EQ(log.events, std::vector<std::string>{"failed 2007 User credentials UI not installed"});
}

// ---- the saved form ----

TEST_F(CredentialsStoreTest, KeptCredentialsAreSavedAsSixStringsEndingQuiet) {
  prompt().answerWith(entered("alice", "pw", true));
  CallbackLog log;
  // Without an alternative there is only one key to save under, so the saved bytes are exactly one
  // record.
  acquire(log, kRealm, JCredentialsKey());
  ASSERT_TRUE(heard(log));
  EXPECT_EQ(savedBytes(), zeroEnded({"Basic", "corp", "alice", "pw", "CORP", "quiet"}));
  EXPECT_TRUE(std::dynamic_pointer_cast<ZTSecureEntry>(authInfo())) << "the protected entry";

  // A second store over the same configuration stands in for a restart. It needs the registry set
  // before load, and the get then proves that the answer came from the saved form.
  auto restarted = JCredentialsStorePool::make();
  restarted->setRegistry(auth_.context().config());
  restarted->load();
  CallbackLog again;
  restarted->getCredentials(kRealm, JCredentialsKey(), &again);
  EXPECT_EQ(again.events, std::vector<std::string>{"available CORP\\alice:pw"});
}

TEST_F(CredentialsStoreTest, CredentialsNotKeptAreUsedButNotSaved) {
  prompt().answerWith(entered("alice", "pw", false));
  CallbackLog log;
  acquire(log);
  ASSERT_TRUE(heard(log));
  EXPECT_EQ(savedBytes(), "");
  // Loading replaces what is in memory with what was saved, here nothing, so the next request has
  // to prompt again.
  store().load();
  CallbackLog after;
  acquire(after);
  ASSERT_TRUE(heard(after));
  EXPECT_EQ(prompt().shows(), 2) << "asked again after a restart";
}

TEST_F(CredentialsStoreTest, ALastRecordCutShortLoadsEveryRecordBeforeIt) {
  // One whole record, then a second that breaks off inside its third string: "bo" has no ending
  // zero.
  const std::string records = zeroEnded({"Basic", "corp", "alice", "pw", "CORP", "quiet", "Basic", "lab"}) + "bo";
  ZTString text;
  ASSERT_FALSE(ZTBase64::encode(text, records.data(), static_cast<int32_t>(records.size())).isError());
  ASSERT_FALSE(authInfo()->writeString(u"Data", text.c_str()).isError());
  store().load();
  EXPECT_TRUE(store().hasCredentials(kRealm, JCredentialsKey()));
  EXPECT_FALSE(store().hasCredentials(kOtherRealm, JCredentialsKey()));
}

TEST(CredentialsRecordsTest, RecordsStopAtAnEmptySchemeOrAMissingString) {
  std::map<JCredentialsKey, JStoredCredentials> entries;
  const std::string first = zeroEnded({"Basic", "a", "u", "p", "d", "quiet"});
  // The second record is complete except for its empty scheme, which ends the reading, so one
  // entry remains.
  const std::string bytes = first + zeroEnded({"", "b", "u", "p", "d", "quiet"});
  JCredentialsStorePool::decodeRecords(ZTMemBlock(bytes.data(), static_cast<uint32_t>(bytes.size())), entries);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries.begin()->second.persist);
  ZTMemBlock again;
  ASSERT_FALSE(JCredentialsStorePool::encodeRecords(entries, again).isError());
  // Encoding the decoded entries must give back the first record byte for byte.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(again.data()), again.size()), first);
  // Emptied so that an empty map after the next decoding means that nothing was read from the cut
  // record.
  entries.clear();
  const std::string cut = zeroEnded({"Basic", "a"}) + "u";
  JCredentialsStorePool::decodeRecords(ZTMemBlock(cut.data(), static_cast<uint32_t>(cut.size())), entries);
  EXPECT_TRUE(entries.empty());
}

TEST_F(CredentialsStoreTest, NoPasswordReachesTheLog) {
  zttest::LogCaptureScope captured;
  // The credentials are kept, so saving and loading them are covered by the log check too.
  prompt().answerWith(entered("alice", "Tr0ub4dor&3", true));
  CallbackLog log;
  acquire(log);
  ASSERT_TRUE(heard(log));
  store().load();
  // Proves that the capture works and that the acquisition was logged; with no lines captured, the
  // loop below would pass without checking anything.
  EXPECT_TRUE(captured.capture->contains(u"Proxy credentials acquired"));
  for (const auto& line : captured.capture->lines()) {
    // Looks for the first part of the password only, so a line that cuts off or changes its end is
    // still caught.
    EXPECT_EQ(line.find(u"Tr0ub4dor"), std::u16string::npos) << zttest::narrow(line);
  }
}

}  // namespace
}  // namespace credentialsstoretest
