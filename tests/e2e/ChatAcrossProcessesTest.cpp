// The session window's chat in the user process and the chat plug-in in the system process: the
// child (ChatHostChild) serves the plug-in as the system process makes it, with channel 22 open;
// here the chat view finds it through this process's plug-in provider, registers on the channel
// and sends a line, which comes back to it as the channel's echo. Nothing here names the chat
// binding: the library registers it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "customerui/session/CChatUI.h"
#include "customerui/session/tests/SessionFakes.h"
#include "ipc/core/PluginIpc.h"
#include "ipc/core/tests/IpcTwoProcessFixture.h"
#include "processes/plugins/CPluginApplication.h"
#include "processes/plugins/IPlugin.h"

namespace {

// Answers every plug-in request with the child's plug-in, as the comm process's plug-in manager
// answers with the plug-in of the process that hosts it; records what was asked.
class ChildPluginProvider : public IIpcProvider {
 public:
  std::shared_ptr<IPlugin> plugin;
  std::vector<std::pair<std::u16string, int32_t>> asked;

  ZTResult start(CPluginHost*) override { return ZTError::eNoError; }
  ZTResult postStart() override { return ZTError::eNoError; }
  ZTResult stop(int32_t) override { return ZTError::eNoError; }
  ZTResult getPlugin(const ZTString& name, pal::IUnknown** out) override { return getIndexedPlugin(name, -1, out); }
  ZTResult getIndexedPlugin(const ZTString& name, int32_t index, pal::IUnknown** out) override {
    asked.emplace_back(name.c_str(), index);
    return CPluginIpcAdapter::createInstance(out, plugin);
  }
  ZTResult getPluginProcessId(const ZTString&, int32_t, int32_t& processId) override {
    processId = 0;
    return ZTError::eNoError;
  }
  ZTResult setLogFilter(bool, bool, bool) override { return ZTError::eNoError; }
  ZTResult getCommandLineString(ZTString& out) override {
    out = u"";
    return ZTError::eNoError;
  }
};

class ChatAcrossProcessesTest : public ipctest::TwoProcessTest {
 protected:
  const char* childProgram() const override { return TVQ_CHAT_HOST_CHILD; }
};

TEST_F(ChatAcrossProcessesTest, TheChatViewTalksToTheSystemProcessesChatPlugin) {
  const auto plugin = service<IPlugin>(kPluginInterfaceId);
  ASSERT_TRUE(plugin && plugin->isProxy());
  CPluginApplication app(u"tvq_user_customer Index=1");
  ChildPluginProvider provider;
  provider.plugin = plugin;
  app.setProvider(&provider);
  customerui::test::RecordingSink sink;
  // The session window's lookup: this process's plug-in provider.
  auto ui = std::make_shared<CChatUI>(&sink);
  ASSERT_FALSE(ui->setChatParameters(0, 2).isError());
  const ZTResult r = ui->initialize();
  ASSERT_FALSE(r.isError()) << ipctest::narrow(r.getMessage());
  EXPECT_EQ(provider.asked, (std::vector<std::pair<std::u16string, int32_t>>{{u"Chat", -1}}));
  EXPECT_TRUE(tvqtest::eventually([&] { return ui->isHistoryRebuilt(); })) << "the registration's refresh";

  ASSERT_FALSE(ui->sendText(u"hello from the user").isError());
  std::vector<ChatLine> lines;
  ASSERT_TRUE(tvqtest::eventually([&] {
    std::vector<ChatLine> more;
    ui->takeNewLines(more);
    lines.insert(lines.end(), more.begin(), more.end());
    return !lines.empty();
  }));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(std::u16string(lines[0].author.c_str()), u"1") << "the plug-in's own participant";
  EXPECT_EQ(std::u16string(lines[0].text.c_str()), u"hello from the user");
  EXPECT_TRUE(sink.calls.empty()) << "with the channel found, no chat request is raised";
  EXPECT_FALSE(ui->reset().isError()) << "the listener unregisters across";
}

}  // namespace
