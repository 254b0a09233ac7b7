// Checks for programming errors (a null list element, an index out of range,
// a shape mismatch). They stay active in every build type: a failed check
// prints the platform's assertion report and aborts the process.
#pragma once

namespace oska_detail {
[[noreturn]] void AssertionFailed(const char* expression, const char* file, unsigned line, const char* function);
}

// `file` and `function` are the texts the report names: the source unit as
// seen from the source root and the function's signature.
#define OSKA_ASSERT(expression, file, function) \
  ((expression) ? (void)0 : ::oska_detail::AssertionFailed(#expression, file, __LINE__, function))
