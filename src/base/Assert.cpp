// glibc declares its reporter only while assertions are enabled.
#undef NDEBUG
#include <cassert>
#include <cstdio>

#include "base/Assert.h"

#include <cstdlib>

namespace oska_detail {

// glibc's own reporter prints "prog: file:line: function: Assertion `expr'
// failed." and aborts, independent of NDEBUG.
void AssertionFailed(const char* expression, const char* file, unsigned line, const char* function) {
  std::fflush(stdout);
  __assert_fail(expression, file, line, function);
}

}  // namespace oska_detail
