#include "automation/AutomationMessages.h"

#include <google/protobuf/descriptor.h>

#include <string>

#include "automation/ChatPlugin.pb.h"
#include "automation/FileTransfer.pb.h"
#include "automation/Launcher.pb.h"
#include "automation/PQTConfiguration.pb.h"
#include "automation/QBNAgent.pb.h"
#include "automation/UICustomerLauncher.pb.h"
#include "automation/ZTError.pb.h"

namespace tvq::automation {

namespace {

// Naming one class of each schema keeps its registration in a program linked from the archive:
// a schema that nothing names would be left out, and its messages could not be made by name.
void linkEverySchema() {
  static const bool linked = [] {
    return QBNAgentLib::ZTError::ZTResult::descriptor() && QBNAgentLib::QBNAgent::QBNObject::descriptor() &&
           TVQ::Configuration::CustomerConfiguration::descriptor() &&
           TVQ::Launcher::GetBuildNumberCommand::descriptor() && TVQ::Chat::SendChatMessageCommand::descriptor() &&
           TVQ::FileTransfer::TransferCommand::descriptor() &&
           TVQ::Customer::UICustomerLauncher::JoinSessionCommand::descriptor();
  }();
  (void)linked;
}

}  // namespace

std::unique_ptr<google::protobuf::Message> newAutomationMessage(std::string_view fullName) {
  linkEverySchema();
  const google::protobuf::Descriptor* type =
      google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(std::string(fullName));
  if (type == nullptr) return nullptr;
  const google::protobuf::Message* prototype = google::protobuf::MessageFactory::generated_factory()->GetPrototype(type);
  if (prototype == nullptr) return nullptr;
  return std::unique_ptr<google::protobuf::Message>(prototype->New());
}

}  // namespace tvq::automation
