// The page's heap through the interface it calls: every block handed to the page is counted until
// it is freed, whichever export handed it out, so that the page can tell when it holds none.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

extern "C" {
void* vlm_alloc(unsigned long bytes);
void vlm_free(void* p);
unsigned long vlm_heap_blocks();
float* vlm_source_loop_build(const float* source, std::uint32_t length, double count, int palindrome);
}

TEST(PageHeap, CountsEveryBlockHandedOutUntilItIsFreed) {
  const unsigned long before = vlm_heap_blocks();
  std::vector<void*> held;
  for (unsigned long bytes : {0ul, 1ul, 4096ul, 1ul << 20}) held.push_back(vlm_alloc(bytes));
  for (void* p : held) ASSERT_NE(p, nullptr);
  const std::vector<float> source(64, 0.25f);
  float* looped = vlm_source_loop_build(source.data(), 64, 3, 0);
  ASSERT_NE(looped, nullptr);
  EXPECT_EQ(vlm_heap_blocks(), before + held.size() + 1);

  // A refused loop hands out nothing; freeing nothing frees nothing.
  EXPECT_EQ(vlm_source_loop_build(source.data(), 0, 3, 0), nullptr);
  vlm_free(nullptr);
  EXPECT_EQ(vlm_heap_blocks(), before + held.size() + 1);

  vlm_free(looped);
  for (void* p : held) vlm_free(p);
  EXPECT_EQ(vlm_heap_blocks(), before);
}
