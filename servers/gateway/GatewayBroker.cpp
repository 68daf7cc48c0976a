#include "GatewayBroker.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <vector>

#include "crypto/bigint/ZTBigInt.h"
#include "crypto/primitives/ZTRng.h"
#include "crypto/srp/ZTSrpDatabase.h"
#include "crypto/srp/ZTSrpSession.h"
#include "crypto/srp/ZTSrpV0Server.h"
#include "runtime/core/ZTBase64.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"
#include "runtime/core/ZTNarrowString.h"

namespace standin {
namespace {

// The multicast session that joinMeeting answers with.
constexpr int64_t kSessionId = 4242;
// The expert whom the setup entitles.
constexpr int64_t kSetupExpertKey = 77;

struct Row {
  const char* method;
  const char* service;
  int32_t status;
  // The reply members; a few depend on the request.
  std::function<void(const ZTContainer& params, ZTContainer& reply)> reply;
};

const std::vector<Row>& table() {
  static const std::vector<Row> rows = {
      {"getRDLAddr", "SrvrMgmt.1", 2000,
       [](const ZTContainer&, ZTContainer& r) {
         r.setString(u"RDLIpList", u"127.0.0.1");
         r.setString(u"RDLPortList", u"8200");
         r.setString(u"RDLDnsName", u"localhost");
       }},
      {"getLogOptions", "DidezezEdazuv.1", 2000,
       [](const ZTContainer&, ZTContainer& r) {
         r.setString(u"LogLevel", u"Full");
         r.setString(u"Debug", u"On");
         r.setString(u"Stat", u"Off");
         r.setString(u"StatDb", u"Off");
       }},
      {"getProbeSched", "SrvrMgmt.1", 2000,
       [](const ZTContainer&, ZTContainer& r) {
         r.setInt64(u"RDLTime", 1000000);
         r.setInt32(u"Period", 60);
         r.setStringArray(u"Servers", {ZTString(u"127.0.0.1")});
         r.setStringArray(u"Schedule", {ZTString(u"0")});
         r.setInt32(u"Repeat", 1);
         r.setInt32(u"Validity", 24);
       }},
      {"getOptions", "DidezezEdazuv.1", 2000,
       [](const ZTContainer&, ZTContainer& r) { r.setBool(u"CorporateAccount", false); }},
      {"authenticateHost", "UnattendedSupportService.1", 2000,
       [](const ZTContainer&, ZTContainer& r) {
         r.setString(u"HAT", u"hat-from-stand-in");
         r.setString(u"PresenceDomain", u"presence.local");
       }},
      {"getExpertInfo", "UnattendedSupportService.1", 2000,
       [](const ZTContainer&, ZTContainer& r) {
         ZTContainer expert;
         expert.setString(u"ExpertEmail", u"expert@example.org");
         expert.setString(u"ExpertName", u"Stand-in Expert");
         r.setContainerArray(u"ExpertList", std::vector<ZTContainer>{expert});
       }},
      {"getUnattendedSessionRequest", "UnattendedSupportService.1", 2000,
       [](const ZTContainer&, ZTContainer& r) { r.setString(u"ExpertEmail", u"expert@example.org"); }},
      {"acceptConnection", "UnattendedSupportService.1", 2000, [](const ZTContainer&, ZTContainer&) {}},
      {"pollForSessionJoin", "UnattendedSupportService.1", 2000,
       [](const ZTContainer&, ZTContainer& r) { r.setInt64(u"MeetingID", 123456789); }},
      {"joinMeeting", "SupportDazeda.1", 2000,
       [](const ZTContainer&, ZTContainer& r) {
         r.setInt64(u"SessionId", kSessionId);
         r.setInt32(u"SessionToken", 730145);
         r.setMemBlock(u"SessionSecret", ZTMemBlock("stand-in-session-secret", 23));
         r.setString(u"RoleId", u"attendee");
         r.setMemBlock(u"RoleToken", ZTMemBlock("stand-in-role-token", 19));
         r.setInt64(u"AMID", 4711000001);
         r.setInt32(u"MeetingType", 1);
         r.setInt32(u"Build", 309);
         r.setString(u"LogLevel", u"Normal");
         r.setString(u"Debug", u"Off");
         r.setString(u"Stat", u"Off");
         r.setString(u"StatDb", u"Off");
       }},
      {"getVersionInfo", "Download.1", 2000, [](const ZTContainer&, ZTContainer& r) { r.setInt32(u"Build", 311); }},
      {"checkForUpdate", "Download.1", 2000, [](const ZTContainer&, ZTContainer& r) { r.setInt32(u"Build", 309); }},
      {"getFileInfo", "Download.1", 2000,
       [](const ZTContainer&, ZTContainer& r) {
         r.setInt32(u"FileSize", 5);
         r.setString(u"FileChecksum", u"5d41402abc4b2a76b9719d911017c592");
       }},
      // Answered in the byte form (fileBytes); the row is the whole file's "Data".
      {"getFile", "Download.1", 2000, [](const ZTContainer&, ZTContainer& r) { r.setString(u"Data", u"aGVsbG8="); }},
      {"test", "REMOTELOGGING.1", 2000, [](const ZTContainer&, ZTContainer&) {}},
      {"setStatus", "UnattendedSupportService.1", 2000, [](const ZTContainer&, ZTContainer&) {}},
      // The computer's credentials and the expert the setup entitled (the one the presence
      // requests of the demo name).
      {"setup", "UnattendedSupportService.1", 2000,
       [](const ZTContainer&, ZTContainer& r) {
         r.setInt64(u"MachineKey", 0x100000005LL);
         r.setInt64(u"ExpertKey", kSetupExpertKey);
         r.setString(u"MachineSecret", u"machine-secret");
         r.setString(u"ExpertName", u"Stand-in Expert");
         r.setString(u"ExpertEmail", u"expert@example.org");
         r.setString(u"HAT", u"hat-from-stand-in");
         r.setString(u"PresenceDomain", u"presence.local");
       }},
      {"updateCustomerKey", "PasswordPrivacyDazeda.1", 2000, [](const ZTContainer&, ZTContainer&) {}},
      {"unentitleExpert", "UnattendedSupportService.1", 2000, [](const ZTContainer&, ZTContainer&) {}},
      {"bind", "PresenceDazeda.1", 2000, [](const ZTContainer&, ZTContainer&) {}},
      {"unbind", "PresenceDazeda.1", 2000, [](const ZTContainer&, ZTContainer&) {}},
      {"getCompanies", "DidezezEdazuv.1", 2000,
       [](const ZTContainer&, ZTContainer& r) {
         std::vector<ZTContainer> companies(2);
         companies[0].setString(u"CompanyKey", u"company-1");
         companies[1].setString(u"CompanyKey", u"company-2");
         r.setContainerArray(u"Companies", companies);
       }},
      // Each company has its own count, so that a reply shows which company was asked about.
      {"getMachineCount", "UnattendedSupportService.1", 2000,
       [](const ZTContainer& params, ZTContainer& r) {
         ZTString company;
         params.getString(u"CompanyContext", company);
         r.setInt32(u"Count", company == u"company-2" ? 8 : 3);
       }},
      {"createBAT", "AuthDazeda.1", 2000, nullptr},
      {"initBAT", "AuthDazeda.1", 2000, nullptr},
      {"finishBAT", "AuthDazeda.1", 2000, nullptr},
  };
  return rows;
}

const Row* find(const std::string& method) {
  for (const Row& row : table())
    if (method == row.method) return &row;
  return nullptr;
}

std::string narrow(const ZTString& text) { return ZTUTF8String(text).data(); }

std::string memberList(const ZTContainer& params) {
  std::vector<ZTString> names;
  params.getMemberNames(names);
  std::set<std::string> sorted;
  for (const ZTString& n : names) sorted.insert(narrow(n));
  std::string out;
  for (const std::string& n : sorted) out += (out.empty() ? "" : ",") + n;
  return out;
}

// The one file the download service holds; its size and MD5 are the getFileInfo row's.
constexpr std::string_view kFile = "hello";

// The getFile reply: the requested slice of the file, Base64 in the "Data" member, as the text
// of a byte block rather than a reply container.
std::shared_ptr<ZTMemBlock> fileBytes(const ZTContainer& params) {
  int32_t offset = 0, length = 0;
  ZTString name;
  params.getInt32(u"Offset", offset);
  params.getInt32(u"Length", length);
  params.getString(u"FileName", name);
  const std::string_view file = name == GatewayBroker::kLargeFileName ? std::string_view(GatewayBroker::largeFile()) : kFile;
  const size_t from = std::min<size_t>(static_cast<size_t>(std::max(offset, 0)), file.size());
  const size_t count = std::min<size_t>(static_cast<size_t>(std::max(length, 0)), file.size() - from);
  ZTString data;
  ZTBase64::encode(data, file.data() + from, static_cast<int32_t>(count));
  const std::string text = "<struct><member><name>Data</name><value><base64>" + narrow(data) +
                           "</base64></value></member></struct>";
  auto out = std::make_shared<ZTMemBlock>();
  out->assign(text.data(), static_cast<uint32_t>(text.size()));
  return out;
}

// The comm parameters of a session on one multicast server at 127.0.0.1:port.
ZTContainer commParams(int32_t serverId, int32_t port) {
  ZTContainer address;
  address.setString(u"isp", u"default");
  address.setString(u"ip", u"127.0.0.1");
  ZTContainer server;
  server.setInt32(u"participantID", serverId);
  server.setContainerArray(u"ipIspList", std::vector<ZTContainer>{address});
  server.setInt32Array(u"ports", {port});
  ZTContainer session;
  session.setStringArray(u"ispOrder", {ZTString(u"default")});
  session.setContainer(u"ffoParams", ZTContainer());
  ZTContainer params;
  params.setContainer(u"sessionParams", session);
  params.setContainerArray(u"mcsList", std::vector<ZTContainer>{server});
  return params;
}

}  // namespace

GatewayBroker::GatewayBroker(BrokerScript script) : script_(std::move(script)) {
  std::shared_ptr<ZTRng> rng;
  ZTRng::create(rng);
  ZTMemBlock salt;
  ZTMemWriter writer(&salt);
  rng->getBytes(16, writer);
  ZTMemReader reader(&salt);
  ZTBigInt::Ptr v;
  ZTSrpV0Server::computeVerifier(reader, ZTUTF8String(script_.password.c_str()), v);
  ZTMemBlock verifier;
  ZTMemWriter vWriter(&verifier);
  v->toBytes(vWriter);
  ZTSrpDatabase::create(salt, verifier, database_);
}

GatewayBroker::~GatewayBroker() = default;

const std::string& GatewayBroker::largeFile() {
  // 40,000 bytes that repeat no chunk's worth: a chunk put at the wrong offset shows.
  static const std::string bytes = [] {
    std::string out(40000, '\0');
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return out;
  }();
  return bytes;
}

ZTContainer GatewayBroker::tableReply(const std::string& method, const ZTContainer& params) {
  ZTContainer out;
  const Row* row = find(method);
  if (row && row->reply) row->reply(params, out);
  return out;
}

std::string GatewayBroker::serviceOf(const std::string& method) {
  const Row* row = find(method);
  return row ? row->service : "";
}

int32_t GatewayBroker::login(const std::string& method, const ZTContainer& params, ZTContainer& reply) {
  if (method == "createBAT") ZTSrpV0Server::createSession(database_, session_, true);
  if (!session_) return 7400;
  ZTResult r = session_->process(params, reply);
  if (r.getCode() != ZTStatus::eNeedData && r.getCode() != ZTError::eNoError) return 7401;
  if (method == "createBAT" && script_.batKey) reply.setInt64(u"BATKey", 31337);
  if (method == "finishBAT") {
    reply.setString(u"BAT", u"bat-from-stand-in");
    reply.setInt64(u"EntityKey", 4242);
  }
  return 2000;
}

std::optional<int32_t> GatewayBroker::answer(const ZTString& service, const ZTString& method,
                                             const ZTContainer& params, ZTContainer& reply,
                                             std::shared_ptr<ZTMemBlock>& bytes) {
  const std::string name = narrow(method);
  const Row* row = find(name);
  if (!row || narrow(service) != row->service) return std::nullopt;
  if (script_.record) script_.record("broker " + name + " " + memberList(params));
  int32_t status = row->status;
  if (!row->reply) status = login(name, params, reply);
  else if (name == "getFile") bytes = fileBytes(params);
  else row->reply(params, reply);
  if (name == "joinMeeting" && script_.mcastPort > 0)
    reply.setContainer(u"commParams", commParams(script_.mcastServerId, script_.mcastPort));
  auto scripted = script_.status.find(name);
  if (scripted != script_.status.end()) status = scripted->second;
  if (status == 7402 && script_.lockoutMinutes >= 0) reply.setInt32(u"MinutesLockedOutFor", script_.lockoutMinutes);
  return status;
}

}  // namespace standin
