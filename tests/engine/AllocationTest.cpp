// Nothing is allocated inside the cycle loop: counted with a replaced
// global operator new while ZSPA cycles run on the direct-summation path
// (the FFT library's own line buffers are outside the engine's control).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "EngineRun.h"
#include "run/Messages.h"

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
int Silent(const char*, va_list) { return 0; }
}  // namespace

// Every plain form is replaced, so that each allocation and release pairs
// malloc with free.
namespace {
void* Counted(std::size_t size) noexcept {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
}
}  // namespace

void* operator new(std::size_t size) {
  if (void* p = Counted(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = Counted(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Counted(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Counted(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

TEST(Allocation, ZspaCyclesAllocateNothing) {
  using namespace engine_test;
  DataSetRecipe recipe;
  recipe.group = "P21/c";
  recipe.grid[0] = recipe.grid[1] = recipe.grid[2] = 12;
  recipe.atoms = {{0.1, 0.2, 0.3, 8, 1}, {0.3, 0.1, 0.4, 6, 1}};
  recipe.maxIndex = 3;
  recipe.groupsOfTwo = 2;
  recipe.unobserved = 2;
  PreparedEngine run(recipe, 2, 2, [](MEMSettings& s) { s.lambda_ = 1e-4; });
  SetMessageHooks(Silent, Silent);
  run->RunZSPA(3);  // warm-up
  allocations = 0;
  counting = true;
  run->RunZSPA(12);
  counting = false;
  SetMessageHooks(nullptr, nullptr);
  EXPECT_EQ(run->cycle_, 12);
  EXPECT_EQ(allocations.load(), 0);
}

}  // namespace
