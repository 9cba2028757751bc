/*
 * Fills a tag from the kernel's random bytes, or from a generator seeded with time, process id and
 * a call counter when those cannot be had at once, mapping each byte to a letter or digit.
 */
#include "random_tag.h"

#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>

namespace platform {

void fill_random_tag(char (&tag)[RANDOM_TAG_LENGTH + 1]) {
  static const char SYMBOLS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  static uint64_t counter = 0;
  unsigned char bits[RANDOM_TAG_LENGTH];
  if (getrandom(bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
    // No entropy to be had: a name unlikely to be taken still; O_EXCL settles the rest.
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t state = static_cast<uint64_t>(now.tv_nsec) ^ static_cast<uint64_t>(now.tv_sec) << 30 ^
                     static_cast<uint64_t>(getpid()) << 40 ^ ++counter;
    for (unsigned char& bit : bits) {
      // The product wraps at 64 bits; the top byte is taken because the low bits of such a
      // generator repeat soonest.
      state = state * 6364136223846793005u + 1442695040888963407u;
      bit = static_cast<unsigned char>(state >> 56);
    }
  }
  for (size_t at = 0; at < RANDOM_TAG_LENGTH; at++) tag[at] = SYMBOLS[bits[at] % (sizeof SYMBOLS - 1)];
  tag[RANDOM_TAG_LENGTH] = 0;
}

}  // namespace platform
