// Rebuilding an inventory from a report: the header from the root's attributes, the sections
// from the Category elements. Every event answers 2000, so the whole text is read.
#include "diagnostics/inventory/SystemInformation.h"

void SystemInformation::reset() {
  readSection_.reset();
  readElement_.clear();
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

ZTResult SystemInformation::onXmlEvent(int32_t event, const XmlTag* tag, const ZTString& text) {
  if (event == kText) {
    if (!readSection_) return ZTError::eNoError;
    // A cell or title was added at its start tag, so an empty one keeps its place in the row.
    if (readElement_ == u"TitleItem") readSection_->setLastTitle(xmlUnescape(text));
    if (readElement_ == u"CategoryItem") readSection_->setLastCell(xmlUnescape(text));
    return ZTError::eNoError;
  }
  if (event != kTag || !tag) return ZTError::eNoError;
  const ZTString& name = tag->name;
  if (name == u"Diagnostics") {
    if (!tag->isEnd) readRootAttributes(*tag);
  } else if (name == u"Category") {
    ZTString section;
    if (tag->isEnd) {
      readSection_.reset();
    } else if (tag->getAttribute(u"Name", section)) {
      int32_t image = 0;
      tag->getAttributeInt(u"Image", image);
      readSection_ = categories_.findOrCreate(section, image);
    }
  } else if (readSection_ && (name == u"TitleItem" || name == u"CategoryItem")) {
    if (tag->isEnd) {
      readElement_.clear();
    } else {
      readElement_ = name;
      if (name == u"TitleItem") readSection_->addTitle(ZTString());
      else readSection_->appendCell(ZTString());
    }
  } else if (readSection_ && name == u"CategoryItemList") {
    if (tag->isEnd) readElement_.clear();
    else readSection_->addRow(PropSection::Row{});
  }
  return ZTError::eNoError;
}
