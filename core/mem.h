// Allocation that never returns null, the string pool, sorting and growable arrays.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/tova.h"

// A block of size bytes, released with free(); never null (failure is fatal).
void* mem_xmalloc(size_t size);
// The fatal stop: closes audio and window, shows "Out of virtual memory", exits 1.
void mem_out_of_memory(void) TOVA_NORETURN;

// The pooled copy of text: equal texts give one pointer. Never free or change it.
const char* str_intern(const char* text);
// text with its trailing old part replaced by new_part, from mem_xmalloc; null
// when text does not end with old.
char* str_replace_suffix(const char* text, const char* old, const char* new_part);

// In-place heap sort, ascending by compare (negative, zero or positive).
void util_heap_sort(void* base, int32_t count, int32_t size, int32_t (*compare)(const void* a, const void* b));

// Growable array: data, capacity, count and element size; starts with room
// for 16 and doubles when full.
struct GrowArray {
  void* data;
  int32_t capacity;
  int32_t count;
  int32_t element_size;
};

// Creates the array with room for 16 elements (fatal when memory runs out).
void grow_init(GrowArray* array, int32_t element_size);
// Appends one element, doubling the room first when full.
void grow_append(GrowArray* array, const void* element);
// The same, but 0 (and the array unchanged) when the room cannot grow.
int grow_try_append(GrowArray* array, const void* element);
void grow_free(GrowArray* array);
