// Allocation, the string pool, heap sort, suffix swap and growable arrays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "core/mem.h"

namespace {

// Checks the small memory helpers one at a time: the pool of shared strings, the heap sort, the
// suffix swap and the growable array, then the exit taken when memory runs out. The tests share no
// data except count_calls, which the sort test resets itself. The fatal cases run as death tests,
// because the call under test ends the process.
TEST(StrIntern, EqualTextsShareOnePointer) {
  std::vector<std::string> texts;
  for (int i = 0; i < 100; i++) texts.push_back("name" + std::to_string(i));  // grows the pool past 16
  std::vector<const char*> first;
  for (auto& t : texts) first.push_back(str_intern(t.c_str()));
  for (size_t i = 0; i < texts.size(); i++) {
    std::string copy = texts[i];
    // The text comes from another buffer, so equal pointers show that the lookup goes by content.
    // They also show that earlier strings stayed in place while the pool grew.
    EXPECT_EQ(str_intern(copy.c_str()), first[i]);
    EXPECT_STREQ(first[i], texts[i].c_str());
    EXPECT_NE(first[i], texts[i].c_str());
  }
  EXPECT_NE(str_intern("Rabbit"), str_intern("rabbit"));
}

struct Rec {
  int key;
  int order;
};

int32_t count_calls;
// Ties on key are decided by order, so no two records compare equal and there is only one correct
// result, even for a sort that is not stable.
int32_t by_key_then_order(const void* a, const void* b) {
  count_calls++;
  const Rec* x = (const Rec*)a;
  const Rec* y = (const Rec*)b;
  if (x->key != y->key) return x->key < y->key ? -1 : 1;
  return x->order - y->order;
}

TEST(HeapSort, MatchesAnyCorrectSortWithATieBreak) {
  std::mt19937 gen(7);
  for (int n : {0, 1, 2, 3, 7, 16, 100, 1001}) {
    std::vector<Rec> v(n);
    // Only ten different keys, so the larger sizes are full of ties.
    for (int i = 0; i < n; i++) v[i] = {(int)(gen() % 10), i};
    std::vector<Rec> want = v;
    std::sort(want.begin(), want.end(), [](const Rec& a, const Rec& b) { return by_key_then_order(&a, &b) < 0; });
    // std::sort uses the same comparison and counts too, so the reset has to come after it.
    count_calls = 0;
    util_heap_sort(v.data(), n, sizeof(Rec), by_key_then_order);
    if (n <= 1) {
      EXPECT_EQ(count_calls, 0);
    }
    for (int i = 0; i < n; i++) {
      EXPECT_EQ(v[i].key, want[i].key);
      EXPECT_EQ(v[i].order, want[i].order);
    }
  }
}

// The text may be nothing but the suffix, the case has to match, and an empty suffix matches at
// the end, which makes it a plain append.
TEST(ReplaceSuffix, SwapsOnlyAMatchingEnding) {
  struct Case {
    const char* text;
    const char* old;
    const char* new_part;
    const char* result;  // null: no match
  } cases[] = {
      {"@kx125-alt1.png", ".png", "_norm.png", "@kx125-alt1_norm.png"},
      {".png", ".png", "_spec.png", "_spec.png"},
      {"png", ".png", "_norm.png", nullptr},
      {"skin.PNG", ".png", "_norm.png", nullptr},
      {"skin.jpg", ".png", "_norm.png", nullptr},
      {"abc", "", "d", "abcd"},
  };
  for (const Case& c : cases) {
    char* r = str_replace_suffix(c.text, c.old, c.new_part);
    if (!c.result) {
      EXPECT_EQ(r, nullptr) << c.text;
    } else {
      ASSERT_NE(r, nullptr) << c.text;
      EXPECT_STREQ(r, c.result);
    }
    free(r);
  }
}

// 40 items pass 16 and then 32, so the room ends at 64.
TEST(GrowArray, StartsAtSixteenAndDoubles) {
  GrowArray a;
  grow_init(&a, sizeof(int32_t));
  EXPECT_EQ(a.capacity, 16);
  for (int32_t i = 0; i < 40; i++) grow_append(&a, &i);
  EXPECT_EQ(a.count, 40);
  EXPECT_EQ(a.capacity, 64);
  for (int32_t i = 0; i < 40; i++) EXPECT_EQ(((int32_t*)a.data)[i], i);
  grow_free(&a);
}

// Room that cannot grow (here an int32 room that cannot double) leaves the
// array as it was.
TEST(GrowArray, TryAppendRefusesWhatCannotGrow) {
  GrowArray a;
  grow_init(&a, sizeof(int32_t));
  void* data = a.data;
  // Doubling 1 << 30 gives 2147483648, one more than an int32 can hold. The buffer still has room
  // for 16 items only, so capacity is set back before the append that succeeds.
  a.capacity = a.count = 1 << 30;
  int32_t v = 7;
  EXPECT_EQ(grow_try_append(&a, &v), 0);
  EXPECT_EQ(a.data, data);
  EXPECT_EQ(a.count, 1 << 30);
  a.capacity = 16;
  a.count = 0;
  EXPECT_EQ(grow_try_append(&a, &v), 1);
  EXPECT_EQ(((int32_t*)a.data)[0], 7);
  grow_free(&a);
}

TEST(OutOfMemoryDeathTest, ShowsTheMessageAndExitsOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // With both display variables unset the child process has no desktop to show a window on; the
  // message is matched on its standard error.
  EXPECT_EXIT(
      {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        mem_out_of_memory();
      },
      ::testing::ExitedWithCode(1), "Error: Out of virtual memory");
}

TEST(OutOfMemoryDeathTest, HugeAllocationTakesTheFatalPath) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // No machine can supply 1 << 62 bytes, and volatile keeps the compiler from working with the
  // size in advance.
  EXPECT_EXIT(
      {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        volatile size_t huge = (size_t)1 << 62;
        void* p = mem_xmalloc(huge);
        free(p);
      },
      ::testing::ExitedWithCode(1), "Out of virtual memory");
}

}  // namespace
