/*
 * Runs the psx_run binary as a child process for host tests and decodes what it leaves behind.
 * run_psx builds argv and an edited environment, forks, sends the child's stdout and stderr to
 * files in a TempDir, waits, and reads both files back into a RunResult. The RunResult parsers
 * pick captured lines by prefix: tty output, the closing summary and the VBlank count. decode_png
 * turns an 8-bit RGB, non-interlaced PNG into an Image, checking each chunk's CRC with zlib and
 * undoing the per-row filters.
 */
#include "run_child.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace run_test {

namespace {

std::string read_text(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

uint32_t be32(const uint8_t* p) {
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

// Paeth predictor: returns whichever of left (a), up (b) or up-left (c) is nearest to a+b-c, with
// ties going to a, then b. For example, a=10, b=20, c=15 gives p=15, pa=5, pb=5 and pc=0, so c
// wins.
uint8_t paeth(uint8_t a, uint8_t b, uint8_t c) {
  const int p = (int)a + b - c, pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// The text after prefix of every line starting with it.
std::vector<std::string> lines_after(const std::string& out, const std::string& prefix) {
  std::vector<std::string> found;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0) found.push_back(line.substr(prefix.size()));
  return found;
}

}  // namespace

TempDir::TempDir() {
  char tmpl[] = "/tmp/psx_run_test.XXXXXX";
  // mkdtemp rewrites the XXXXXX in place; on failure path_ stays empty, and run_psx then returns
  // without starting a child.
  if (mkdtemp(tmpl)) path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing when removal fails.
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

std::vector<std::string> RunResult::tty() const { return lines_after(out, "tty: "); }

bool RunResult::summary(uint64_t* frames, uint64_t* cycles) const {
  for (const std::string& rest : lines_after(out, "psx_run: ")) {
    unsigned long long f = 0, c = 0;
    double secs = 0, rate = 0;
    int end = 0;
    // %n is not counted in sscanf's return, hence 4; requiring end to equal the line length
    // rejects lines with trailing text.
    if (sscanf(rest.c_str(), "%llu frames, %llu guest cycles, %lf host s, %lf guest cycles/s%n",
               &f, &c, &secs, &rate, &end) == 4 &&
        end == (int)rest.size()) {
      *frames = f;
      *cycles = c;
      return true;
    }
  }
  return false;
}

bool RunResult::vblanks_handled(uint64_t* count) const {
  for (const std::string& rest : lines_after(out, "guest: ")) {
    unsigned long long n = 0;
    int end = 0;
    // Unlike summary, text after the phrase is accepted; end > 0 only proves the whole phrase
    // matched.
    if (sscanf(rest.c_str(), "%llu VBlank interrupts handled%n", &n, &end) == 1 && end > 0) {
      *count = n;
      return true;
    }
  }
  return false;
}

RunResult run_psx(const TempDir& dir, const std::vector<std::string>& args,
                  const std::vector<std::string>& extra_env) {
  RunResult r;
  r.dir = dir.path();
  if (r.dir.empty()) return r;
  const std::string out_path = r.path("stdout.txt"), err_path = r.path("stderr.txt");
  std::vector<std::string> argv_s = {PSX_RUN_BIN};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers point into argv_s, so argv_s must stay alive until execve.
  for (std::string& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  // An extra entry replaces the inherited variable of its name; a bare name removes it.
  auto name_of = [](const std::string& e) { return e.substr(0, e.find('=')); };
  std::vector<std::string> env_s;
  // Example: "PSX_FAIL_FAST_UNKNOWN_DISPATCH" drops the inherited variable and adds nothing, while
  // "PSX_FAIL_FAST_UNKNOWN_DISPATCH=0" drops it and adds the new value.
  for (char** e = environ; *e; e++) {
    bool replaced = false;
    for (const std::string& x : extra_env) replaced = replaced || name_of(x) == name_of(*e);
    if (!replaced) env_s.push_back(*e);
  }
  for (const std::string& x : extra_env)
    if (x.find('=') != std::string::npos) env_s.push_back(x);
  std::vector<char*> envp;
  for (std::string& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);

  // Flushed so pending parent output is not sitting in the buffers the child copies.
  fflush(stdout);
  fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // chdir makes files the runner writes by relative name, such as psx_crash.txt, land in the
    // temp directory; any failed setup step exits 127.
    if (out < 0 || err < 0 || chdir(r.dir.c_str()) != 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
      _exit(127);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  // A failed fork or wait returns with out and err left empty.
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return r;
  // A child ended by a signal leaves exit_code unchanged.
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  r.out = read_text(out_path);
  r.err = read_text(err_path);
  return r;
}

std::string decode_png(const std::string& path, Image* out) {
  const std::string file = read_text(path);
  const uint8_t* d = reinterpret_cast<const uint8_t*>(file.data());
  static const uint8_t kSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (file.size() < 8 || memcmp(d, kSig, 8) != 0) return path + ": no PNG signature";
  std::vector<uint8_t> idat;
  bool ihdr = false, iend = false;
  for (size_t at = 8; at < file.size() && !iend;) {
    // A chunk is a 4-byte length, a 4-byte type, the body and a 4-byte CRC over type and body,
    // hence the 12 extra bytes.
    if (file.size() - at < 12) return "truncated chunk";
    const uint32_t n = be32(d + at);
    // Comparing against the remaining size avoids overflow in at + 12 + n.
    if (file.size() - at - 12 < n) return "truncated chunk body";
    const std::string type(file.data() + at + 4, 4);
    const uint8_t* body = d + at + 8;
    if ((uint32_t)crc32(0, d + at + 4, n + 4) != be32(body + n)) return "bad CRC in " + type;
    if (type == "IHDR") {
      if (n != 13) return "bad IHDR";
      out->width = be32(body);
      out->height = be32(body + 4);
      // Byte 8 is the bit depth, byte 9 the colour type (2 is RGB) and byte 12 the interlace
      // method.
      if (body[8] != 8 || body[9] != 2 || body[12] != 0) return "not 8-bit RGB, non-interlaced";
      ihdr = true;
    } else if (type == "IDAT") {
      idat.insert(idat.end(), body, body + n);
    } else if (type == "IEND") {
      iend = true;
    }
    at += 12 + (size_t)n;
  }
  if (!ihdr || !iend) return "missing IHDR or IEND";
  const size_t stride = (size_t)out->width * 3;
  // Each row starts with one filter byte; a width of 320 gives 961 bytes per row.
  std::vector<uint8_t> raw((stride + 1) * out->height);
  uLongf raw_len = raw.size();
  if (uncompress(raw.data(), &raw_len, idat.data(), idat.size()) != Z_OK || raw_len != raw.size())
    return "bad zlib stream or wrong size";
  out->rgb.assign(stride * out->height, 0);
  for (uint32_t y = 0; y < out->height; y++) {
    const uint8_t filter = raw[y * (stride + 1)];
    const uint8_t* src = &raw[y * (stride + 1) + 1];
    uint8_t* row = &out->rgb[y * stride];
    // On the first row the missing up and up-left bytes count as zero.
    const uint8_t* up = y ? &out->rgb[(y - 1) * stride] : nullptr;
    for (size_t i = 0; i < stride; i++) {
      const uint8_t a = i >= 3 ? row[i - 3] : 0, b = up ? up[i] : 0,
                    c = up && i >= 3 ? up[i - 3] : 0;
      switch (filter) {
        case 0: row[i] = src[i]; break;
        case 1: row[i] = (uint8_t)(src[i] + a); break;
        case 2: row[i] = (uint8_t)(src[i] + b); break;
        // a + b is computed in int, so a sum above 255 is not truncated before the shift.
        case 3: row[i] = (uint8_t)(src[i] + ((a + b) >> 1)); break;
        case 4: row[i] = (uint8_t)(src[i] + paeth(a, b, c)); break;
        default: return "bad filter type";
      }
    }
  }
  // An empty string means success.
  return "";
}

}  // namespace run_test
