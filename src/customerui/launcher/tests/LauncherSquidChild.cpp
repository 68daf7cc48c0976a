// The proxy prompt end to end, on the X display named in argv[1]: squid on 127.0.0.1 asks for
// Basic credentials in front of a loopback server; the network layer's connection through it
// asks its user-credentials service, which is the launcher's proxy dialog; a user types the
// credentials into the dialog with xdotool (argv[2]) and presses OK, and the connection is made.
// 0: connected; 1: bad arguments; 2: no display; 3: xdotool failed; 4: the dialog not shown;
// 6: not connected; 7: squid or openssl missing (standard error says which).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "customerui/launcher/tests/LauncherStage.h"
#include "customerui/launcher/tests/LauncherXdotool.h"
#include "ipc/core/AuthenticationAdapter.h"
#include "net/auth/JAuthChallenge.h"
#include "net/auth/JAuthResolveConnector.h"
#include "net/auth/JAuthenticationProvider.h"
#include "net/config/DOdivProductSettings.h"
#include "net/connect/JConnectCore.h"
#include "net/core/DOdivInstallers.h"
#include "net/proxy/JHttpProxyStage.h"
#include "net/tests/auth/AuthTestSupport.h"
#include "net/tests/proxy/ProxyTestSupport.h"
#include "pal/tests/gui/PalGuiX11ChildSupport.h"
#include "testsupport/TvqShell.h"
#include "testsupport/TvqSysRoot.h"

namespace {

namespace t = UICustomerLauncher::test;

using namespace comm::dodiv;
using UICustomerLauncher::test::LauncherStage;

constexpr const char* kRealm = "tvq launcher";

class Challenges : public JHttpProxyResponseObserver {
 public:
  void onProxyResponse(const JHttpResponse& response, const ZTResult&) override { collectChallenges(response, values); }
  std::vector<ZTString> values;
};

class Resolved : public JAuthResolveListener {
 public:
  void onAuthResolveConnected(JAuthResolveConnector&, const std::shared_ptr<JSocket>& socket) override {
    text = "connected";
    this->socket = socket;
  }
  void onAuthResolveFailed(JAuthResolveConnector&, const ZTResult& r) override {
    text = "failed " + std::to_string(r.getCode());
  }
  void onAuthResolveTimedOut(JAuthResolveConnector&) override { text = "timed out"; }
  std::string text;
  std::shared_ptr<JSocket> socket;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 1;
  const std::string display = argv[1], xdotool = argv[2];
  if (!pal::x11test::selectX11(argv[1])) return 2;
  const std::string missing = proxytest::ProxyProcess::missing(proxytest::ProxyKind::eSquid);
  const std::optional<std::string> hash = tvqtest::shellFirstLine("openssl passwd -apr1 s3cret");
  if (!missing.empty() || !hash) {
    std::fprintf(stderr, "%s\n", missing.empty() ? "the openssl command line is not installed" : missing.c_str());
    return 7;
  }
  tvqtest::SysRoot root;
  LauncherStage stage;
  if (!stage.open()) return 4;
  proxytest::ProxyProcess squid;
  if (!squid.startSquid("alice:" + *hash + "\n", kRealm)) {
    std::fprintf(stderr, "squid: %s\n", squid.log().c_str());
    return 6;
  }
  authtest::Server target(authtest::answerPings, 1);

  // The network layer with the launcher's proxy dialog as its user-credentials service.
  auto ui = std::make_shared<UICustomerLauncher::CAuthenticationServiceAdapter>();
  UICustomerLauncher::test::setLauncherIds(ui->dialog());
  ui->dialog().setAccountReader([] { return UICustomerLauncher::CAuthenticationDialog::Account{}; });
  auto context = std::make_shared<DOdivContext>();
  auto set = buildDefaultServiceSet(std::make_shared<JAuthProviderInstaller>(JSspiLibrary::absent()));
  set->add(std::make_shared<DOdivProductSettings>(1, 1, u"Software/Orvane/TestProduct", u"Software/Orvane/TestProduct_old",
                                                  u"http://www.orvane.example/", 1, 1));
  if (context->install(set).isError() || context->install(std::make_shared<AuthenticationAdapter>(ui)).isError())
    return 6;
  auto provider = std::dynamic_pointer_cast<JAuthenticationProvider>(context->getService(ServiceId::eAuthProvider));
  if (!provider) return 6;
  JContextConnectCore core(context);

  // What squid asks for, as a first attempt hears it.
  auto heard = std::make_shared<Challenges>();
  {
    auto probe = std::make_shared<JHttpProxyStage>(dodivtest::loopback(), target.port(),
                                                   core.authenticatorFor(*authtest::specThrough(squid.port())), heard);
    proxytest::ProxyAttempt attempt;
    attempt.run(squid.port(), {probe}, 20000);
  }
  if (heard->values.empty()) {
    std::fprintf(stderr, "squid asked for nothing: %s\n", squid.log().c_str());
    return 6;
  }

  std::atomic<int> code{0};
  std::thread user([&] {
    const pal::WindowHandle shown = t::shownProxyDialog(30);
    if (!shown) {
      code = 4;
      return;
    }
    const bool typed = t::typeCredentials(xdotool, display, shown, "alice", "s3cret");
    if (!typed) code = 3;
  });
  Resolved resolved;
  auto spec = authtest::specThrough(squid.port());
  spec->TargetPort = target.port();
  JAuthResolveConnector connector(core, &resolved);
  connector.setProxy(dodivtest::loopback(), squid.port(), std::make_shared<const std::vector<ZTString>>(heard->values));
  connector.setSpec(spec, dodivtest::loopback());
  JScheduler scheduler;
  connector.start(scheduler, 60000);
  authtest::runUntil(scheduler, [&] { return !resolved.text.empty(); });
  ui->cancel();  // a prompt still open ends with the run
  user.join();
  if (resolved.socket) resolved.socket->close();
  provider->stop();
  stage.close();
  if (code) return code;
  if (resolved.text != "connected") {
    std::fprintf(stderr, "%s\nsquid: %s\n", resolved.text.empty() ? "nothing" : resolved.text.c_str(), squid.log().c_str());
    return 6;
  }
  return 0;
}
