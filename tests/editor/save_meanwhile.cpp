// Put in front of the program with LD_PRELOAD: the first time the program opens the file
// named by SAVE_MEANWHILE_FILE for writing without creating it (a save into the file itself),
// another program's save of SAVE_MEANWHILE_TEXT lands in it first, just as the opening
// returns: the moment a save in place must look at the file once more.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

using OpenCall = int (*)(const char*, int, ...);

bool done = false;

bool is_the_save(const char* path, int flags) {
  const char* wanted = std::getenv("SAVE_MEANWHILE_FILE");
  return !done && wanted != nullptr && std::strcmp(path, wanted) == 0 && (flags & O_ACCMODE) == O_WRONLY &&
         (flags & O_CREAT) == 0;
}

int open_and_meddle(OpenCall real, const char* path, int flags, mode_t mode) {
  int file = real(path, flags, mode);
  if (file >= 0 && is_the_save(path, flags)) {
    done = true;
    const char* text = std::getenv("SAVE_MEANWHILE_TEXT");
    int other = real(path, O_WRONLY | O_TRUNC | O_CLOEXEC, 0);
    if (other >= 0 && text != nullptr) {
      ssize_t ignored = write(other, text, std::strlen(text));
      (void)ignored;
    }
    if (other >= 0) close(other);
  }
  return file;
}

OpenCall real_open = nullptr;

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
  if (real_open == nullptr) real_open = reinterpret_cast<OpenCall>(dlsym(RTLD_NEXT, "open"));
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
  va_end(arguments);
  return open_and_meddle(real_open, path, flags, mode);
}

// The same call under its large-file name, which the C library may be asked for instead.
extern "C" int open64(const char* path, int flags, ...) __attribute__((alias("open")));
