// The minimiser allocates its working vectors once, when it starts; the
// iterations themselves must not allocate. Counted through the global
// allocation functions of this test executable.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "TestProblems.h"

#if defined(OSKA_SANITIZED_BUILD)
#define OSKA_COUNT_ALLOCATIONS 0  // the sanitizer owns the allocation functions
#else
#define OSKA_COUNT_ALLOCATIONS 1
#endif

namespace {
// Set only inside the callback's window of iterations, so the minimiser's start-up allocations and
// the harness setup are never counted.
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
}  // namespace

#if OSKA_COUNT_ALLOCATIONS
// Every replaced form of new passes through here; a zero-byte request asks malloc for one byte so
// a distinct non-null pointer comes back, and a failed malloc throws bad_alloc as the standard
// operator does.
static void* CountedAllocation(std::size_t size) {
  if (counting.load()) ++allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size) { return CountedAllocation(size); }
void* operator new[](std::size_t size) { return CountedAllocation(size); }
// These deletes must free, not use the default deallocator, because the memory came from malloc.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#endif

using namespace lbfgs_test;

namespace {

// Counting starts when the callback reports iteration 2 and stops at iteration 30, so the
// allocations made while the minimiser starts fall outside the window.
int CountBetweenIterations(void* instance, const VectorXDMP& x, const VectorXDMP& g, double value, double xNorm,
                           double gNorm, double step, int n, int k, int ls) {
  if (k == 2) counting = true;
  if (k == 30) counting = false;
  return Harness::Progress(instance, x, g, value, xNorm, gNorm, step, n, k, ls);
}

}  // namespace

TEST(LbfgsMinimize, IterationsAllocateNothing) {
  if (!OSKA_COUNT_ALLOCATIONS) GTEST_SKIP() << "allocation counting off under the sanitizer";
  const int n = 1000;
  Rosenbrock problem;
  SegmentedPoint point(Rosenbrock::Start(n), UnequalSplit(n, 8));
  Harness harness(problem, n);
  harness.recordIterations = 0;
  // Stopping at 31 ends the run just after the window closes, with kLbfgsStop as the returned
  // status.
  harness.stopAtIteration = 31;
  harness.stopCode = kLbfgsStop;
  double value = 0.0;
  allocations = 0;
  const int status = LbfgsMinimize(n, point.x, point.g, value, Harness::Evaluate, CountBetweenIterations, &harness,
                                   DriverParameters());
  // Cleared again in case the run ended before iteration 30, so the assertions' own allocations
  // are not counted.
  counting = false;
  ASSERT_EQ(status, kLbfgsStop);  // 31 iterations in one call
  EXPECT_EQ(allocations.load(), 0);
}
