// Headless machine runner: resets the machine the way the front end does, boots the BIOS
// through the generated code and runs the scheduler until the guest ends or N VBlanks passed.
// --exe defaults to the build's sample EXE (sample/sample.exe in the build tree) when it exists.
//
// Usage: psx_run [--bios FILE] [--exe FILE] [--frames N] [--tty] [--vram-png FILE]
//                [--display-png FILE] [--disc FILE]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "frontend/frontend_services.h"
#include "platform/platform.h"
#include "runtime/core/bios_registry.h"
#include "runtime/core/code_tracking.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/cycles.h"
#include "runtime/core/dma.h"
#include "runtime/core/exceptions.h"
#include "runtime/core/hash.h"
#include "runtime/core/hle_bios.h"
#include "runtime/core/icache.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/scheduler.h"
#include "runtime/core/timers.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_vblank.h"

namespace {

constexpr uint32_t kBiosBytes = 0x80000;
constexpr uint32_t kBiosBase = 0xBFC00000u;
constexpr uint32_t kResetPc = 0xBFC00000u;
constexpr uint32_t kResetSr = 0x400000u;
constexpr uint32_t kExeHeaderBytes = 0x800;
constexpr uint32_t kDefaultShellEntry = 0x30000u;
constexpr uint32_t kVramWidth = 1024;
constexpr uint32_t kVramHeight = 512;

struct Options {
  std::string bios;
  std::string exe;
  std::string vram_png;
  std::string display_png;
  long long frames = -1;  // -1: until the guest ends
  bool tty = false;
};

// A PS-X EXE: its header fields and text.
struct PsxExe {
  uint32_t pc0, gp0, t_addr, t_size, s_addr, s_size;
  std::vector<uint8_t> text;
};

// ---- State the guest-side hooks use (plain data: they run between setjmp and longjmp) ----
CPUState s_ctx;
uint64_t s_frames = 0;
long long s_frame_limit = -1;
bool s_tty = false;
char s_tty_line[512];
size_t s_tty_len = 0;
const PsxExe* s_side_load = nullptr;
bool s_side_loaded = false;
uint32_t s_shell_entry = kDefaultShellEntry;
PsxBiosHleHook s_next_hook = nullptr;

// The build tree holds devtools/psx_run, bios/openbios.bin and sample/sample.exe.
std::string build_dir() {
  char exe[4096];
  if (psx_platform_executable_path(exe, sizeof exe) == 0) return ".";
  std::string dir(exe);
  for (int up = 0; up < 2; up++) {
    const size_t slash = dir.find_last_of('/');
    dir = slash == std::string::npos ? "." : dir.substr(0, slash);
  }
  return dir;
}

bool read_file(const std::string& path, std::vector<uint8_t>* out) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  out->clear();
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
  const bool ok = !ferror(f);
  fclose(f);
  return ok;
}

inline uint32_t le32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Empty error text: loaded. The text must lie in RAM above the kernel's first 64 KiB.
std::string load_exe(const std::string& path, PsxExe* exe) {
  std::vector<uint8_t> bytes;
  if (!read_file(path, &bytes)) return "cannot read " + path;
  if (bytes.size() < kExeHeaderBytes || memcmp(bytes.data(), "PS-X EXE", 8) != 0)
    return path + " is not a PS-X EXE";
  exe->pc0 = le32(&bytes[0x10]);
  exe->gp0 = le32(&bytes[0x14]);
  exe->t_addr = le32(&bytes[0x18]);
  exe->t_size = le32(&bytes[0x1C]);
  exe->s_addr = le32(&bytes[0x30]);
  exe->s_size = le32(&bytes[0x34]);
  const uint32_t lo = exe->t_addr & 0x1FFFFFFFu;
  if (exe->t_size == 0 || bytes.size() - kExeHeaderBytes < exe->t_size)
    return path + ": truncated text";
  if (lo < 0x10000u || lo >= PSX_RAM_SIZE_2MB || exe->t_size > PSX_RAM_SIZE_2MB - lo)
    return path + ": text outside RAM";
  exe->text.assign(bytes.begin() + kExeHeaderBytes, bytes.begin() + kExeHeaderBytes + exe->t_size);
  return "";
}

// ---- PNG (stored deflate blocks: no compression library needed) ----

void put32be(std::vector<uint8_t>& v, uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) v.push_back((uint8_t)(x >> s));
}

void png_chunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
  put32be(png, (uint32_t)data.size());
  std::vector<uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  png.insert(png.end(), body.begin(), body.end());
  put32be(png, crc32_compute(body.data(), body.size()));
}

// rgb: width * height * 3 bytes. Written to a temporary name first, so a failure leaves no
// half-written file.
bool write_png(const std::string& path, uint32_t width, uint32_t height,
               const std::vector<uint8_t>& rgb) {
  std::vector<uint8_t> raw;
  raw.reserve((size_t)(width * 3 + 1) * height);
  for (uint32_t y = 0; y < height; y++) {
    raw.push_back(0);  // filter: none
    raw.insert(raw.end(), rgb.begin() + (size_t)y * width * 3, rgb.begin() + (size_t)(y + 1) * width * 3);
  }
  std::vector<uint8_t> z = {0x78, 0x01};
  uint32_t a = 1, b = 0;
  for (uint8_t c : raw) {
    a = (a + c) % 65521u;
    b = (b + a) % 65521u;
  }
  for (size_t off = 0; off < raw.size() || off == 0;) {
    const size_t n = raw.size() - off < 65535 ? raw.size() - off : 65535;
    z.push_back(off + n == raw.size() ? 1 : 0);
    z.push_back((uint8_t)n);
    z.push_back((uint8_t)(n >> 8));
    z.push_back((uint8_t)~n);
    z.push_back((uint8_t)(~n >> 8));
    z.insert(z.end(), raw.begin() + off, raw.begin() + off + n);
    off += n;
    if (n == 0) break;
  }
  put32be(z, (b << 16) | a);

  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  put32be(ihdr, width);
  put32be(ihdr, height);
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
  png_chunk(png, "IHDR", ihdr);
  png_chunk(png, "IDAT", z);
  png_chunk(png, "IEND", {});

  const std::string tmp = path + ".tmp";
  FILE* f = fopen(tmp.c_str(), "wb");
  if (!f) return false;
  const bool ok = fwrite(png.data(), 1, png.size(), f) == png.size();
  if (fclose(f) != 0 || !ok || rename(tmp.c_str(), path.c_str()) != 0) {
    remove(tmp.c_str());
    return false;
  }
  return true;
}

inline void rgb555(uint16_t p, uint8_t* out) {
  out[0] = (uint8_t)((p & 31u) << 3);
  out[1] = (uint8_t)(((p >> 5) & 31u) << 3);
  out[2] = (uint8_t)(((p >> 10) & 31u) << 3);
}

bool write_vram_png(const std::string& path) {
  const uint16_t* vram = gpu_get_vram();
  std::vector<uint8_t> rgb((size_t)kVramWidth * kVramHeight * 3);
  for (size_t i = 0; i < (size_t)kVramWidth * kVramHeight; i++) rgb555(vram[i], &rgb[i * 3]);
  return write_png(path, kVramWidth, kVramHeight, rgb);
}

// The display area, one PNG pixel per displayed pixel; 24-bit displays read as byte triples.
bool write_display_png(const std::string& path) {
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  const uint32_t w = info.width, h = info.height;
  if (w == 0 || h == 0) return false;
  const uint16_t* vram = gpu_get_vram();
  std::vector<uint8_t> rgb((size_t)w * h * 3);
  for (uint32_t y = 0; y < h; y++) {
    const uint32_t vy = (info.y + y) % kVramHeight;
    for (uint32_t x = 0; x < w; x++) {
      uint8_t* out = &rgb[((size_t)y * w + x) * 3];
      if (info.depth24) {
        for (int c = 0; c < 3; c++) {
          const uint32_t byte = info.x * 2u + x * 3u + (uint32_t)c;
          const uint16_t px = vram[vy * kVramWidth + (byte / 2u) % kVramWidth];
          out[c] = (uint8_t)(byte & 1u ? px >> 8 : px & 0xFFu);
        }
      } else {
        rgb555(vram[vy * kVramWidth + (info.x + x) % kVramWidth], out);
      }
    }
  }
  return write_png(path, w, h, rgb);
}

// ---- Guest-side hooks ----

void on_vblank() {
  ++s_frames;
  if (s_frame_limit >= 0 && s_frames >= (uint64_t)s_frame_limit) psx_request_return_to_lobby();
}

void tty_flush() {
  if (s_tty_len == 0) return;
  s_tty_line[s_tty_len] = '\0';
  printf("tty: %s\n", s_tty_line);
  s_tty_len = 0;
}

// Every dispatch passes here: B(3Dh) is the BIOS's one character output, and the shell entry
// is where a side-loaded EXE takes over.
int runner_hook(CPUState* ctx, uint32_t physical) {
  if (s_tty && physical == 0xB0u && ctx->gpr[9] == 0x3Du) {
    const char c = (char)(ctx->gpr[4] & 0xFFu);
    if (c == '\n') tty_flush();
    else if (s_tty_len + 1 < sizeof s_tty_line) s_tty_line[s_tty_len++] = c;
    else {
      tty_flush();
      s_tty_line[s_tty_len++] = c;
    }
  }
  if (s_side_load && !s_side_loaded && physical == s_shell_entry) {
    const PsxExe& exe = *s_side_load;
    s_side_loaded = true;
    const uint32_t lo = exe.t_addr & 0x1FFFFFFFu;
    memcpy(g_psx_ram + lo, exe.text.data(), exe.t_size);
    // The copy bypasses the store hooks: marking the pages (by physical address) is what makes
    // the text guard compare them with the sample's image.
    dirty_ram_mark_executable_range(lo, exe.t_size);
    ctx->gpr[28] = exe.gp0;
    if (exe.s_addr != 0) ctx->gpr[29] = ctx->gpr[30] = exe.s_addr + exe.s_size;
    ctx->gpr[31] = exe.pc0;  // the dispatcher goes on at ra
    return 1;
  }
  return s_next_hook ? s_next_hook(ctx, physical) : 0;
}

// ---- Machine reset, in the front end's order ----

void reset_machine(const std::string& bios) {
  psx_bios_activate(psx_bios_bundled());
  psx_cycles_reset_for_boot();
  memory_init(bios.c_str());  // a short image is fatal with its message
  gpu_init();
  dma_init();
  timers_init();
  interrupts_init();
  psx_exceptions_reset();
  psx_icache_reset();

  psx_cpu_state_reset(&s_ctx);
  s_ctx.pc = kResetPc;
  s_ctx.cop0[PSX_COP0_SR] = kResetSr;

  psx_hle_scheduler_set_default(0);
  psx_scheduler_reset();
}

// The build's own sample EXE is the text the generated game code was made from: the text
// guard compares RAM with it, so any other program is interpreted.
std::vector<uint8_t> s_text_image;
void register_text_image(const std::string& sample_path) {
  PsxExe exe;
  if (!load_exe(sample_path, &exe).empty()) {
    printf("psxvesk: no sample EXE at %s; the game text guard is off\n", sample_path.c_str());
    return;
  }
  s_text_image = exe.text;
  const uint32_t lo = exe.t_addr & 0x1FFFFFFFu;
  uint32_t floor = lo + exe.t_size;
  if (const char* v = getenv("PSX_OVERLAY_REGION_FLOOR")) {
    const unsigned long n = strtoul(v, nullptr, 0);
    if (n & 0x1FFF0000ul) floor = (uint32_t)n;
  }
  g_overlay_region_floor = floor;
  g_text_image_lo = lo;
  printf("psxvesk: overlay_region_floor = 0x%05X (game text end), text_image_lo = 0x%05X\n",
         floor, lo);
  dirty_ram_register_text_image(lo, s_text_image.data(), (uint32_t)s_text_image.size());
}

void print_identity(const std::string& bios, long long file_bytes) {
  std::vector<uint8_t> rom(kBiosBytes);
  for (uint32_t off = 0; off < kBiosBytes; off += 4) {
    uint32_t w = 0;
    psx_peek_word(kBiosBase + off, &w);
    for (int b = 0; b < 4; b++) rom[off + b] = static_cast<uint8_t>(w >> (8 * b));
  }
  uint8_t digest[32];
  psx_sha256_compute(rom.data(), rom.size(), digest);
  char sha[65];
  for (int i = 0; i < 32; i++) snprintf(sha + 2 * i, 3, "%02x", digest[i]);
  const PsxBiosImage& img = psx_bios_image;
  printf("bios:     %s (%lld bytes, %u loaded)\n", bios.c_str(), file_bytes, kBiosBytes);
  printf("checksum: 0x%08X (sum of words)\n", memory_get_bios_checksum());
  printf("crc32:    0x%08X\n", crc32_compute(rom.data(), rom.size()));
  printf("sha256:   %s\n", sha);
  printf("backend:  %s (%s; %u registered)\n", img.image_id ? img.image_id : "?",
         img.bundled ? "built-in" : "module", psx_bios_registry_seeded_count());
  printf("ram:      %u bytes\n", memory_get_ram_bytes());
}

void usage(FILE* to, const char* argv0) {
  fprintf(to,
          "usage: %s [--bios FILE] [--exe FILE] [--frames N] [--tty] [--vram-png FILE]\n"
          "       [--display-png FILE] [--disc FILE]\n",
          argv0);
}

// 0: parsed; 1: bad command line (message printed); 2: help printed.
int parse(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; i++) {
    const std::string a = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) {
        fprintf(stderr, "psx_run: %s needs a value\n", a.c_str());
        return false;
      }
      *out = argv[++i];
      return true;
    };
    std::string v;
    if (a == "-h" || a == "--help") {
      usage(stdout, argv[0]);
      return 2;
    } else if (a == "--bios") {
      if (!value(&o->bios)) return 1;
    } else if (a == "--exe") {
      if (!value(&o->exe)) return 1;
    } else if (a == "--vram-png") {
      if (!value(&o->vram_png)) return 1;
    } else if (a == "--display-png") {
      if (!value(&o->display_png)) return 1;
    } else if (a == "--tty") {
      o->tty = true;
    } else if (a == "--frames") {
      if (!value(&v)) return 1;
      char* end = nullptr;
      const long long n = strtoll(v.c_str(), &end, 10);
      if (v.empty() || *end != '\0' || n < 0) {
        fprintf(stderr, "psx_run: --frames takes a count of VBlanks, not \"%s\"\n", v.c_str());
        return 1;
      }
      o->frames = n;
    } else if (a == "--disc") {
      fprintf(stderr, "psx_run: --disc needs the CD-ROM drive, which this build does not have yet\n");
      return 1;
    } else {
      fprintf(stderr, "psx_run: unknown option %s\n", a.c_str());
      usage(stderr, argv[0]);
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IONBF, 0);
  Options opt;
  const int parsed = parse(argc, argv, &opt);
  if (parsed != 0) return parsed == 2 ? 0 : 1;
  const std::string root = build_dir();
  if (opt.bios.empty()) opt.bios = root + "/bios/openbios.bin";

  struct stat st;
  if (stat(opt.bios.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    fprintf(stderr,
            "psx_run: no BIOS image at %s\n"
            "psx_run: build the stand-in BIOS into the build tree, or pass --bios FILE\n",
            opt.bios.c_str());
    return 1;
  }
  // Without a disc drive the BIOS waits for a disc forever: by default the build's own
  // sample takes over at the shell entry, as a booted disc's program would.
  const std::string sample = root + "/sample/sample.exe";
  struct stat sample_st;
  if (opt.exe.empty() && stat(sample.c_str(), &sample_st) == 0 && S_ISREG(sample_st.st_mode))
    opt.exe = sample;
  PsxExe side_load;
  if (!opt.exe.empty()) {
    const std::string err = load_exe(opt.exe, &side_load);
    if (!err.empty()) {
      fprintf(stderr, "psx_run: %s\n", err.c_str());
      return 1;
    }
  }

  char cpu[256];
  psx_platform_cpu_brand(cpu, sizeof cpu);
  printf("psxvesk: headless runner on %s\n", cpu);
  if (!psx_bios_bundled()) {
    fprintf(stderr, "psx_run: no built-in BIOS backend is linked\n");
    return 1;
  }
  reset_machine(opt.bios);
  print_identity(opt.bios, (long long)st.st_size);
  register_text_image(sample);
  if (!opt.exe.empty()) printf("exe:      %s (side-loaded at the shell entry)\n", opt.exe.c_str());

  s_frame_limit = opt.frames;
  s_tty = opt.tty;
  s_side_load = opt.exe.empty() ? nullptr : &side_load;
  if (psx_bios_image.shell_entry_phys != 0) s_shell_entry = psx_bios_image.shell_entry_phys;
  s_next_hook = psx_bios_hle_hook;
  psx_bios_hle_hook = runner_hook;
  gpu_set_vblank_callback(on_vblank);

  const uint64_t t0 = psx_platform_mono_ms();
  if (opt.frames != 0) psx_scheduler_run(&s_ctx);
  psx_clear_return_to_lobby();
  tty_flush();
  const double secs = (double)(psx_platform_mono_ms() - t0) / 1000.0;

  if (!opt.vram_png.empty() && !write_vram_png(opt.vram_png)) {
    fprintf(stderr, "psx_run: cannot write %s\n", opt.vram_png.c_str());
    return 1;
  }
  if (!opt.display_png.empty() && !write_display_png(opt.display_png)) {
    fprintf(stderr, "psx_run: cannot write %s (display off or unwritable)\n",
            opt.display_png.c_str());
    return 1;
  }
  if (s_side_load && !s_side_loaded) printf("psx_run: the BIOS never reached its shell entry\n");
  printf("guest: %llu VBlank interrupts handled (acknowledged by the guest), %llu exceptions\n",
         (unsigned long long)g_vblank_ack_count,
         (unsigned long long)psx_exception_delivery_count());
  const uint64_t cycles = psx_get_cycle_count();
  printf("psx_run: %llu frames, %llu guest cycles, %.3f host s, %.0f guest cycles/s\n",
         (unsigned long long)s_frames, (unsigned long long)cycles, secs,
         secs > 0 ? (double)cycles / secs : 0.0);
  // A guest that stops before the frames asked for has failed (an abort, a halt), not finished.
  if (opt.frames > 0 && s_frames < (uint64_t)opt.frames) {
    fprintf(stderr, "psx_run: the guest stopped after %llu of %lld frames\n",
            (unsigned long long)s_frames, opt.frames);
    return 1;
  }
  return 0;
}
