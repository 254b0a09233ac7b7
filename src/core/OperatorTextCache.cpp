/*
 * Parses each distinct text once with ParseOperator, using this cache's names and rows, and keeps
 * the matrix and readable flag. Later calls with the same text copy both.
 */
#include "core/OperatorTextCache.h"

#include "core/OperatorText.h"

bool OperatorTextCache::Parse(const char* text, Matrix4D& op) {
  key_.assign(text);
  auto found = readings_.find(key_);
  if (found == readings_.end()) {
    Reading reading;
    reading.readable = ParseOperator(reading.op, key_, names_, rows_, false);
    found = readings_.emplace(key_, reading).first;
  }
  op = found->second.op;
  return found->second.readable;
}
