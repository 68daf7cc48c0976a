// Rebuilding an inventory from a report: the header from the root's attributes, the sections
// from the Category elements, the command results with their files, version values and registry
// folders. Every event answers 2000, so the whole text is read.
#include "diagnostics/inventory/SystemInformation.h"
#include "runtime/core/ZTBase64.h"
#include "runtime/core/ZTMemBlock.h"

using namespace CustomCommands;

namespace {

bool isCellElement(const ZTString& name) {
  return name == u"CategoryItem" || name == u"CommandListItem" || name == u"VersionCommandItem";
}

bool isRowElement(const ZTString& name) {
  return name == u"CategoryItemList" || name == u"CommandListItemList" || name == u"VersionCommandItemList";
}

ZTString attribute(const XmlTag& tag, const char16_t* name) {
  ZTString value;
  tag.getAttribute(name, value);
  return value;
}

}  // namespace

void SystemInformation::reset() {
  readSection_.reset();
  readElement_.clear();
  readResult_.reset();
  readCommand_.reset();
  readFolders_.clear();
  readItem_.reset();
}

void SystemInformation::readRootAttributes(const XmlTag& tag) {
  tag.getAttributeInt(u"DST", header_.dst);
  tag.getAttributeInt(u"TimeZone", header_.timeZone);
  tag.getAttribute(u"Timestamp", header_.timestamp);
  tag.getAttribute(u"TimeGeneric", header_.timeGeneric);
  tag.getAttribute(u"MAC-Address", header_.macAddress);
  tag.getAttribute(u"UniqueID", header_.uniqueId);
  tag.getAttribute(u"ExpertName", header_.expertName);
  tag.getAttribute(u"ExpertID", header_.expertId);
  tag.getAttribute(u"SessionID", header_.sessionId);
}

void SystemInformation::readSectionTag(const XmlTag& tag, PropSectionContainer& container) {
  ZTString name;
  if (tag.isEnd) {
    readSection_.reset();
  } else if (tag.getAttribute(u"Name", name)) {
    int32_t image = 0;
    tag.getAttributeInt(u"Image", image);
    readSection_ = container.findOrCreate(name, image);
  }
}

void SystemInformation::readCommandTag(const XmlTag& tag) {
  const ZTString& name = tag.name;
  if (tag.isEnd) {
    if (name == u"RDVersionCommand") {
      if (auto version = std::dynamic_pointer_cast<RDVersionCommand>(readCommand_); version && readSection_) {
        version->setValues(readSection_);
      }
      readSection_.reset();
    }
    if (name == u"RDFileCommand") readElement_.clear();
    if (readResult_ && readCommand_) readResult_->commands.push_back(readCommand_);
    readCommand_.reset();
    return;
  }
  const ZTString label = attribute(tag, u"Label"), type = attribute(tag, u"Type"), path = attribute(tag, u"Path");
  if (name == u"RDVersionCommand") {
    readCommand_ = std::make_shared<RDVersionCommand>(label, type, path);
  } else if (name == u"RDRegCommand") {
    readCommand_ = std::make_shared<RDRegCommand>(label, type, path, false);
    readFolders_.clear();
  } else {
    uint32_t codePage = 0;
    tag.getAttributeUInt(u"CodePage", codePage);
    readCommand_ = std::make_shared<RDFileCommand>(label, type, path, codePage);
    readElement_ = name;
  }
}

void SystemInformation::readRegistryTag(const XmlTag& tag) {
  if (tag.name == u"RegistryItem") {
    if (!tag.isEnd) {
      readItem_ = std::make_shared<RegistryItem>();
      readItem_->name = attribute(tag, u"Label");
      int32_t type = 0;
      tag.getAttributeInt(u"Type", type);
      readItem_->type = static_cast<uint32_t>(type);
      readElement_ = tag.name;
      return;
    }
    if (readItem_ && !readFolders_.empty()) readFolders_.back()->values.push_back(readItem_);
    readItem_.reset();
    readElement_.clear();
    return;
  }
  if (!tag.isEnd) {
    std::shared_ptr<RegFolder> folder;
    if (!readFolders_.empty()) {
      folder = std::make_shared<RegFolder>();
    } else if (auto reg = std::dynamic_pointer_cast<RDRegCommand>(readCommand_)) {
      folder = reg->root();
    }
    if (!folder) return;
    folder->name = attribute(tag, u"Name");
    readFolders_.push_back(folder);
    return;
  }
  if (readFolders_.empty()) return;
  const auto done = readFolders_.back();
  readFolders_.pop_back();
  if (!readFolders_.empty()) readFolders_.back()->folders.push_back(done);
}

ZTResult SystemInformation::onXmlEvent(int32_t event, const XmlTag* tag, const ZTString& text) {
  if (event == kText) {
    if (readElement_ == u"RDFileCommand") {
      if (auto file = std::dynamic_pointer_cast<RDFileCommand>(readCommand_)) {
        ZTMemBlock bytes;
        ZTBase64::decode(bytes, xmlUnescape(text));
        file->setContent(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      }
    } else if (readElement_ == u"RegistryItem") {
      if (readItem_) readItem_->value = xmlUnescape(text);
    } else if (readSection_ && readElement_ == u"TitleItem") {
      // Cells and titles were added at their start tags, so empty ones keep their places.
      readSection_->setLastTitle(xmlUnescape(text));
    } else if (readSection_ && isCellElement(readElement_)) {
      readSection_->setLastCell(xmlUnescape(text));
    }
    return ZTError::eNoError;
  }
  if (event != kTag || !tag) return ZTError::eNoError;
  const ZTString& name = tag->name;
  if (name == u"Diagnostics") {
    if (!tag->isEnd) readRootAttributes(*tag);
  } else if (name == u"Category") {
    readSectionTag(*tag, categories_);
  } else if (name == u"CommandList") {
    readSectionTag(*tag, commandLists_);
  } else if (name == u"VersionCommandValues") {
    ZTString section;
    if (!tag->isEnd && tag->getAttribute(u"Name", section)) {
      int32_t image = 0;
      tag->getAttributeInt(u"Image", image);
      readSection_ = std::make_shared<PropSection>(section, image);
    }
  } else if (readSection_ && (name == u"TitleItem" || isCellElement(name))) {
    if (tag->isEnd) {
      readElement_.clear();
    } else {
      readElement_ = name;
      if (name == u"TitleItem") readSection_->addTitle(ZTString());
      else readSection_->appendCell(ZTString());
    }
  } else if (readSection_ && isRowElement(name)) {
    if (tag->isEnd) readElement_.clear();
    else readSection_->addRow(PropSection::Row{});
  } else if (name == u"CommandListResult") {
    if (!tag->isEnd) {
      readResult_ = std::make_unique<CommandListResult>();
      readResult_->name = attribute(*tag, u"Name");
    } else if (readResult_) {
      results_.push_back(std::move(*readResult_));
      readResult_.reset();
    }
  } else if (name == u"RDVersionCommand" || name == u"RDRegCommand" || name == u"RDFileCommand") {
    readCommandTag(*tag);
  } else if (name == u"RegFolder" || name == u"RegistryItem") {
    readRegistryTag(*tag);
  }
  return ZTError::eNoError;
}
