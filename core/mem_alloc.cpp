// Fatal allocation, the string pool, heap sort, suffix swap and growable arrays.
#include "core/mem.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/app.h"

// Supplies allocation that ends the program on failure, and builds string interning, suffix
// replacement, sorting and growable arrays around it. Two paths survive a shortage: str_intern
// returns an unpooled copy when its table can't grow, and grow_try_append reports 0. The fatal
// stop closes audio and window, if present, before showing its message.
void mem_out_of_memory(void) {
  if (main_audio) tova_audio_close(main_audio);
  if (main_window) tova_close_gl(main_window);
  tova_message_box("Error", "Out of virtual memory");
  exit(1);
}

void* mem_xmalloc(size_t size) {
  // malloc(0) may return null without having failed; asking for one byte makes null mean failure
  // alone.
  void* p = malloc(size ? size : 1);
  if (!p) mem_out_of_memory();
  return p;
}

static struct {
  const char** data;
  int32_t capacity;
  int32_t count;
} string_pool;

const char* str_intern(const char* text) {
  if (!string_pool.data) {
    string_pool.data = (const char**)mem_xmalloc(16 * sizeof(const char*));
    string_pool.capacity = 16;
  }
  // A linear search, so the cost of a call grows with the number of distinct texts.
  for (int32_t i = 0; i < string_pool.count; i++)
    if (strcmp(string_pool.data[i], text) == 0) return string_pool.data[i];
  char* copy = strdup(text);
  if (!copy) mem_out_of_memory();
  if (string_pool.count == string_pool.capacity) {
    // A pool that cannot grow still hands out the copy, just unpooled.
    void* grown = realloc(string_pool.data, (size_t)string_pool.capacity * 2 * sizeof(const char*));
    if (!grown) return copy;
    // Just the table of pointers moves; strings handed out earlier stay where they are.
    string_pool.data = (const char**)grown;
    string_pool.capacity *= 2;
  }
  string_pool.data[string_pool.count++] = copy;
  return copy;
}

char* str_replace_suffix(const char* text, const char* old, const char* new_part) {
  size_t tl = strlen(text), ol = strlen(old), nl = strlen(new_part);
  // The length test comes first, since tl - ol would wrap for a longer suffix. An empty old
  // matches any text, and new_part is then appended.
  if (ol > tl || memcmp(text + tl - ol, old, ol) != 0) return nullptr;
  size_t k = tl - ol;
  char* out = (char*)mem_xmalloc(k + nl + 1);
  memcpy(out, text, k);
  memcpy(out + k, new_part, nl + 1);
  return out;
}

static void swap_bytes(unsigned char* a, unsigned char* b, int32_t size) {
  for (int32_t i = 0; i < size; i++) {
    unsigned char t = a[i];
    a[i] = b[i];
    b[i] = t;
  }
}

// Restores the max-heap below i, provided both subtrees of i are heaps already; n bounds the heap,
// not the array.
static void sift_down(unsigned char* base, int32_t i, int32_t n, int32_t size,
                      int32_t (*compare)(const void*, const void*)) {
  for (;;) {
    int32_t child = 2 * i + 1;
    if (child >= n) return;
    int32_t right = child + 1;
    if (right < n && compare(base + (size_t)right * size, base + (size_t)child * size) > 0) child = right;
    if (compare(base + (size_t)child * size, base + (size_t)i * size) <= 0) return;
    swap_bytes(base + (size_t)child * size, base + (size_t)i * size, size);
    i = child;
  }
}

// Not stable: equal elements may change order. Counts of 0 and 1 pass through both loops
// untouched.
void util_heap_sort(void* base, int32_t count, int32_t size, int32_t (*compare)(const void* a, const void* b)) {
  unsigned char* b = (unsigned char*)base;
  for (int32_t i = count / 2 - 1; i >= 0; i--) sift_down(b, i, count, size, compare);
  // The largest element moves behind the shrinking heap: {3, 2, 1} becomes {1, 2, 3}, then the
  // first two are sifted again.
  for (int32_t n = count - 1; n > 0; n--) {
    swap_bytes(b, b + (size_t)n * size, size);
    sift_down(b, 0, n, size, compare);
  }
}

void grow_init(GrowArray* array, int32_t element_size) {
  array->data = mem_xmalloc((size_t)16 * element_size);
  array->capacity = 16;
  array->count = 0;
  array->element_size = element_size;
}

int grow_try_append(GrowArray* array, const void* element) {
  if (array->count == array->capacity) {
    // The room is an int32: it cannot double past 2^31 - 1.
    if (array->capacity > INT32_MAX / 2) return 0;
    // Kept apart from array->data so that a failed realloc loses nothing. Growth may move the
    // data, so element must not point into the array.
    void* grown = realloc(array->data, (size_t)array->capacity * 2 * array->element_size);
    if (!grown) return 0;
    array->data = grown;
    array->capacity *= 2;
  }
  memcpy((unsigned char*)array->data + (size_t)array->count * array->element_size, element,
         (size_t)array->element_size);
  array->count++;
  return 1;
}

void grow_append(GrowArray* array, const void* element) {
  if (!grow_try_append(array, element)) mem_out_of_memory();
}

// Call grow_init before appending again: doubling a capacity of 0 gives no room.
void grow_free(GrowArray* array) {
  free(array->data);
  array->data = nullptr;
  array->capacity = array->count = 0;
}
