// The expert's custom commands: read a file, read a program's version values, dump a registry
// key or tree. Each command runs once and then writes its result into the report.
//
// Files are read only when they are regular files of at most kMaxFileBytes: a FIFO or device
// named by the expert would otherwise hang the collection, and a huge file would make a report
// no session can carry.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "diagnostics/sections/PropSection.h"
#include "runtime/core/ZTString.h"

class XmlBuffer;

namespace CustomCommands {

inline constexpr uint64_t kMaxFileBytes = 16u << 20;
// A registry dump stops once its value data passes this many bytes.
inline constexpr uint64_t kMaxRegistryBytes = 5242880;

// The process-wide cancel flag: once set it stays set for the life of the process.
bool processCancelled();
void cancelProcess();
// Whether the process or the owner of `flag` (may be null) is cancelling.
bool cancelling(const std::atomic<bool>* flag);

// Replaces each %NAME% by the environment variable NAME, else by the special folder of that name,
// else by nothing.
ZTString expandPath(const ZTString& path);

class RDCommand {
 public:
  RDCommand(const ZTString& label, const ZTString& type, const ZTString& path) : label_(label), type_(type), path_(path) {}
  virtual ~RDCommand() = default;
  // Whether the command finished.
  virtual bool run() = 0;
  virtual void saveXML(XmlBuffer& parent) const = 0;

  const ZTString& label() const { return label_; }
  const ZTString& type() const { return type_; }
  const ZTString& path() const { return path_; }
  const ZTString& status() const { return status_; }
  // The cancel flag of the inventory that runs the command; it must outlive the command's run.
  void setCancelFlag(const std::atomic<bool>* flag) { cancelFlag_ = flag; }

 protected:
  void writeCommonAttributes(XmlBuffer& element) const;
  // The command stops at once when the process or its inventory is cancelling.
  bool cancelled() const { return cancelling(cancelFlag_); }

  ZTString label_, type_, path_, status_;
  const std::atomic<bool>* cancelFlag_ = nullptr;
};

class RDFileCommand : public RDCommand {
 public:
  RDFileCommand(const ZTString& label, const ZTString& type, const ZTString& path, uint32_t codePage = 65001)
      : RDCommand(label, type, path), codePage_(codePage) {}
  bool run() override;
  void saveXML(XmlBuffer& parent) const override;

  const std::string& content() const { return content_; }
  void setContent(std::string content) { content_ = std::move(content); }
  uint32_t codePage() const { return codePage_; }

 private:
  std::string content_;
  uint32_t codePage_;
};

class RDVersionCommand : public RDCommand {
 public:
  RDVersionCommand(const ZTString& label, const ZTString& type, const ZTString& path)
      : RDCommand(label, type, path), values_(std::make_shared<PropSection>(label, 11)) {}
  bool run() override;
  void saveXML(XmlBuffer& parent) const override;

  const std::shared_ptr<PropSection>& values() const { return values_; }
  void setValues(std::shared_ptr<PropSection> values) { values_ = std::move(values); }

 private:
  std::shared_ptr<PropSection> values_;
};

struct RegistryItem {
  ZTString name;
  uint32_t type = 0;
  ZTString value;
};

struct RegFolder {
  ZTString name;
  std::vector<std::shared_ptr<RegistryItem>> values;
  std::vector<std::shared_ptr<RegFolder>> folders;
};

class RDRegCommand : public RDCommand {
 public:
  RDRegCommand(const ZTString& label, const ZTString& type, const ZTString& path, bool recursive)
      : RDCommand(label, type, path), root_(std::make_shared<RegFolder>()), recursive_(recursive) {}
  bool run() override;
  void saveXML(XmlBuffer& parent) const override;

  const std::shared_ptr<RegFolder>& root() const { return root_; }
  bool found() const { return found_; }
  bool recursive() const { return recursive_; }

  // The text of a value of a registry type.
  static ZTString formatValue(uint32_t type, const uint8_t* data, uint32_t size);

 private:
  std::shared_ptr<RegFolder> root_;
  bool recursive_;
  bool found_ = false;
  uint64_t total_ = 0;
};

// The version values of a file into `section`; Linux programs carry none, so the row is
// (label, "N/A") and the answer false.
bool getVersionInfo(const ZTString& path, const ZTString& label, PropSection& section);

struct CommandListResult {
  ZTString name;
  std::vector<std::shared_ptr<RDCommand>> commands;
};

// The command made for a type word (any case), or none for another word.
std::shared_ptr<RDCommand> makeCommand(const ZTString& label, const ZTString& type, const ZTString& path);

}  // namespace CustomCommands
