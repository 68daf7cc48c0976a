// Feature plug-ins that record what session control asks of them, one line per call, and fail
// the operations a test names.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "sessioncontrol/plugin/FeaturePluginPorts.h"

namespace plugintest {

class CallLog {
 public:
  ZTResult record(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(call);
    const std::string op = call.substr(0, call.find(' '));
    for (const std::string& failing : failing_) {
      if (failing == op) return ztErrorAt(ZTError::eSomeError, ZT_HERE);
    }
    return ZTError::eNoError;
  }
  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
  }
  void fail(const std::string& op) {
    std::lock_guard<std::mutex> lock(mutex_);
    failing_.push_back(op);
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> calls_;
  std::vector<std::string> failing_;
};

inline std::string n(int64_t v) { return std::to_string(v); }
inline std::string ascii(const ZTString& text) {
  std::string out;
  for (const char16_t* p = text.c_str(); p && *p; ++p) out.push_back(*p < 128 ? static_cast<char>(*p) : '?');
  return out;
}

class FakeHost : public IHostPort, public CallLog {
 public:
  ZTResult setChannelOffset(int32_t offset, int32_t sender) override { return record("setChannelOffset " + n(offset) + " " + n(sender)); }
  ZTResult setLocalAnnotationTool(int32_t tool) override { return record("setLocalAnnotationTool " + n(tool)); }
  ZTResult eraseAnnotations(int32_t p) override { return record("eraseAnnotations " + n(p)); }
  ZTResult setSession(const SessionPtr&, int32_t local) override { return record("setSession " + n(local)); }
  ZTResult startScreenCapture() override { return record("startScreenCapture"); }
  ZTResult stopScreenCapture() override { return record("stopScreenCapture"); }
  ZTResult pauseScreenCapture() override { return record("pauseScreenCapture"); }
  ZTResult resumeScreenCapture() override { return record("resumeScreenCapture"); }
  ZTResult setCompressionMode(int32_t mode) override { return record("setCompressionMode " + n(mode)); }
  ZTResult setCaptureLocalCursor(bool f) override { return record("setCaptureLocalCursor " + n(f)); }
  ZTResult setCaptureTransparency(bool f) override { return record("setCaptureTransparency " + n(f)); }
  ZTResult addInputter(int32_t p) override { return record("addInputter " + n(p)); }
  ZTResult removeInputter(int32_t p) override { return record("removeInputter " + n(p)); }
  ZTResult addAnnotator(int32_t p, int32_t colour, const ZTString&) override {
    return record("addAnnotator " + n(p) + " " + n(colour));
  }
  ZTResult removeAnnotator(int32_t p) override { return record("removeAnnotator " + n(p)); }
  ZTResult registerListener(const std::shared_ptr<IHostPortListener>& l) override {
    listener = l;
    return record("registerListener");
  }
  ZTResult unregisterListener(const std::shared_ptr<IHostPortListener>&) override {
    listener.reset();
    return record("unregisterListener");
  }
  ZTResult setMouseDistanceThreshold(int32_t px) override { return record("setMouseDistanceThreshold " + n(px)); }
  ZTResult sendCtrlAltDel() override { return record("sendCtrlAltDel"); }
  // Records the three values and answers `logonAnswer`.
  ZTResult logonUser(const ZTString& user, const ZTString& domain, const ZTString& password) override {
    const ZTResult r = record("logonUser " + ascii(user) + " " + ascii(domain) + " " + ascii(password));
    return r.isError() ? r : ZTResult(logonAnswer);
  }

  std::shared_ptr<IHostPortListener> listener;
  ZTResultCode logonAnswer = ZTError::eNoError;
};

class FakeView : public IViewPort, public CallLog {
 public:
  ZTResult setChannelOffset(int32_t offset) override { return record("setChannelOffset " + n(offset)); }
  ZTResult setLocalAnnotationMode(int32_t mode) override { return record("setLocalAnnotationMode " + n(mode)); }
  ZTResult setSession(const SessionPtr&, int32_t local) override { return record("setSession " + n(local)); }
  ZTResult stopScreenPlayback() override { return record("stopScreenPlayback"); }
  ZTResult pauseScreenPlayback() override { return record("pauseScreenPlayback"); }
  ZTResult resumeScreenPlayback() override { return record("resumeScreenPlayback"); }
  ZTResult stopSendingInput() override { return record("stopSendingInput"); }
  ZTResult pauseSendingInput() override { return record("pauseSendingInput"); }
  ZTResult resumeSendingInput() override { return record("resumeSendingInput"); }
  ZTResult setCanAnnotate(bool f) override { return record("setCanAnnotate " + n(f)); }
  ZTResult setUseFocusRect(bool a, bool b) override { return record("setUseFocusRect " + n(a) + " " + n(b)); }
};

class FakeChat : public IChatPort, public CallLog {
 public:
  ~FakeChat() override {
    if (released) released();
  }
  ZTResult initialize(const SessionPtr&) override { return record("initialize"); }
  ZTResult openChannel(int32_t channel, const std::set<int32_t>& readers, const std::set<int32_t>& writers,
                       int32_t size) override {
    open = true;
    return record("openChannel " + n(channel) + " " + ids(readers) + " " + ids(writers) + " " + n(size));
  }
  ZTResult closeChannel(int32_t channel) override {
    open = false;
    return record("closeChannel " + n(channel));
  }
  ZTResult isOpen(int32_t channel, bool& out) override {
    out = open;
    return record("isOpen " + n(channel));
  }
  static std::string ids(const std::set<int32_t>& set) {
    std::string out = "{";
    for (int32_t id : set) out += (out.size() > 1 ? "," : "") + n(id);
    return out + "}";
  }
  bool open = false;
  // Runs when the last holder lets the chat go.
  std::function<void()> released;
};

class FakeFileTransfer : public IFileTransferPort, public CallLog {
 public:
  ZTResult initialize(const SessionPtr&) override { return record("initialize"); }
  ZTResult connectTo(int32_t p) override { return record("connectTo " + n(p)); }
  ZTResult participantLeft(int32_t p) override { return record("participantLeft " + n(p)); }
};

class FakeDiagnostics : public IDiagnosticsPort, public CallLog {
 public:
  ZTResult initialize(const SessionPtr&) override { return record("initialize"); }
  ZTResult connect(int32_t p, int64_t session, int32_t parameter) override {
    return record("connect " + n(p) + " " + n(session) + " " + n(parameter));
  }
};

// Hands out the fakes; a name in `missing` answers 2008, as a plug-in that cannot be started.
class FakePlugins : public IFeaturePlugins, public CallLog {
 public:
  ZTResult getHost(int32_t index, std::shared_ptr<IHostPort>& out) override { return give("Host", index, host, out); }
  ZTResult getView(int32_t index, std::shared_ptr<IViewPort>& out) override { return give("View", index, view, out); }
  ZTResult getChat(int32_t index, std::shared_ptr<IChatPort>& out) override { return give("Chat", index, chat, out); }
  ZTResult getFileTransfer(int32_t index, std::shared_ptr<IFileTransferPort>& out) override {
    return give("FILETRANSFER", index, fileTransfer, out);
  }
  ZTResult getDiagnostics(int32_t index, std::shared_ptr<IDiagnosticsPort>& out) override {
    return give("DIAGNOSTICS", index, diagnostics, out);
  }

  std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
  std::shared_ptr<FakeView> view = std::make_shared<FakeView>();
  std::shared_ptr<FakeChat> chat = std::make_shared<FakeChat>();
  std::shared_ptr<FakeFileTransfer> fileTransfer = std::make_shared<FakeFileTransfer>();
  std::shared_ptr<FakeDiagnostics> diagnostics = std::make_shared<FakeDiagnostics>();

 private:
  template <class Fake, class Port>
  ZTResult give(const std::string& name, int32_t index, const std::shared_ptr<Fake>& fake, std::shared_ptr<Port>& out) {
    const ZTResult r = record(name + " " + n(index));
    if (!r.isError()) out = fake;
    return r;
  }
};

}  // namespace plugintest
