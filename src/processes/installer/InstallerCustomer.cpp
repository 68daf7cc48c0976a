// The installer object: its construction (what it reads of the user), the step engine, the error
// report and the progress helpers the steps share.
#include "processes/installer/InstallerCustomer.h"

#include "pal/wait/PalWait.h"

InstallerBase::InstallerBase(const ZTString& commandLine, std::shared_ptr<IInstallerSystem> system,
                             std::shared_ptr<IInstallerUi> ui)
    : commandLine_(commandLine), system_(std::move(system)), ui_(std::move(ui)) {}

void InstallerBase::reportError() {
  if (!reporter_ || silent_ || !ui_) return;
  ui_->showMessage(10004, reporter_->loadString(554, u"Installer Error"),
                   reporter_->finalText(555, u"An unknown error occurred."));
}

ZTResult InstallStepEngine::run() {
  status_ = ZTError::eNoError;
  auto* self = static_cast<InstallerCustomer*>(this);
  while (next_ != nullptr && status_.getCode() == ZTError::eNoError) {
    const Step step = next_;
    (self->*step)();
  }
  return status_;
}

InstallerCustomer::InstallerCustomer(const ZTString& commandLine, const ZTString& logFolder,
                                     const ZTString& executablePath, std::shared_ptr<IInstallerSystem> system,
                                     std::shared_ptr<IInstallerUi> ui)
    : InstallStepEngine(commandLine, std::move(system), std::move(ui)), logFolder_(logFolder) {
  installer_log::logArguments(commandLine_);
  const int32_t slash = executablePath.findLastOneOf(u"\\/");
  executableName_ = slash >= 0 ? executablePath.substr(slash + 1) : executablePath;
  executablePath_ = executablePath;
  exeFolder_ = slash >= 0 ? executablePath.left(slash) : ZTString();
  const IInstallerSystem::Admin admin = system_->adminState();
  fullAdmin_ = admin == IInstallerSystem::Admin::eFull;
  filteredAdmin_ = admin == IInstallerSystem::Admin::eFiltered;
  reporter_ = std::make_unique<ErrorReporter>();
  next_ = &InstallerCustomer::checkArguments;
  installer_log::logSecurityInfo();
  makerKey_.format(u"Software/%s", installer::kMakerName);
  productKey_.format(u"%s/%s", makerKey_.c_str(), installer::kProductName);
  versionKey_.format(u"%s/%s", productKey_.c_str(), installer::kBuildText);
}

InstallerCustomer::~InstallerCustomer() {
  if ((mode_ == eInstall || mode_ == eRunFromFolder) && selfDeletePending_) cleanupMyDirectory();
  closeProgress();
  if (mutex_) pal::closeHandle(mutex_);
}

void InstallerCustomer::reportError() {
  closeProgress();
  const ZTString text = reporter_->finalText(555, u"An unknown error occurred.");
  installer_log::logLine(u"%s\n", text.c_str());
  if (silent_ || !ui_) return;
  ui_->showMessage(10004, reporter_->loadString(554, u"Installer Error"), text);
}

ZTString InstallerCustomer::productTitle() const { return reporter_->loadString(36599, installer::kProductName); }

ZTString InstallerCustomer::message(uint32_t id, const std::vector<ZTString>& inserts) const {
  ZTString out;
  const ZTString text = reporter_->loadString(id, u"");
  if (!installer_log::formatInserts(text, inserts, out)) out = text;
  return out;
}

void InstallerCustomer::openProgress(const ZTString& heading) {
  if (silent_ || !ui_ || progress_) return;
  progress_ = ui_->makeProgress(417, pal::Handle());
  if (!progress_) return;
  progress_->setProgress(0);
  if (!progress_->start()) {
    progress_.reset();
    return;
  }
  progressHeading_ = heading;
  progress_->setHeading(heading);
}

void InstallerCustomer::closeProgress() {
  if (!progress_) return;
  progress_->close();
  progress_.reset();
}

void InstallerCustomer::setProgress(double fraction) {
  if (progress_) progress_->setProgress(fraction);
}

void InstallerCustomer::setProgressText(const ZTString& text) {
  if (progress_) progress_->setText(text);
}

bool isVersionKeyName(const ZTString& name) {
  if (name.empty()) return false;
  for (int32_t i = 0; i < name.length(); ++i)
    if (name.charAt(i) < u'0' || name.charAt(i) > u'9') return false;
  return true;
}
