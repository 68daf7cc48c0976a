#include "ExpertReboot.h"

#include "ExpertSteps.h"
#include "sessioncontrol/core/CCoreGroupsManager.h"
#include "sessioncontrol/core/CCoreSettingsManager.h"
#include "sessioncontrol/core/CCoreSharedCommandManager.h"

namespace expert {

namespace {

// The shared commands: a request (its data's Value: the reboot's safe mode) and the reboot itself.
constexpr int32_t kRequestCommand = 1;
constexpr int32_t kRebootCommand = 2;
constexpr int32_t kCommandType = 0;

}  // namespace

std::string rebootIntoSafeMode(CCoreSession& core, int32_t customer, int seconds, std::string& said,
                               ZTString& rejoinCredential) {
  // An unattended customer publishes the secret it proves after a restart once it is set up.
  ZTContainer published;
  ZTMemBlock secret;
  if (!within(
          [&] {
            return !core.getSettingsManager()->getValue(u"SessionSecret", customer, published).isError() &&
                   !published.getMemBlock(u"Value", secret).isError() && secret.size() != 0;
          },
          seconds))
    return "the customer published no secret for its rejoin";
  if (secret.toBase64(rejoinCredential).isError()) return "the customer's secret has no text form";
  ZTContainer request;
  request.setBool(u"Value", true);
  ZTResult r = core.getSharedCommandManager()->publishCommandToParticipant(kRequestCommand, kCommandType, request, customer);
  if (r.isError()) return "the reboot request was not published: " + describe(r);
  // A customer that accepts a reboot first publishes what it needs to take its place again.
  ZTContainer reconnect;
  int32_t previous = 0;
  if (!within(
          [&] {
            return !core.getSettingsManager()->getGlobalValue(u"ReconnectInfo", reconnect).isError() &&
                   !reconnect.getInt32(u"PreviousParticipantId", previous).isError() && previous == customer;
          },
          seconds))
    return "the customer did not accept the reboot within " + std::to_string(seconds) + " s";
  ZTContainer reboot;
  reboot.setBool(u"Value", true);
  r = core.getSharedCommandManager()->publishCommandToParticipant(kRebootCommand, kCommandType, reboot, customer);
  if (r.isError()) return "the reboot was not published: " + describe(r);
  said = "participant " + std::to_string(customer) + " accepted the reboot and published its reconnect record;"
         " told it to reboot into safe mode";
  return "";
}

int32_t awaitCustomerAgain(CCoreSession& core, int32_t me, int32_t previous, int seconds) {
  int32_t customer = 0;
  within(
      [&] {
        ParticipantSet joined;
        core.getGroupsManager()->getMembers(kRoleGroup, joined);
        for (int32_t id : joined)
          if (id != me && id != previous) customer = id;
        return customer != 0;
      },
      seconds);
  return customer;
}

}  // namespace expert
