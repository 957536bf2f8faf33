// Headless machine runner: loads the BIOS into the memory bus and reports what it loaded.
// Usage: psx_run [bios-image]   (default: bios/openbios.bin in the build tree)
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "runtime/core/bios_registry.h"
#include "runtime/core/hash.h"
#include "runtime/core/memory.h"

namespace {

constexpr uint32_t kBiosBytes = 0x80000;
constexpr uint32_t kBiosBase = 0xBFC00000u;

// The build tree holds devtools/psx_run and bios/openbios.bin.
std::string default_bios_path() {
  char exe[4096];
  if (psx_platform_executable_path(exe, sizeof exe) == 0) return "bios/openbios.bin";
  std::string dir(exe);
  for (int up = 0; up < 2; up++) {
    const size_t slash = dir.find_last_of('/');
    dir = slash == std::string::npos ? "." : dir.substr(0, slash);
  }
  return dir + "/bios/openbios.bin";
}

// The ROM as the guest sees it, read back through the bus.
std::vector<uint8_t> read_back_rom() {
  std::vector<uint8_t> rom(kBiosBytes);
  for (uint32_t off = 0; off < kBiosBytes; off += 4) {
    uint32_t w = 0;
    psx_peek_word(kBiosBase + off, &w);
    for (int b = 0; b < 4; b++) rom[off + b] = static_cast<uint8_t>(w >> (8 * b));
  }
  return rom;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 || (argc == 2 && (!strcmp(argv[1], "-h") || !strcmp(argv[1], "--help")))) {
    fprintf(stderr, "usage: %s [bios-image]\n", argv[0]);
    return argc > 2 ? 1 : 0;
  }
  const std::string bios = argc == 2 ? argv[1] : default_bios_path();
  struct stat st;
  if (stat(bios.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    fprintf(stderr,
            "psx_run: no BIOS image at %s\n"
            "psx_run: build the stand-in BIOS into the build tree, or pass an image path\n",
            bios.c_str());
    return 1;
  }

  char cpu[256];
  psx_platform_cpu_brand(cpu, sizeof cpu);
  printf("psxvesk: headless runner on %s\n", cpu);

  if (!psx_bios_activate(psx_bios_bundled())) {
    fprintf(stderr, "psx_run: no built-in BIOS backend is linked\n");
    return 1;
  }
  memory_init(bios.c_str());  // exits with a FATAL line for a short image

  const std::vector<uint8_t> rom = read_back_rom();
  uint8_t digest[32];
  psx_sha256_compute(rom.data(), rom.size(), digest);
  char sha[65];
  for (int i = 0; i < 32; i++) snprintf(sha + 2 * i, 3, "%02x", digest[i]);

  const PsxBiosImage& img = psx_bios_image;
  printf("bios:     %s (%lld bytes, %u loaded)\n", bios.c_str(), (long long)st.st_size,
         kBiosBytes);
  printf("checksum: 0x%08X (sum of words)\n", memory_get_bios_checksum());
  printf("crc32:    0x%08X\n", crc32_compute(rom.data(), rom.size()));
  printf("sha256:   %s\n", sha);
  printf("backend:  %s (%s; %u registered)\n", img.image_id ? img.image_id : "?",
         img.bundled ? "built-in" : "module", psx_bios_registry_seeded_count());
  printf("ram:      %u bytes\n", memory_get_ram_bytes());
  return 0;
}
