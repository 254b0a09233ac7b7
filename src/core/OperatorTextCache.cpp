#include "core/OperatorTextCache.h"

#include "core/OperatorText.h"

bool OperatorTextCache::Parse(const char* text, Matrix4D& op) {
  auto found = readings_.find(text);
  if (found == readings_.end()) {
    Reading reading;
    reading.readable = ParseOperator(reading.op, text, names_, rows_, false);
    found = readings_.emplace(text, reading).first;
  }
  op = found->second.op;
  return found->second.readable;
}
