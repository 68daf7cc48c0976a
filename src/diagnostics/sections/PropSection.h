// Named tables of text: column titles and rows of cells, each table behind its own lock, kept in
// an ordered container behind another. Lock order: the container's, then a section's.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/core/ZTString.h"
#include "runtime/sync/ZTMutex.h"

class XmlBuffer;

class PropSection {
 public:
  using Row = std::vector<ZTString>;

  PropSection(const ZTString& name, int32_t image);

  ZTString getName() const;
  int32_t getImage() const;
  void clear();
  void addTitle(const ZTString& title);
  void addTitles(const std::vector<ZTString>& titles);
  // A row of two cells: a label and its value.
  void addRow(const ZTString& label, const ZTString& value);
  void addRow(const Row& cells);
  std::vector<ZTString> titles() const;
  std::vector<Row> rows() const;
  // For a reader that learns a cell before its text: a cell at the end of the last row (a new row
  // when there is none), and replacing the last title or the last row's last cell.
  void appendCell(const ZTString& cell);
  void setLastTitle(const ZTString& title);
  void setLastCell(const ZTString& cell);

  // The section as an element named `element` with "Name" and "Image", its titles under "Titles",
  // each row as `cellElement` + "List" holding one `cellElement` per cell with that column's
  // "Title" (empty past the last title).
  void writeXml(XmlBuffer& parent, const ZTString& element, const ZTString& cellElement) const;
  // "[name]", the titles, then the rows, each line ended by CR LF and its parts joined by the
  // separator.
  void appendText(ZTString& text) const;
  int32_t textLength() const;

 private:
  mutable ZTMutex mutex_;
  ZTString name_;
  int32_t image_;
  std::vector<ZTString> titles_;
  std::vector<Row> rows_;
  ZTString separator_;
};

class PropSectionContainer {
 public:
  PropSectionContainer();

  // Exact, case-sensitive name.
  std::shared_ptr<PropSection> find(const ZTString& name) const;
  // The section of that name (its image unchanged), else a new one at the end.
  std::shared_ptr<PropSection> findOrCreate(const ZTString& name, int32_t image);
  uint32_t count() const;
  std::shared_ptr<PropSection> at(uint32_t index) const;
  void writeXml(XmlBuffer& parent, const ZTString& element, const ZTString& cellElement) const;
  void clear();

 private:
  mutable ZTMutex mutex_;
  std::vector<std::shared_ptr<PropSection>> sections_;
};
