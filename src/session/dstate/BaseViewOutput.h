// The output side of a view collection as the processing engine sees it: an output and the
// output mappers it hands its changed keys to. Mappers are added through the typed output only,
// so an output's flush() is only ever handed mappers of its own element type.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/core/ZTResult.h"
#include "session/dstate/UniqueShareList.h"

namespace comm::session::mcast::dstate {

class BaseViewOutputMapper {
 public:
  BaseViewOutputMapper() = default;
  BaseViewOutputMapper(const BaseViewOutputMapper&) = delete;
  BaseViewOutputMapper& operator=(const BaseViewOutputMapper&) = delete;
  virtual ~BaseViewOutputMapper() = default;
  // The packet format version to write from now on.
  virtual void setVersion(uint16_t version) = 0;
};

class BaseViewOutput {
 public:
  BaseViewOutput() = default;
  BaseViewOutput(const BaseViewOutput&) = delete;
  BaseViewOutput& operator=(const BaseViewOutput&) = delete;
  virtual ~BaseViewOutput() = default;

  // Hands the changed keys to one mapper; 2000 when none changed, else the mapper's answer.
  virtual ZTResult flush(BaseViewOutputMapper& mapper) = 0;
  virtual void markAll() = 0;
  virtual void clearChanges() = 0;

  void removeMapper(const BaseViewOutputMapper& mapper) { mappers_.erase(mapper); }
  const UniqueShareList<BaseViewOutputMapper>& mappers() const { return mappers_; }

 protected:
  // A new mapper learns every key of the output.
  void addMapper(const std::shared_ptr<BaseViewOutputMapper>& mapper) {
    if (mappers_.append(mapper)) markAll();
  }

 private:
  UniqueShareList<BaseViewOutputMapper> mappers_;
};

}  // namespace comm::session::mcast::dstate
