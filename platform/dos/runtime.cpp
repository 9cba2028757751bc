// The few routines that g++ calls on its own even in a freestanding build (for a structure
// copy or a loop it recognises), written with the string instructions so that g++ cannot
// turn them back into calls to themselves. ES equals DS in all our programs.
#include <cstddef>

extern "C" {

void* memcpy(void* target, const void* source, size_t count) {
  void* result = target;
  asm volatile("rep movsb" : "+D"(target), "+S"(source), "+c"(count) : : "memory");
  return result;
}

void* memmove(void* target, const void* source, size_t count) {
  void* result = target;
  if (target <= source || static_cast<const char*>(source) + count <= target) {
    asm volatile("rep movsb" : "+D"(target), "+S"(source), "+c"(count) : : "memory");
  } else {
    // Overlapping with the target above the source: copy from the end down.
    char* last_target = static_cast<char*>(target) + count - 1;
    const char* last_source = static_cast<const char*>(source) + count - 1;
    asm volatile("std\n\trep movsb\n\tcld"
                 : "+D"(last_target), "+S"(last_source), "+c"(count)
                 :
                 : "memory");
  }
  return result;
}

void* memset(void* target, int value, size_t count) {
  void* result = target;
  asm volatile("rep stosb" : "+D"(target), "+c"(count) : "a"(value) : "memory");
  return result;
}

size_t strlen(const char* text) {
  // Scan for the NUL with CX counting down from its largest value.
  const char* at = text;
  size_t left = static_cast<size_t>(-1);
  asm volatile("repne scasb" : "+D"(at), "+c"(left) : "a"(0) : "memory");
  return static_cast<size_t>(at - text) - 1;
}

int memcmp(const void* first, const void* second, size_t count) {
  const unsigned char* a = static_cast<const unsigned char*>(first);
  const unsigned char* b = static_cast<const unsigned char*>(second);
  for (size_t i = 0; i < count; i++) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

}  // extern "C"
