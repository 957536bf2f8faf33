/*
 * Linux form of the platform layer: the executable path comes from /proc/self/exe, the CPU brand
 * from the first "model name" line of /proc/cpuinfo, and milliseconds from CLOCK_MONOTONIC. Both
 * string results go through copy_truncated, which clips the text to the buffer and terminates it
 * whenever the buffer has room.
 */
#include "platform/platform.h"

#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

namespace {

size_t copy_truncated(char* buf, size_t size, const char* text, size_t len) {
  if (!buf || size == 0) return 0;
  // One byte is kept for the terminator: a size of 8 with an 11-byte text copies 7 bytes and
  // returns 7.
  if (len >= size) len = size - 1;
  memcpy(buf, text, len);
  buf[len] = '\0';
  return len;
}

}  // namespace

extern "C" size_t psx_platform_executable_path(char* buf, size_t size) {
  if (!buf || size == 0) return 0;
  char tmp[4096];
  // readlink does not terminate its text, so its length n is passed on instead.
  ssize_t n = readlink("/proc/self/exe", tmp, sizeof tmp - 1);
  if (n <= 0) return copy_truncated(buf, size, "", 0);
  return copy_truncated(buf, size, tmp, static_cast<size_t>(n));
}

extern "C" size_t psx_platform_cpu_brand(char* buf, size_t size) {
  FILE* f = fopen("/proc/cpuinfo", "r");
  char line[512];
  if (f) {
    while (fgets(line, sizeof line, f)) {
      if (strncmp(line, "model name", 10) != 0) continue;
      const char* colon = strchr(line, ':');
      if (!colon) continue;
      const char* v = colon + 1;
      while (*v == ' ' || *v == '\t') ++v;
      size_t len = strcspn(v, "\r\n");
      fclose(f);
      return copy_truncated(buf, size, v, len);
    }
    fclose(f);
  }
  static const char kUnknown[] = "unknown cpu";
  return copy_truncated(buf, size, kUnknown, sizeof kUnknown - 1);
}

extern "C" uint64_t psx_platform_mono_ms(void) {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}
