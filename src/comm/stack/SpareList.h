// A list a layer keeps between its calls so that the room of one call's list serves the next.
// take() hands out the kept list, empty; give() empties a list and keeps it. A call nested in
// another finds nothing kept and works on a fresh list, so nesting stays correct.
#pragma once

#include <utility>

namespace comm::stack {

template <class List>
class SpareList {
 public:
  List take() {
    List list;
    list.swap(kept_);
    return list;
  }
  void give(List& list) {
    list.clear();
    if (list.capacity() > kept_.capacity()) kept_.swap(list);
  }

 private:
  List kept_;
};

}  // namespace comm::stack
