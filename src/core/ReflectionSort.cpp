// Top-down merge sort of reflection lists by ascending 1/d.
#include <vector>

#include "core/ReflectionSymmetry.h"
#include "dataset/StructureFactor.h"

namespace {

using Records = std::vector<StructureFactor*>;

// Sorts items[lo..hi]: the first half goes into the buffer in order, the
// second half after it reversed, and the merge takes from both ends; on equal
// 1/d it takes the end element.
void MergeSort(Records& items, Records& buffer, long lo, long hi) {
  if (lo >= hi) return;
  const long mid = (lo + hi) / 2;
  MergeSort(items, buffer, lo, mid);
  MergeSort(items, buffer, mid + 1, hi);
  buffer.clear();
  for (long i = lo; i <= mid; ++i) buffer.push_back(items[i]);
  for (long i = hi; i > mid; --i) buffer.push_back(items[i]);
  long first = 0;
  long last = static_cast<long>(buffer.size()) - 1;
  for (long position = lo; position <= hi; ++position) {
    if (buffer[first]->invD_ < buffer[last]->invD_)
      items[position] = buffer[first++];
    else
      items[position] = buffer[last--];
  }
}

}  // namespace

void SortByInvD(VectorBase& list) {
  const size_t count = list.size();
  if (count < 2) return;
  Records items(count);
  for (size_t i = 0; i < count; ++i) items[i] = static_cast<StructureFactor*>(list[i]);
  Records buffer;
  buffer.reserve(count);
  MergeSort(items, buffer, 0, static_cast<long>(count) - 1);
  // A permutation of the same records: no count changes.
  for (size_t i = 0; i < count; ++i) list.v[i] = items[i];
}
