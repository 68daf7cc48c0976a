// Finding and driving the automation agent across processes: a stand-in agent (the agent's own
// program in production) serves its class object, its manager and its identification mutex as
// each case asks; this process is the product looking for it.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "automation/Launcher.pb.h"
#include "automation/PQTConfiguration.pb.h"
#include "automation/agent/QBNAgentConfiguration.h"
#include "automation/agent/QBNAgentIpcAdapter.h"
#include "automation/entrypoints/AutomationRegistration.h"
#include "customerui/session/CustomerPresets.h"
#include "customerui/transfer/FileTransferControls.h"
#include "automation/agent/QBNAgentKeys.h"
#include "automation/agent/QBNAgentProvider.h"
#include "automation/entrypoints/CChatCustomerEntryPoint.h"
#include "automation/entrypoints/CFileTransferCustomerEntryPoint.h"
#include "automation/entrypoints/CLauncherCustomerEntryPoint.h"
#include "automation/entrypoints/CUICustomerLauncherEntryPoint.h"
#include "automation/tests/ProtocTool.h"
#include "ipc/core/tests/IpcTestSupport.h"
#include "launcher/storage/Preferences.h"
#include "pal/objcall/PalComApartment.h"
#include "pal/objcall/PalObjectCall.h"
#include "runtime/core/ZTNarrowString.h"
#include "testsupport/TvqChild.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqShell.h"
#include "testsupport/TvqSysRoot.h"
#include "testsupport/TvqTempFolder.h"

namespace {

using automationtest::Bytes;

// A fresh pair for this run: the key texts and the public key as PEM for openssl.
struct Keys {
  std::string publicXml, privateXml, publicPem;
  bool made = false;
};

const Keys& keys() {
  static const Keys made = [] {
    const std::string script =
        "from cryptography.hazmat.primitives.asymmetric import rsa\n"
        "from cryptography.hazmat.primitives import serialization\n"
        "import base64\n"
        "k = rsa.generate_private_key(public_exponent=65537, key_size=1024)\n"
        "p = k.private_numbers()\n"
        "b = lambda v: base64.b64encode(v.to_bytes((v.bit_length() + 7) // 8, \"big\")).decode()\n"
        "m = lambda n, t, v: \"<member><name>%s</name><value><%s>%s</%s></value></member>\" % (n, t, v, t)\n"
        "head = lambda d: m(\"Algorithm\", \"string\", \"rsa-1_5\") + m(\"Disposition\", \"string\", d)\n"
        "n, e = p.public_numbers.n, p.public_numbers.e\n"
        "print(\"<struct>\" + head(\"PublicKey\") + m(\"e\", \"base64\", b(e)) + m(\"n\", \"base64\", b(n)) + \"</struct>\")\n"
        "print(\"<struct>\" + head(\"PrivateKey\") + \"\".join(m(x, \"base64\", b(v)) for x, v in"
        " ((\"d\", p.d), (\"e\", e), (\"n\", n), (\"p\", p.p), (\"q\", p.q))) + \"</struct>\")\n"
        "print(k.public_key().public_bytes(serialization.Encoding.PEM,"
        " serialization.PublicFormat.SubjectPublicKeyInfo).decode())\n";
    Keys k;
    std::string out;
    if (!tvqtest::python(script, {}, out)) return k;
    std::istringstream in(out);
    std::getline(in, k.publicXml);
    std::getline(in, k.privateXml);
    std::stringstream pem;
    pem << in.rdbuf();
    k.publicPem = pem.str();
    k.made = !k.publicXml.empty() && !k.privateXml.empty();
    return k;
  }();
  return made;
}

ZTString wide(const std::string& text) { return ZTString(ZTUTF8String(text.c_str())); }

std::string hexOf(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// An agent of this process, for the manager to take.
class CountingAgentForManager final : public CRemotableObject<IQBNAgent> {
 public:
  ZTResult sendCommand(const Addressee&, const QBNCommand&, std::string&) override { return ZTError::eNoError; }
  ZTResult sendCommand(const QBNCommand&, std::string&) override { return ZTError::eNoError; }
  ZTResult getPostResponse(const QBNAsyncCookie&, std::string&) override { return ZTError::eNoError; }
  ZTResult clearAllConfigurations() override { return ZTError::eNoError; }
  ZTResult saveConfigurations() override { return ZTError::eNoError; }
  ZTResult getConfiguration(const Addressee&, std::string&) override { return ZTError::eNoError; }
  ZTResult setConfiguration(const Addressee&, const QBNConfiguration&) override { return ZTError::eNoError; }
  ZTResult waitForEvent(const Addressee&, const QBNEvents&, std::string&) override { return ZTError::eNoError; }
  ZTResult waitForEvent(const QBNEvents&, std::string&) override { return ZTError::eNoError; }
  ZTResult registerApplicationEntryPoint(const Addressee&, const std::shared_ptr<IQBNApplicationEntryPoint>&) override {
    return ZTError::eNoError;
  }
  ZTResult unregisterApplicationEntryPoint(const Addressee&) override { return ZTError::eNoError; }
  ZTResult stopDelegator(int32_t) override { return ZTError::eNoError; }
  ZTResult rpcSign(const ZTMemBlockPtr&, ZTMemBlockPtr&) override { return ZTError::eNotImplemented; }
};

class AgentLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!keys().made) GTEST_SKIP() << "python3 with the cryptography package is needed";
    ipctest::ensureRegistries();
    ASSERT_FALSE(pal::hrFailed(pal::coInitializeEx(true)));
    ASSERT_EQ(pal::startObjectCalls(), pal::hr::S_OK_);
    setPublicKey(keys().publicXml);
    ASSERT_FALSE(Preferences::writeSecureString(kQBNAgentPrivateKeySetting, ePrefMachine, Preferences::secureKey(),
                                                wide(keys().privateXml))
                     .isError());
  }
  void TearDown() override {
    if (child_.stdinWrite >= 0) std::fclose(fdopen(child_.stdinWrite, "w"));
    if (child_.pid > 0) {
      EXPECT_EQ(tvqtest::reapChild(child_.pid), 0);
    }
    pal::stopObjectCalls();
    pal::coUninitialize();
  }

  static void setPublicKey(const std::string& xml) {
    ASSERT_FALSE(
        Preferences::writeString(kQBNAgentPublicKeySetting, ePrefMachine, Preferences::productKey(), wide(xml)).isError());
  }

  // Starts the stand-in with its roles and waits until it serves them.
  void startAgent(const std::string& roles, const std::string& reply = "", const std::string& ask = "") {
    child_ = tvqtest::spawnProgram(TVQ_AUTOMATION_AGENT, {roles, ready_, log_, hexOf(reply), ask}, {}, true);
    ASSERT_GT(child_.pid, 0);
    ASSERT_TRUE(tvqtest::eventually([&] { return std::ifstream(ready_).good(); }));
  }

  std::vector<std::string> logLines() {
    std::vector<std::string> lines;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  tvqtest::SysRoot root_;
  std::string ready_ = root_ / "agent.ready";
  std::string log_ = root_ / "agent.log";
  tvqtest::Child child_;
};

TEST_F(AgentLinkTest, NothingRunningIsNotFoundWithoutALocation) {
  std::shared_ptr<IQBNAgent> agent;
  const ZTResult r = QBNAgentProvider::getAgent(agent);
  EXPECT_EQ(r.getCode(), ZTError::eNotFound);
  EXPECT_TRUE(std::u16string(r.getMessage() ? r.getMessage() : u"").empty());
  EXPECT_FALSE(agent);
  EXPECT_EQ(QBNAgentApplication::isAgentRunning(kQBNAgentMajor, kQBNAgentMinor, kQBNAgentBuild).getCode(),
            ZTStatus::eNo);
}

// The probe only opens: after it the name is as free as before.
TEST_F(AgentLinkTest, AProbeLeavesNoMutexAndFormatsTheBuildWithThreeDigits) {
  EXPECT_EQ(QBNAgentApplication::agentMutexName(1, 0, 7),
            ZTString(u"Global\\OrvaneOnline_QBNAgent_BUILD_1_0_007_IdentificationMutex"));
  EXPECT_EQ(QBNAgentApplication::isAgentManagerRunning().getCode(), ZTStatus::eNo);
  QBNIdentificationMutex held;
  EXPECT_FALSE(
      QBNAgentApplication::createIdentificationMutex(held, QBNAgentApplication::agentManagerMutexName(), false).isError());
  EXPECT_EQ(QBNAgentApplication::isAgentManagerRunning().getCode(), ZTStatus::eYes);
  QBNIdentificationMutex second;
  EXPECT_TRUE(
      QBNAgentApplication::createIdentificationMutex(second, QBNAgentApplication::agentManagerMutexName(), false).isError());
}

TEST_F(AgentLinkTest, ARunningAgentThatCannotBeReachedGivesTheClassObjectErrorWithTheManagerErrorAppended) {
  startAgent("mutex");
  std::shared_ptr<IQBNAgent> agent;
  const ZTResult r = QBNAgentProvider::getAgent(agent);
  EXPECT_FALSE(agent);
  ASSERT_TRUE(r.isError());
  EXPECT_NE(r.getCode(), ZTError::eNotFound);
  EXPECT_NE(r.getCode(), ZTError::eNotReady);
  const std::string text = ipctest::narrow(r);
  EXPECT_NE(text.find("Appended: (2031)"), std::string::npos) << text;
}

// Either route gives a checked agent; a second lookup while it is held is the same object.
TEST_F(AgentLinkTest, EitherRouteGivesTheAgentAndALaterLookupTheSameOne) {
  for (const char* roles : {"class", "manager"}) {
    SCOPED_TRACE(roles);
    TearDown();
    child_ = {};
    std::remove(ready_.c_str());
    SetUp();
    startAgent(roles);
    std::shared_ptr<IQBNAgent> agent, again;
    ASSERT_EQ(QBNAgentProvider::getAgent(agent).getCode(), ZTError::eNoError);
    ASSERT_TRUE(agent);
    EXPECT_TRUE(agent->isProxy());
    EXPECT_EQ(agent->isAlive().getCode(), ZTStatus::eYes);
    EXPECT_EQ(agent->getId() & 0xFFFFFFFFu, static_cast<uint32_t>(child_.pid));
    if (std::string(roles) == "class") {
      ASSERT_EQ(QBNAgentProvider::getAgent(again).getCode(), ZTError::eNoError);
      EXPECT_EQ(again, agent);
    } else {
      EXPECT_EQ(logLines(), std::vector<std::string>{"manager 1.0 Build 131"});
    }
  }
}

TEST_F(AgentLinkTest, AManagerThatHandsOutNoAgentIsNoSuccess) {
  startAgent("empty-manager");
  std::shared_ptr<IQBNAgent> agent;
  const ZTResult r = QBNAgentProvider::getAgent(agent);
  EXPECT_EQ(r.getCode(), ZTError::eNotFound);
  EXPECT_FALSE(agent);
}

// The built-in default stands while the setting is empty, and is a public key.
TEST_F(AgentLinkTest, AnEmptyPublicKeySettingFallsBackToTheBuiltInKey) {
  setPublicKey("");
  std::shared_ptr<IKey> key;
  EXPECT_EQ(qbnAgentPublicKey(key).getCode(), ZTError::eNoError);
  EXPECT_TRUE(key);
  setPublicKey("<not a key");
  EXPECT_TRUE(qbnAgentPublicKey(key).isError());
}

// With a public key that is not the agent's partner the proxy keeps no adapter.
TEST_F(AgentLinkTest, AnAgentSigningWithAnotherKeyIsRefused) {
  startAgent("class");
  setPublicKey(qbnAgentDefaultPublicKey() ? std::string(ZTUTF8String(qbnAgentDefaultPublicKey()).data()) : "");
  std::shared_ptr<IQBNAgent> agent;
  const ZTResult r = QBNAgentIpcFactory::instance()->createProxy(agent);
  EXPECT_EQ(r.getCode(), ZTCCLError::eNullIpcAdapter);
  EXPECT_FALSE(agent);
  const ZTResult found = QBNAgentProvider::getAgent(agent);
  EXPECT_EQ(found.getCode(), ZTCCLError::eNullIpcAdapter);
  EXPECT_FALSE(agent);
}

// An agent whose store holds no private key cannot prove itself.
TEST_F(AgentLinkTest, AnAgentWithoutAPrivateKeyIsRefused) {
  ASSERT_FALSE(Preferences::deleteValue(kQBNAgentPrivateKeySetting, ePrefMachine, Preferences::secureKey()).isError());
  startAgent("class");
  std::shared_ptr<IQBNAgent> agent;
  EXPECT_EQ(QBNAgentIpcFactory::instance()->createProxy(agent).getCode(), ZTCCLError::eNullIpcAdapter);
  EXPECT_FALSE(agent);
}

// An agent of this process handed to the manager goes out served: the manager's side checks its
// signature (this process signs) before it takes it.
TEST_F(AgentLinkTest, ALocalAgentHandedToTheManagerProvesItself) {
  startAgent("empty-manager");
  std::shared_ptr<IQBNAgentManager> manager;
  ASSERT_EQ(QBNAgentManagerIpcFactory::instance()->createProxy(manager).getCode(), ZTError::eNoError);
  auto local = std::make_shared<CountingAgentForManager>();
  EXPECT_EQ(manager->setQBNAgent(kQBNClientVersion, local, u"text", 7).getCode(), ZTError::eNoError);
  EXPECT_EQ(logLines(), std::vector<std::string>{"set 1.0 Build 131|text|7|" + std::to_string(rpcCurrentProcessId())});
}

// A plain component object of this process that counts its references.
class CountedObject final : public pal::IUnknown {
 public:
  pal::HRESULT QueryInterface(const pal::GUID& iid, void** object) override {
    if (!object) return pal::hr::E_POINTER_;
    *object = nullptr;
    if (!IsEqualGUID(iid, pal::IID_IUnknown_)) return pal::hr::E_NOINTERFACE_;
    AddRef();
    *object = this;
    return pal::hr::S_OK_;
  }
  uint32_t AddRef() override { return static_cast<uint32_t>(++count); }
  uint32_t Release() override {
    const int32_t left = --count;
    if (left == 0) delete this;
    return static_cast<uint32_t>(left);
  }
  std::atomic<int32_t> count{1};
};

// A process factory crosses to the manager unchanged and comes back as the same object, which the
// manager holds while it keeps it; a key it does not know hands out nothing, with its answer.
TEST_F(AgentLinkTest, AProcessFactoryHandedToTheManagerComesBackAsTheSameObject) {
  startAgent("empty-manager");
  std::shared_ptr<IQBNAgentManager> manager;
  ASSERT_EQ(QBNAgentManagerIpcFactory::instance()->createProxy(manager).getCode(), ZTError::eNoError);
  auto* factory = new CountedObject;
  EXPECT_EQ(manager->setProcessFactory(7, factory).getCode(), ZTError::eNoError);
  EXPECT_GT(factory->count.load(), 1);
  pal::IUnknown* back = nullptr;
  EXPECT_EQ(manager->getProcessFactory(7, back).getCode(), ZTError::eNoError);
  EXPECT_EQ(back, static_cast<pal::IUnknown*>(factory));
  safeRelease(back);

  pal::IUnknown* none = factory;
  const ZTResult unknown = manager->getProcessFactory(8, none);
  EXPECT_EQ(unknown.getCode(), ZTError::eNotFound);
  EXPECT_NE(ipctest::narrow(unknown).find("No process factory under that key"), std::string::npos);
  EXPECT_EQ(none, nullptr);

  EXPECT_EQ(manager->setProcessFactory(7, nullptr).getCode(), ZTError::eNoError);
  EXPECT_TRUE(tvqtest::eventually([&] { return factory->count.load() == 1; }));
  EXPECT_EQ(manager->getProcessFactory(7, back).getCode(), ZTError::eNotFound);
  EXPECT_EQ(logLines(), (std::vector<std::string>{"factory set 7", "factory get 7", "factory get 8", "factory set 7 none",
                                                  "factory get 7"}));
  factory->Release();
}

// A factory serves this process's class object while it holds the registration, and revokes only
// what it holds: none answers 2007, a handle revoked behind its back the converted failure.
TEST_F(AgentLinkTest, AFactoryRevokesOnlyTheClassObjectRegistrationItHolds) {
  QBNAgentIpcFactory factory;
  EXPECT_EQ(factory.revokeClassObject().getCode(), ZTError::eNotInitialized);
  std::shared_ptr<IQBNAgent> served;
  ASSERT_FALSE(QBNAgentIpcAdapter::serve(std::make_shared<CountingAgentForManager>(), served).isError());
  IpcUnknownHolder adapter;
  ASSERT_FALSE(CIpcAdapter<QBNAgentIpc>::createInstance(adapter.out(), served).isError());
  ASSERT_EQ(factory.registerClassObject(adapter.get()).getCode(), ZTError::eNoError);
  EXPECT_NE(factory.registrationHandle(), 0u);
  EXPECT_EQ(factory.registerClassObject(adapter.get()).getCode(), ZTError::ePreconditionFailed);
  {
    QBNAgentIpcFactory client;
    std::shared_ptr<IQBNAgent> agent;
    ASSERT_EQ(client.createProxy(agent).getCode(), ZTError::eNoError);
    EXPECT_EQ(agent->getId() & 0xFFFFFFFFu, static_cast<uint32_t>(rpcCurrentProcessId()));
  }
  EXPECT_EQ(factory.revokeClassObject().getCode(), ZTError::eNoError);
  EXPECT_EQ(factory.registrationHandle(), 0u);
  EXPECT_EQ(factory.revokeClassObject().getCode(), ZTError::eNotInitialized);
  std::shared_ptr<IQBNAgent> agent;
  EXPECT_TRUE(QBNAgentIpcFactory().createProxy(agent).isError());

  ASSERT_EQ(factory.registerClassObject(adapter.get()).getCode(), ZTError::eNoError);
  ASSERT_FALSE(pal::hrFailed(pal::coRevokeClassObject(factory.registrationHandle())));
  const ZTResult revoked = factory.revokeClassObject();
  EXPECT_TRUE(revoked.isError());
  EXPECT_NE(ipctest::narrow(revoked).find("CoRevokeClassObject"), std::string::npos) << ipctest::narrow(revoked);
  EXPECT_EQ(factory.registrationHandle(), 0u);
}

// The adapter signs the 80-byte challenge only; openssl verifies what it signed.
TEST_F(AgentLinkTest, TheAdapterSignsOnlyTheChallengeAndOpensslVerifiesIt) {
  startAgent("class");
  std::shared_ptr<IQBNAgent> agent;
  ASSERT_EQ(QBNAgentProvider::getAgent(agent).getCode(), ZTError::eNoError);
  for (const uint32_t size : {0u, 79u, 81u, 128u}) {
    auto data = std::make_shared<ZTMemBlock>(std::string(size, 'x').data(), size);
    ZTMemBlockPtr signature;
    EXPECT_EQ(agent->rpcSign(data, signature).getCode(), ZTError::eBadParameter) << size;
  }
  std::string challenge(80, '\0');
  for (size_t i = 0; i < challenge.size(); ++i) challenge[i] = static_cast<char>(i * 7);
  auto data = std::make_shared<ZTMemBlock>(challenge.data(), static_cast<uint32_t>(challenge.size()));
  ZTMemBlockPtr signature;
  ASSERT_EQ(agent->rpcSign(data, signature).getCode(), ZTError::eNoError);
  ASSERT_TRUE(signature);
  EXPECT_EQ(signature->size(), 128u);
  if (!tvqtest::shellRun("command -v openssl")) GTEST_SKIP() << "openssl is not installed";
  tvqtest::TempFolder dir("tvq-agent-sign");
  dir.write("data.bin", Bytes(challenge.begin(), challenge.end()));
  dir.write("sig.bin", Bytes(signature->data(), signature->data() + signature->size()));
  dir.write("pub.pem", automationtest::bytesOf(keys().publicPem));
  std::string out;
  EXPECT_TRUE(tvqtest::shellOutput("openssl dgst -sha1 -verify " + dir.file("pub.pem") + " -signature " +
                                       dir.file("sig.bin") + " " + dir.file("data.bin"),
                                   out));
  EXPECT_EQ(out, "Verified OK\n");
}

// Commands reach the agent as sent (odd bytes with zeros), its reply comes back byte for byte,
// and a command without its object is refused before the agent sees it.
TEST_F(AgentLinkTest, CommandsAndRepliesCrossUnchangedAndAnIncompleteCommandIsRefused) {
  if (!tvqtest::shellRun("command -v protoc")) GTEST_SKIP() << "protoc is not installed";
  const auto reply = automationtest::protocEncode("QBNAgentLib.QBNAgent.QBNResponse", "QBNAgent.proto",
                                                  "ztresult { msg: \"\" code: ZTError_eNoError } response: \"\\000\\001\"");
  ASSERT_TRUE(reply.has_value());
  const std::string replyBytes(reply->begin(), reply->end());
  startAgent("class", replyBytes);
  std::shared_ptr<IQBNAgent> agent;
  ASSERT_EQ(QBNAgentProvider::getAgent(agent).getCode(), ZTError::eNoError);

  Addressee to;
  to.set_application(Addressee::eTVQCustomer);
  to.set_module(Addressee::eChatPlugin);
  QBNCommand command;
  command.mutable_object()->set_name("TVQ.Chat.SendChatMessageCommand");
  command.mutable_object()->set_value(std::string("a\0b", 3));
  command.set_timeout_seconds(5);
  std::string response;
  ASSERT_EQ(agent->sendCommand(to, command, response).getCode(), ZTError::eNoError);
  EXPECT_EQ(response, replyBytes);
  std::string configuration;
  ASSERT_EQ(agent->getConfiguration(to, configuration).getCode(), ZTError::eNoError);
  EXPECT_EQ(configuration, replyBytes);

  QBNCommand incomplete;
  incomplete.set_timeout_seconds(5);
  EXPECT_EQ(agent->sendCommand(incomplete, response).getCode(), ZTError::eBadFormat);
  EXPECT_EQ(logLines(), (std::vector<std::string>{"send 202/44 TVQ.Chat.SendChatMessageCommand 610062",
                                                  "configuration 202/44"}));
}

// The system process's entry point reaches the agent, and the agent reaches it back across the
// processes: protoc reads its answer as the build number.
TEST_F(AgentLinkTest, TheLauncherEntryPointRegistersAndAnswersTheAgentsBuildNumberCommand) {
  if (!tvqtest::shellRun("command -v protoc")) GTEST_SKIP() << "protoc is not installed";
  startAgent("class", "", "TVQ.Launcher.GetBuildNumberCommand");
  auto factory = std::make_shared<EntryPointFactory>(u"LAUNCHERCUSTOMER");
  factory->addEntryPoint(std::make_shared<CLauncherCustomerEntryPoint>(), CLauncherCustomerEntryPoint::addressee());
  factory->setAgentLookup(qbnAgentLookup());
  EXPECT_EQ(factory->pluginCreatedEvent(u"LAUNCHERCUSTOMER").getCode(), ZTError::eNoError);
  EXPECT_EQ(factory->pluginReleasedEvent(u"LAUNCHERCUSTOMER").getCode(), ZTError::eNoError);
  const std::vector<std::string> lines = logLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "register 202/9");
  EXPECT_EQ(lines[2], "unregister 202/9");
  const std::string prefix = "answer 2000 ";
  ASSERT_EQ(lines[1].rfind(prefix, 0), 0u) << lines[1];
  Bytes answer;
  const std::string hex = lines[1].substr(prefix.size());
  for (size_t i = 0; i + 1 < hex.size(); i += 2) answer.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  const auto decoded = automationtest::protocDecode("TVQ.Launcher.BuildNumberResponse", "Launcher.proto", answer);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_TRUE(decoded->complete);
  EXPECT_EQ(decoded->text, "buildNumber: 309\n");
}

// The user process's three entry points register in their order, each with its addressee.
TEST_F(AgentLinkTest, TheUserProcessEntryPointsRegisterInOrder) {
  startAgent("class");
  auto factory = std::make_shared<EntryPointFactory>(u"UICUSTOMERLAUNCHER");
  factory->addEntryPoint(std::make_shared<CUICustomerLauncherEntryPoint>(), CUICustomerLauncherEntryPoint::addressee());
  factory->addEntryPoint(std::make_shared<CChatCustomerEntryPoint>(), CChatCustomerEntryPoint::addressee());
  factory->addEntryPoint(std::make_shared<CFileTransferCustomerEntryPoint>(nullptr),
                         CFileTransferCustomerEntryPoint::addressee());
  factory->setAgentLookup(qbnAgentLookup());
  EXPECT_EQ(factory->pluginCreatedEvent(u"UICUSTOMERLAUNCHER").getCode(), ZTError::eNoError);
  EXPECT_EQ(logLines(), (std::vector<std::string>{"register 202/21", "register 202/44", "register 202/45"}));
  EXPECT_EQ(factory->pluginReleasedEvent(u"UICUSTOMERLAUNCHER").getCode(), ZTError::eNoError);
}

// A configuration is read for anyone; a preset that would answer for the customer only when the
// machine allows presets (the agent runs as this user here). An absent authresponse declines.
TEST_F(AgentLinkTest, PresetsNeedTheSettingAndAMissingAuthResponseDeclines) {
  if (!tvqtest::shellRun("command -v protoc")) GTEST_SKIP() << "protoc is not installed";
  const auto reply = automationtest::protocEncode(
      "TVQ.Configuration.CustomerConfiguration", "PQTConfiguration.proto",
      "nickname: \"Ann\" sessionID: \"123\" getMeetingIDResponse: RT_IDOK approveSessionResponse: RT_IDYES");
  ASSERT_TRUE(reply.has_value());
  startAgent("class", std::string(reply->begin(), reply->end()));
  TVQ::Configuration::CustomerConfiguration configuration;
  ASSERT_EQ(qbnGetConfiguration(CUICustomerLauncherEntryPoint::addressee(), configuration).getCode(), ZTError::eNoError);
  EXPECT_EQ(configuration.nickname(), "Ann");
  EXPECT_EQ(qbnGetPresetConfiguration(CUICustomerLauncherEntryPoint::addressee(), configuration).getCode(),
            ZTError::ePreconditionFailed);
  customerui::CustomerPresets presets;
  EXPECT_FALSE(customerPresetsFromAgent(presets));

  ASSERT_FALSE(Preferences::writeDword(kQBNAutomationPresetsSetting, ePrefMachine, Preferences::productKey(), 1).isError());
  ASSERT_TRUE(customerPresetsFromAgent(presets));
  EXPECT_EQ(presets.approveSessionResponse, 6);
  EXPECT_EQ(presets.nickname, ZTString(u"Ann"));
  EXPECT_FALSE(presets.allowUnattendedSupport.has_value());
  EXPECT_EQ(customerui::unattendedSupportAnswer(presets), 2);

  // Bytes that are no such configuration: 2005.
  TVQ::Configuration::CustomerConfigurationUnattendedSetup other;
  EXPECT_EQ(qbnGetConfiguration(CUICustomerLauncherEntryPoint::addressee(), other).getCode(), ZTError::eBadParameter);
}

// The unattended-setup and session-request configurations reach the launcher UI's presets under
// the same rule.
TEST_F(AgentLinkTest, TheUnattendedSetupPresetsNeedTheSetting) {
  if (!tvqtest::shellRun("command -v protoc")) GTEST_SKIP() << "protoc is not installed";
  const auto setup = automationtest::protocEncode(
      "TVQ.Configuration.CustomerConfigurationUnattendedSetup", "PQTConfiguration.proto",
      "expertEmail: \"rep@example.com\" expertPassword: \"pw\" nickname: \"Desk\" accessCode: \"abc123\" "
      "dupNicknameResponse: RT_IDYES customerPassword: \"\" authResponse: CUS_DECLINE isSilent: false "
      "unattendedSetupToken: 0 companyName: \"Acme\" newAccessCode: \"xyz789\"");
  ASSERT_TRUE(setup.has_value());
  startAgent("class", std::string(setup->begin(), setup->end()));
  customerui::UnattendedSetupPresets presets;
  EXPECT_FALSE(unattendedSetupPresetsFromAgent(presets)) << "presets are off";
  ASSERT_FALSE(Preferences::writeDword(kQBNAutomationPresetsSetting, ePrefMachine, Preferences::productKey(), 1).isError());
  ASSERT_TRUE(unattendedSetupPresetsFromAgent(presets));
  EXPECT_EQ(presets.expertEmail, ZTString(u"rep@example.com"));
  EXPECT_EQ(presets.expertPassword, ZTString(u"pw"));
  EXPECT_EQ(presets.nickname, ZTString(u"Desk"));
  EXPECT_EQ(presets.accessCode, ZTString(u"abc123"));
  EXPECT_EQ(presets.companyName, ZTString(u"Acme"));
  EXPECT_EQ(presets.newAccessCode, ZTString(u"xyz789"));
  EXPECT_EQ(presets.dupNicknameResponse, 6);

}

TEST_F(AgentLinkTest, TheSessionRequestPresetRefusesOnNo) {
  if (!tvqtest::shellRun("command -v protoc")) GTEST_SKIP() << "protoc is not installed";
  const auto request = automationtest::protocEncode("TVQ.Configuration.CustomerConfigurationUnattendedSessionRequest",
                                                    "PQTConfiguration.proto", "approveSessionRequest: QBN_NO");
  ASSERT_TRUE(request.has_value());
  startAgent("class", std::string(request->begin(), request->end()));
  ASSERT_FALSE(Preferences::writeDword(kQBNAutomationPresetsSetting, ePrefMachine, Preferences::productKey(), 1).isError());
  bool approve = true;
  ASSERT_TRUE(sessionRequestPresetFromAgent(approve));
  EXPECT_FALSE(approve);
}

// The file-transfer questions: what the configuration leaves out stays the customer's.
TEST_F(AgentLinkTest, TheFileTransferPresetAnswersOnlyWhatItSays) {
  if (!tvqtest::shellRun("command -v protoc")) GTEST_SKIP() << "protoc is not installed";
  const auto reply = automationtest::protocEncode("TVQ.Configuration.FileTransferDialogResponse",
                                                  "PQTConfiguration.proto", "cancelResponse: QBN_NO");
  ASSERT_TRUE(reply.has_value());
  startAgent("class", std::string(reply->begin(), reply->end()));
  const auto automation = agentFileTransferAutomation();
  FileTransferDialogResponse answer;
  EXPECT_FALSE(automation->getAutomationResponse(answer));  // presets are off
  ASSERT_FALSE(Preferences::writeDword(kQBNAutomationPresetsSetting, ePrefMachine, Preferences::productKey(), 1).isError());
  ASSERT_TRUE(automation->getAutomationResponse(answer));
  EXPECT_EQ(answer.cancelResponse, FileTransferDialogResponse::QBN_NO);
  EXPECT_EQ(answer.incomingWindowResponse, -1);
  EXPECT_EQ(answer.overwriteResponse, -1);
  EXPECT_EQ(logLines(), (std::vector<std::string>{"configuration 202/45"}));
}

}  // namespace
