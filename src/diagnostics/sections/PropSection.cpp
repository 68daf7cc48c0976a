#include "diagnostics/sections/PropSection.h"

#include "diagnostics/report/XmlBuffer.h"

namespace {
constexpr const char16_t* kLineBreak = u"\r\n";
}

PropSection::PropSection(const ZTString& name, int32_t image)
    : mutex_(u"PropSection::_sectionMutex"), name_(name), image_(image) {}

ZTString PropSection::getName() const {
  ZTGuard<ZTMutex> hold(&mutex_);
  return name_;
}

int32_t PropSection::getImage() const {
  ZTGuard<ZTMutex> hold(&mutex_);
  return image_;
}

void PropSection::clear() {
  ZTGuard<ZTMutex> hold(&mutex_);
  titles_.clear();
  rows_.clear();
}

void PropSection::addTitle(const ZTString& title) {
  ZTGuard<ZTMutex> hold(&mutex_);
  titles_.push_back(title);
}

void PropSection::addTitles(const std::vector<ZTString>& titles) {
  ZTGuard<ZTMutex> hold(&mutex_);
  titles_.insert(titles_.end(), titles.begin(), titles.end());
}

void PropSection::addRow(const ZTString& label, const ZTString& value) { addRow(Row{label, value}); }

void PropSection::addRow(const Row& cells) {
  ZTGuard<ZTMutex> hold(&mutex_);
  rows_.push_back(cells);
}

std::vector<ZTString> PropSection::titles() const {
  ZTGuard<ZTMutex> hold(&mutex_);
  return titles_;
}

std::vector<PropSection::Row> PropSection::rows() const {
  ZTGuard<ZTMutex> hold(&mutex_);
  return rows_;
}

void PropSection::appendCell(const ZTString& cell) {
  ZTGuard<ZTMutex> hold(&mutex_);
  if (rows_.empty()) rows_.emplace_back();
  rows_.back().push_back(cell);
}

void PropSection::setLastTitle(const ZTString& title) {
  ZTGuard<ZTMutex> hold(&mutex_);
  if (titles_.empty()) titles_.push_back(title);
  else titles_.back() = title;
}

void PropSection::setLastCell(const ZTString& cell) {
  ZTGuard<ZTMutex> hold(&mutex_);
  if (rows_.empty()) rows_.emplace_back();
  if (rows_.back().empty()) rows_.back().push_back(cell);
  else rows_.back().back() = cell;
}

void PropSection::writeXml(XmlBuffer& parent, const ZTString& element, const ZTString& cellElement) const {
  ZTGuard<ZTMutex> hold(&mutex_);
  XmlBuffer section(parent, element);
  section.addAttribute(u"Name", name_);
  section.addAttribute(u"Image", image_);
  {
    XmlBuffer titles(section, u"Titles");
    for (const ZTString& title : titles_) {
      XmlBuffer item(titles, u"TitleItem");
      item.setText(title);
    }
  }
  ZTString listName = cellElement;
  listName += u"List";
  for (const Row& row : rows_) {
    XmlBuffer list(section, listName);
    for (size_t i = 0; i < row.size(); ++i) {
      XmlBuffer cell(list, cellElement);
      cell.addAttribute(u"Title", i < titles_.size() ? titles_[i] : ZTString());
      cell.setText(row[i]);
    }
  }
}

void PropSection::appendText(ZTString& text) const {
  ZTGuard<ZTMutex> hold(&mutex_);
  text += u"[";
  text += name_;
  text += u"]";
  text += kLineBreak;
  const auto joined = [&](const std::vector<ZTString>& parts) {
    for (size_t i = 0; i < parts.size(); ++i) {
      if (i) text += separator_;
      text += parts[i];
    }
    text += kLineBreak;
  };
  joined(titles_);
  for (const Row& row : rows_) joined(row);
}

int32_t PropSection::textLength() const {
  ZTGuard<ZTMutex> hold(&mutex_);
  const auto joined = [&](const std::vector<ZTString>& parts) {
    int32_t length = 2;
    for (size_t i = 0; i < parts.size(); ++i) length += parts[i].length() + (i ? separator_.length() : 0);
    return length;
  };
  int32_t length = 4 + name_.length() + joined(titles_);
  for (const Row& row : rows_) length += joined(row);
  return length;
}

PropSectionContainer::PropSectionContainer() : mutex_(u"PropSection::_containerMutex") {}

std::shared_ptr<PropSection> PropSectionContainer::find(const ZTString& name) const {
  ZTGuard<ZTMutex> hold(&mutex_);
  for (const auto& section : sections_) {
    if (section->getName() == name) return section;
  }
  return nullptr;
}

std::shared_ptr<PropSection> PropSectionContainer::findOrCreate(const ZTString& name, int32_t image) {
  if (auto found = find(name)) return found;
  ZTGuard<ZTMutex> hold(&mutex_);
  sections_.push_back(std::make_shared<PropSection>(name, image));
  return sections_.back();
}

uint32_t PropSectionContainer::count() const {
  ZTGuard<ZTMutex> hold(&mutex_);
  return static_cast<uint32_t>(sections_.size());
}

std::shared_ptr<PropSection> PropSectionContainer::at(uint32_t index) const {
  ZTGuard<ZTMutex> hold(&mutex_);
  return index < sections_.size() ? sections_[index] : nullptr;
}

void PropSectionContainer::writeXml(XmlBuffer& parent, const ZTString& element, const ZTString& cellElement) const {
  ZTGuard<ZTMutex> hold(&mutex_);
  for (const auto& section : sections_) section->writeXml(parent, element, cellElement);
}

void PropSectionContainer::clear() {
  ZTGuard<ZTMutex> hold(&mutex_);
  sections_.clear();
}
