// The automation messages against protoc reading the same schema files: the bytes this program
// writes are what an independent encoder writes, the defaults and required fields hold, and
// every message is made by the full name that travels in a QBNObject.
#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>

#include <optional>
#include <string>
#include <vector>

#include "automation/AutomationMessages.h"
#include "automation/ChatPlugin.pb.h"
#include "automation/FileTransfer.pb.h"
#include "automation/Launcher.pb.h"
#include "automation/PQTConfiguration.pb.h"
#include "automation/QBNAgent.pb.h"
#include "automation/UICustomerLauncher.pb.h"
#include "automation/ZTError.pb.h"
#include "automation/tests/ProtocTool.h"

namespace {

using automationtest::Bytes;
using automationtest::bytesOf;
using automationtest::protocDecode;
using automationtest::protocEncode;
namespace agent = QBNAgentLib::QBNAgent;
// The message form of the runtime's result, apart from the runtime's own ZTResult.
using PbResult = QBNAgentLib::ZTError::ZTResult;

// SerializePartialToArray skips the check for required fields, so the tests can encode incomplete
// messages too. ByteSizeLong must size the buffer first, since the call fails when the fields do
// not fit. The check is an EXPECT because ASSERT cannot be used in a function that returns a
// value.
Bytes encode(const google::protobuf::Message& m) {
  Bytes out(m.ByteSizeLong());
  EXPECT_TRUE(m.SerializePartialToArray(out.data(), static_cast<int>(out.size())));
  return out;
}

// protoc reads the bytes completely and prints what this program's text form says.
void expectProtocReads(const std::string& type, const std::string& file, const google::protobuf::Message& m) {
  // The optional must hold a result before it is dereferenced. ASSERT_TRUE leaves just this
  // helper, so the calling test goes on after a failure here.
  const auto d = protocDecode(type, file, encode(m));
  ASSERT_TRUE(d.has_value());
  EXPECT_TRUE(d->complete);
  EXPECT_EQ(d->text, m.DebugString());
}

// The golden bytes, protoc's encoding of the same text and this program's encoding agree.
TEST(AutomationSchemaTest, GoldenBytesAgreeWithProtoc) {
  // Byte by byte: 0x08 is the tag of field 1 as a varint, and CA 01 is 0x4A + 1 * 128 = 202, the
  // application. 0x10 is the tag of field 2, and 0x2C is 44, the module.
  agent::Addressee chat;
  chat.set_application(agent::Addressee::eTVQCustomer);
  chat.set_module(agent::Addressee::eChatPlugin);
  EXPECT_EQ(encode(chat), (Bytes{0x08, 0xCA, 0x01, 0x10, 0x2C}));
  EXPECT_EQ(protocEncode("QBNAgentLib.QBNAgent.Addressee", "QBNAgent.proto",
                         "application: eTVQCustomer module: eChatPlugin"),
            encode(chat));

  agent::Addressee launcher = chat;
  launcher.set_module(agent::Addressee::eMdlReserved9);
  // Adds tag 0x20, field 4 as a varint, and A4 03, which is 0x24 + 3 * 128 = 420. The
  // application's bytes stay as they were in the copied message.
  launcher.set_instanceid(420);
  EXPECT_EQ(encode(launcher), (Bytes{0x08, 0xCA, 0x01, 0x10, 0x09, 0x20, 0xA4, 0x03}));
  expectProtocReads("QBNAgentLib.QBNAgent.Addressee", "QBNAgent.proto", launcher);

  PbResult ok;
  // Setting an empty string still marks msg as present, so it is written as tag 0x0A with length
  // 0. Without this call the required field would be missing and okBytes could not be parsed back
  // below. The code follows as D0 0F: 0x50 + 15 * 128 = 2000.
  ok.set_msg("");
  ok.set_code(PbResult::ZTError_eNoError);
  const Bytes okBytes{0x0A, 0x00, 0x10, 0xD0, 0x0F};
  EXPECT_EQ(encode(ok), okBytes);
  EXPECT_EQ(protocEncode("QBNAgentLib.ZTError.ZTResult", "ZTError.proto", "msg: \"\" code: ZTError_eNoError"), okBytes);
  PbResult back;
  ASSERT_TRUE(back.ParseFromArray(okBytes.data(), static_cast<int>(okBytes.size())));
  EXPECT_EQ(encode(back), okBytes);
}

// A code that is no value of the enum leaves the required field unset: neither side parses it.
TEST(AutomationSchemaTest, ResultCodesOutsideTheEnumDoNotParse) {
  struct Case {
    int code;
    bool parses;
  };
  for (const Case c : {Case{2000, true}, Case{2027, false}, Case{3004, false}, Case{12508, false},
                       Case{12511, true}, Case{22003, true}, Case{6000, false}}) {
    SCOPED_TRACE(c.code);
    PbResult r;
    r.set_msg("x");
    r.set_code(PbResult::ZTError_eNoError);
    Bytes bytes = encode(r);
    // The bytes of r are 0A 01 78 10 D0 0F. Cutting two keeps the tag 0x10, so whatever is
    // appended is read as field 2. The setter takes the enum type, so numbers outside the enum are
    // written as raw bytes.
    bytes.resize(bytes.size() - 2);  // 2000's varint, replaced by the case's code
    // Writes a varint, low seven bits first, with the high bit set on each byte but the last. 2027
    // becomes EB 0F; 22003 needs three bytes, F3 AB 01.
    for (unsigned v = static_cast<unsigned>(c.code); ; v >>= 7) {
      if (v < 0x80) { bytes.push_back(static_cast<uint8_t>(v)); break; }
      bytes.push_back(static_cast<uint8_t>(v | 0x80));
    }
    PbResult parsed;
    // The bytes are well formed in each case. A number outside the enum makes the parse fail
    // because the required field then counts as absent, not because of a wire error.
    EXPECT_EQ(parsed.ParseFromArray(bytes.data(), static_cast<int>(bytes.size())), c.parses);
    const auto d = protocDecode("QBNAgentLib.ZTError.ZTResult", "ZTError.proto", bytes);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->complete, c.parses);
    // An unknown number stays in the unknown fields, where protoc shows it by field number.
    EXPECT_EQ(d->text.find("2: " + std::to_string(c.code)) != std::string::npos, !c.parses) << d->text;
    EXPECT_EQ(PbResult::Code_IsValid(c.code), c.parses);
  }
  // Pins the number of declared codes, so a value added to or removed from the schema has to be
  // reflected here.
  EXPECT_EQ(PbResult::Code_descriptor()->value_count(), 95);
}

// Fields left out read as their declared defaults, or as their enum's first value.
TEST(AutomationSchemaTest, AbsentFieldsReadTheirDefaults) {
  // Reading a field does not set it, so these getters show what a receiver sees when the sender
  // left the field out. Changing a default, or the first value of an enum without one, would
  // change what such messages mean.
  agent::QBNCommand command;
  EXPECT_EQ(command.synctype(), agent::QBNCommand::eSync);
  agent::QBNConfiguration configuration;
  EXPECT_EQ(configuration.action(), agent::QBNConfiguration::eAdd);
  EXPECT_EQ(configuration.persistency(), agent::QBNConfiguration::ePermanent);
  agent::QBNEvents events;
  EXPECT_EQ(events.waittype(), agent::QBNEvents::eWaitAll);
  agent::Addressee addressee;
  EXPECT_EQ(addressee.layer(), agent::Addressee::eCore);

  TVQ::FileTransfer::TransferCommand transfer;
  // TransferCommand does not parse from empty bytes, so it gets 08 07, field 1 with the value 7.
  // has_notify() is how a receiver tells an absent field from one sent as FT_NONE, since notify()
  // returns the same value for both.
  ASSERT_TRUE(transfer.ParseFromString(std::string("\x08\x07", 2)));
  EXPECT_EQ(transfer.notify(), TVQ::FileTransfer::FT_NONE);
  EXPECT_FALSE(transfer.has_notify());

  TVQ::Configuration::LauncherConfiguration launcher;
  // Field 1 as a varint: B5 02 is 0x35 + 2 * 128 = 309.
  ASSERT_TRUE(launcher.ParseFromString(std::string("\x08\xB5\x02", 3)));
  EXPECT_EQ(launcher.buildnumber(), 309);
  EXPECT_FALSE(launcher.absolute());
  EXPECT_EQ(launcher.forceupgrade(), TVQ::Configuration::UPGRADE_NONE);

  TVQ::Configuration::CustomerConfiguration customer;
  EXPECT_EQ(customer.authresponse(), TVQ::Configuration::CUS_ALLOW_UNATTENDED_SUPPORT);
  TVQ::Configuration::ExpertLoginConfiguration login;
  EXPECT_EQ(login.endsessions(), TVQ::Configuration::QBN_YES);

  PbResult result;
  EXPECT_EQ(result.code(), PbResult::ZTError_eNoError);
  // has_msg() separates an absent text from an empty one; msg() returns an empty string for both.
  EXPECT_FALSE(result.has_msg());
  EXPECT_EQ(result.msg(), "");
}

// Empty bytes parse only as messages without required fields.
TEST(AutomationSchemaTest, EmptyBytesParseOnlyWithoutRequiredFields) {
  struct Case {
    const char* type;
    bool parses;
  };
  for (const Case c : {Case{"QBNAgentLib.QBNAgent.QBNObject", false}, Case{"QBNAgentLib.QBNAgent.QBNCommand", false},
                       Case{"QBNAgentLib.QBNAgent.Addressee", false}, Case{"QBNAgentLib.ZTError.ZTResult", false},
                       Case{"QBNAgentLib.QBNAgent.WhoAmICommand", true},
                       Case{"QBNAgentLib.QBNAgent.ProcessFactoryNeededCommand", true},
                       Case{"QBNAgentLib.QBNAgent.QBNHttpRequest", true},
                       Case{"QBNAgentLib.QBNAgent.QBNConfiguration", true},
                       Case{"QBNAgentLib.QBNAgent.AddresseeFilter", true},
                       Case{"TVQ.Customer.UICustomerLauncher.JoinSessionCommand", true},
                       Case{"TVQ.Customer.UICustomerLauncher.JoinSessionResponse", false},
                       Case{"TVQ.Launcher.GetBuildNumberCommand", true}, Case{"TVQ.Chat.GetChatMessagesCommand", true},
                       Case{"TVQ.FileTransfer.TransferCommand", false}}) {
    SCOPED_TRACE(c.type);
    auto m = tvq::automation::newAutomationMessage(c.type);
    // Checked before the pointer is used. ASSERT ends the whole test, so the cases after an
    // unknown name do not run.
    ASSERT_NE(m, nullptr);
    // Zero bytes are a valid encoding of a message with no field set, so the parse can fail here
    // just for a missing required field.
    EXPECT_EQ(m->ParseFromString(""), c.parses);
  }
}

// An incomplete message still encodes (with the fields it has); its receiver refuses it.
TEST(AutomationSchemaTest, IncompleteMessagesEncodeButDoNotParse) {
  agent::QBNObject object;
  object.set_name("TVQ.Chat.LaunchChatCommand");
  const Bytes noValue = encode(object);
  // One tag byte, one length byte and the 26 characters of the name, 28 in all. The length takes a
  // single byte because it is below 128.
  EXPECT_EQ(noValue.size(), 2 + object.name().size());
  agent::QBNObject parsed;
  EXPECT_FALSE(parsed.ParseFromArray(noValue.data(), static_cast<int>(noValue.size())));
  const auto d = protocDecode("QBNAgentLib.QBNAgent.QBNObject", "QBNAgent.proto", noValue);
  ASSERT_TRUE(d.has_value());
  EXPECT_FALSE(d->complete);

  // Presence, not content, satisfies a required field. This matters for commands without any field
  // set: they serialize to an empty value, and the object that carries them must still parse.
  object.set_value("");
  const Bytes emptyValue = encode(object);
  ASSERT_TRUE(parsed.ParseFromArray(emptyValue.data(), static_cast<int>(emptyValue.size())));
  EXPECT_TRUE(parsed.has_value());
  expectProtocReads("QBNAgentLib.QBNAgent.QBNObject", "QBNAgent.proto", object);
}

// A response with nested parts and repeated fields reads the same in protoc.
TEST(AutomationSchemaTest, NestedResponsesReadTheSameInProtoc) {
  TVQ::FileTransfer::TransferStatusListReponse list;
  auto* init = list.add_statuslist();
  init->set_status(TVQ::FileTransfer::FT_INIT);
  init->mutable_sessioninfo()->set_cookie(7);
  init->mutable_initinfo()->set_folder("/tmp/in");
  auto* progress = list.add_statuslist();
  progress->set_status(TVQ::FileTransfer::FT_PROGRESS);
  // 2^40 does not fit in 32 bits, so a field read with a narrower type would print a different
  // number.
  progress->mutable_progressinfo()->set_totalbytessent(int64_t{1} << 40);
  expectProtocReads("TVQ.FileTransfer.TransferStatusListReponse", "FileTransfer.proto", list);

  TVQ::Chat::GetChatMessagesResponse chat;
  chat.set_count(2);
  chat.add_participantid(1);
  chat.add_participantid(2);
  chat.add_messages("hallo");
  chat.add_messages("w\xC3\xBCrde");
  const Bytes chatBytes = encode(chat);
  // The count takes bytes 0 and 1, so byte 2 is the tag of the first participantid. 0x10 means
  // field 2 as a single varint; a packed list would start with 0x12, field 2 as a length-delimited
  // block.
  EXPECT_EQ(chatBytes[2], 0x10) << "repeated scalars are not packed";
  // The text form is the input here, so this also shows that the two UTF-8 bytes C3 BC survive the
  // way through DebugString's escapes and protoc's parser.
  EXPECT_EQ(protocEncode("TVQ.Chat.GetChatMessagesResponse", "ChatPlugin.proto", chat.DebugString()), chatBytes);
}

struct SchemaFile {
  const char* file;
  const char* package;
  std::vector<std::string> messages;  // in file order
};

// Built at the first call and shared by reference afterwards. The names are literals, so the
// expectation does not come from the descriptors it is compared with.
const std::vector<SchemaFile>& schemaFiles() {
  static const std::vector<SchemaFile> files = {
      {"ZTError.proto", "QBNAgentLib.ZTError", {"ZTResult"}},
      {"QBNAgent.proto",
       "QBNAgentLib.QBNAgent",
       {"Addressee", "AddresseeSingleFilter", "AddresseeFilter", "QBNObject", "QBNCommand", "QBNResponse",
        "QBNAsyncCookie", "QBNConfiguration", "QBNEvents", "QBNHttpRequest", "WhoAmICommand", "WhoAmIResponse",
        "ProcessFactoryNeededCommand", "ProcessFactoryNeededResponse", "AutoGeneratedCommand",
        "AutoGeneratedResponse"}},
      {"PQTConfiguration.proto",
       "TVQ.Configuration",
       {"ExpertLoginConfiguration", "EndOngoingSessionsAndLogin", "CustomerConfiguration", "SessionInfo",
        "CustomerConfigurationUnattendedSetup", "CustomerConfigurationUnattendedSessionRequest",
        "FileTransferDialogResponse", "NewVersionDialogResponse", "FileSaveDialogResponse",
        "ExpertUnattendedSupportSetupResponse", "ExpertUnattendedSupportDeleteResponse",
        "ExpertUnattendedSupportRenameResponse", "UnattendedSupportResetComputerResponse",
        "ExpertUnattendedSupportSessionResponse", "ExpertEndSessionResponse", "UnattendedComputer",
        "ExpertUnattendedComputerList", "LauncherConfiguration"}},
      {"Launcher.proto", "TVQ.Launcher", {"GetBuildNumberCommand", "BuildNumberResponse"}},
      {"ChatPlugin.proto",
       "TVQ.Chat",
       {"InitializeChatCommand", "LaunchChatCommand", "GetLaunchChatResponse", "SendChatMessageCommand",
        "GetChatMessagesCommand", "GetNewChatMessagesCommand", "ClearNewChatMessagesCommand",
        "ClearAllNewChatMessagesCommand", "GetChatMessagesResponse", "CloseChatCommand"}},
      {"FileTransfer.proto",
       "TVQ.FileTransfer",
       {"SetSourceDirectoryCommand", "SetDestinationDirectoryCommand", "TransferCommand", "CancelTransferCommand",
        "GetFilesCommand", "WaitForTransferStatusCommand", "TransferSessionResponse", "TransferInitResponse",
        "TransferProgressResponse", "TransferErrorResponse", "TransferStatusResponse", "TransferStatusListReponse"}},
      {"UICustomerLauncher.proto",
       "TVQ.Customer.UICustomerLauncher",
       {"QuitCommand", "InitializeCommand", "JoinSessionCommand", "JoinSessionResponse", "CloseSessionCommand",
        "SetUpUnattendedSupportCommand", "SetUpUnattendedSupportResponse", "RemoveUnattendedSupportCommand",
        "RemoveUnattendedSupportResponse", "ChangeAccessCodeCommand", "ChangeAccessCodeResponse",
        "WaitOnJoinSessionCommand"}},
  };
  return files;
}

// Every message of every schema is made by its full name, and the files declare exactly these
// messages in this order.
TEST(AutomationSchemaTest, EveryMessageIsMadeByItsFullName) {
  for (const SchemaFile& f : schemaFiles()) {
    SCOPED_TRACE(f.file);
    std::vector<std::string> declared;
    for (const std::string& name : f.messages) {
      const std::string full = std::string(f.package) + "." + name;
      // This direction finds a listed message that the program cannot make, or that is declared in
      // a different file.
      auto m = tvq::automation::newAutomationMessage(full);
      ASSERT_NE(m, nullptr) << full;
      EXPECT_EQ(m->GetDescriptor()->full_name(), full);
      EXPECT_EQ(m->GetDescriptor()->file()->name(), f.file);
      EXPECT_EQ(m->ByteSizeLong(), 0u) << "made cleared";
    }
    // generated_pool holds the schemas compiled into this program, found by the file name under
    // which they were compiled.
    const google::protobuf::FileDescriptor* file =
        google::protobuf::DescriptorPool::generated_pool()->FindFileByName(f.file);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->package(), f.package);
    for (int i = 0; i < file->message_type_count(); ++i) declared.push_back(file->message_type(i)->name());
    // The opposite direction: a message that is in the schema but not in the table, or at another
    // position, makes the two vectors differ.
    EXPECT_EQ(declared, f.messages);
  }
  // Names are matched exactly. The schema spells this message TransferStatusListReponse, so the
  // name with one more letter gives null, as the empty name does.
  EXPECT_EQ(tvq::automation::newAutomationMessage("TVQ.FileTransfer.TransferStatusListResponse"), nullptr);
  EXPECT_EQ(tvq::automation::newAutomationMessage(""), nullptr);
}

}  // namespace
