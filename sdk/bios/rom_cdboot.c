// CD boot: ISO 9660 volume, SYSTEM.CNF (BOOT, TCB, EVENT, STACK), the PS-X EXE loaded to its
// address with BSS cleared, then a jump to its entry. Without a readable disc it says so
// once and keeps retrying.
#include "bios_layout.h"
#include "psx_bios.h"
#include "rom_boot.h"

// Declared as a far call into the kernel in RAM; it is called once, after a successful load and
// before the jump, with the TCB and EVENT counts taken from SYSTEM.CNF.
void kernel_configure(uint32_t tcbs, uint32_t evcbs) __attribute__((long_call));

// One buffer is shared by every sector read (volume descriptor, directory sectors, SYSTEM.CNF, EXE
// header), and each read overwrites it. Callers must take what they need before the next read,
// which is why SYSTEM.CNF is copied into rom_cnf.
static uint8_t rom_sector[2048] __attribute__((aligned(4)));
// Has one byte more than a sector, for the terminating NUL. Only the first 2048 bytes of
// SYSTEM.CNF are ever kept.
static char rom_cnf[2049];

// ISO both-endian fields are read from their little-endian half. For example, bytes 00 10 00 00
// give 0x1000.
static uint32_t rom_le32(const uint8_t *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Only ASCII a-z is changed, so name matching ignores case.
static char rom_upper(char c) {
    return c >= 'a' && c <= 'z' ? (char)(c - 32) : c;
}

// Compares an ISO name ("NAME.EXT;1") with a path component that may lack the version.
static int rom_name_matches(const uint8_t *iso, uint32_t iso_len, const char *want, uint32_t want_len) {
    uint32_t i = 0;
    for (; i < want_len; i++) {
        if (i >= iso_len || rom_upper((char)iso[i]) != rom_upper(want[i])) return 0;
    }
    // With want "SYSTEM.CNF" (10 bytes), the ISO name "SYSTEM.CNF;1" matches because iso[10] is
    // ';'. A bare "SYSTEM.CNF" matches too, but "SYSTEM.CNFX" does not. A want that includes ";1"
    // must match the whole ISO name.
    return i == iso_len || iso[i] == ';';
}

// Looks a name up in a directory; fills the extent and size. 1 when found.
static int rom_find(uint32_t dir_lba, uint32_t dir_size, const char *name, uint32_t name_len,
                    uint32_t *lba, uint32_t *size) {
    // The sector count is rounded up: a dir_size of 2048 gives 1 sector and 2049 gives 2.
    for (uint32_t s = 0; s < (dir_size + 2047) / 2048; s++) {
        if (!rom_cd_read(dir_lba + s, 1, rom_sector)) return 0;
        for (uint32_t off = 0; off + 34 <= 2048;) {
            const uint8_t *rec = rom_sector + off;
            // A zero length byte ends the records in this sector, and the scan continues with the
            // next sector.
            if (rec[0] == 0) break;
            // A record shorter than 34 bytes, one running past the sector end, or a name longer
            // than the record stops the scan of this sector instead of reading out of bounds.
            if (rec[0] < 34 || off + rec[0] > 2048 || 33u + rec[32] > rec[0]) break;
            if (rom_name_matches(rec + 33, rec[32], name, name_len)) {
                *lba = rom_le32(rec + 2);
                *size = rom_le32(rec + 10);
                return 1;
            }
            off += rec[0];
        }
    }
    return 0;
}

// Resolves "cdrom:\DIR\NAME.EXT;1" from the root directory.
static int rom_resolve(const char *path, uint32_t *lba, uint32_t *size) {
    if (!rom_cd_read(16, 1, rom_sector)) return 0;
    if (rom_sector[0] != 1 || rom_sector[1] != 'C' || rom_sector[2] != 'D' ||
        rom_sector[3] != '0' || rom_sector[4] != '0' || rom_sector[5] != '1')
        return 0;
    // The root directory record sits at offset 156 of the descriptor. Its extent is at +2 and its
    // size at +10.
    uint32_t dir_lba = rom_le32(rom_sector + 156 + 2), dir_size = rom_le32(rom_sector + 156 + 10);
    const char *p = path;
    // Everything up to the last ':' is dropped, so "cdrom:" is ignored. A path with no ':' is used
    // whole.
    for (const char *q = path; *q; q++) {
        if (*q == ':') p = q + 1;
    }
    // Each component is looked up inside the extent found for the previous one. An empty path, or
    // a trailing separator such as "A\", yields an empty component and fails.
    for (;;) {
        while (*p == '\\' || *p == '/') p++;
        uint32_t n = 0;
        while (p[n] && p[n] != '\\' && p[n] != '/') n++;
        if (n == 0) return 0;
        if (!rom_find(dir_lba, dir_size, p, n, &dir_lba, &dir_size)) return 0;
        if (!p[n]) break;
        p += n;
    }
    *lba = dir_lba;
    *size = dir_size;
    return 1;
}

// Hex digits are accumulated, any 'x' or 'X' is skipped, and parsing stops at the first other
// character. "0x801FFFF0" and "801FFFF0" give the same value, and "10" gives 16. Values longer
// than 8 digits wrap.
static uint32_t rom_hex(const char *s) {
    uint32_t v = 0;
    for (;; s++) {
        char c = rom_upper(*s);
        if (c >= '0' && c <= '9') v = v * 16 + (uint32_t)(c - '0');
        else if (c >= 'A' && c <= 'F') v = v * 16 + (uint32_t)(c - 'A' + 10);
        else if (c != 'X') return v;
    }
}

// boot holds the NUL-terminated path. tcbs, evcbs and stack keep the caller's defaults unless a
// line overrides them.
typedef struct RomConfig {
    char boot[128];
    uint32_t tcbs, evcbs, stack;
} RomConfig;

// Lines of KEY = VALUE; values of TCB, EVENT and STACK are hexadecimal.
static void rom_parse_cnf(const char *text, RomConfig *cfg) {
    const char *p = text;
    while (*p) {
        const char *key = p;
        uint32_t key_len = 0;
        // A key ends at '=', a newline, a space or a tab. Keys are compared case-sensitively,
        // unknown keys and lines without '=' are ignored, and a repeated key overwrites the
        // earlier value.
        while (p[key_len] && p[key_len] != '=' && p[key_len] != '\n' && p[key_len] != ' ' &&
               p[key_len] != '\t')
            key_len++;
        const char *v = key + key_len;
        while (*v == ' ' || *v == '\t') v++;
        if (*v == '=') {
            v++;
            while (*v == ' ' || *v == '\t') v++;
            uint32_t n = 0;
            while (v[n] && v[n] != '\r' && v[n] != '\n' && v[n] != ' ' && v[n] != '\t') n++;
            if (key_len == 4 && key[0] == 'B' && key[1] == 'O' && key[2] == 'O' && key[3] == 'T') {
                // A longer BOOT value is cut to 127 characters so the NUL always fits.
                if (n >= sizeof cfg->boot) n = sizeof cfg->boot - 1;
                for (uint32_t i = 0; i < n; i++) cfg->boot[i] = v[i];
                cfg->boot[n] = 0;
            } else if (key_len == 3 && key[0] == 'T' && key[1] == 'C' && key[2] == 'B') {
                cfg->tcbs = rom_hex(v);
            } else if (key_len == 5 && key[0] == 'E' && key[1] == 'V' && key[4] == 'T') {
                cfg->evcbs = rom_hex(v);
            } else if (key_len == 5 && key[0] == 'S' && key[1] == 'T' && key[4] == 'K') {
                cfg->stack = rom_hex(v);
            }
        }
        while (*p && *p != '\n') p++;
        // The scan resumes after the '\n'. A '\r' before it was already skipped by the value scan
        // and the line skip.
        if (*p) p++;
    }
}

// One boot attempt; returns only on failure.
static void rom_try_boot(void) {
    // Every early return lands back in rom_boot_cd, which retries.
    if (!rom_cd_init()) return;
    uint32_t lba, size;
    if (!rom_resolve("cdrom:\\SYSTEM.CNF;1", &lba, &size) || size == 0) return;
    if (!rom_cd_read(lba, 1, rom_sector)) return;
    uint32_t n = size < 2048 ? size : 2048;
    for (uint32_t i = 0; i < n; i++) rom_cnf[i] = (char)rom_sector[i];
    rom_cnf[n] = 0;
    RomConfig cfg;
    cfg.boot[0] = 0;
    cfg.tcbs = BIOS_DEFAULT_TCBS;
    cfg.evcbs = BIOS_DEFAULT_EVCBS;
    cfg.stack = 0x801FFFF0u;
    rom_parse_cnf(rom_cnf, &cfg);
    if (!cfg.boot[0]) {
        bios_printf("BIOS: SYSTEM.CNF has no BOOT line\n");
        return;
    }
    // The file must hold the 2048-byte header and more after it.
    if (!rom_resolve(cfg.boot, &lba, &size) || size < 2048 + 4) {
        bios_printf("BIOS: %s not found on the disc\n", cfg.boot);
        return;
    }
    if (!rom_cd_read(lba, 1, rom_sector)) return;
    const uint8_t *h = rom_sector;
    if (h[0] != 'P' || h[1] != 'S' || h[2] != '-' || h[3] != 'X' || h[5] != 'E' || h[6] != 'X' ||
        h[7] != 'E') {
        bios_printf("BIOS: %s is not a PS-X EXE\n", cfg.boot);
        return;
    }
    // Header offsets: entry pc 0x10, gp 0x14, text address and size 0x18 and 0x1C, BSS 0x28 and
    // 0x2C, stack base and size 0x30 and 0x34.
    uint32_t pc = rom_le32(h + 0x10), gp = rom_le32(h + 0x14);
    uint32_t t_addr = rom_le32(h + 0x18), t_size = rom_le32(h + 0x1C);
    uint32_t b_addr = rom_le32(h + 0x28), b_size = rom_le32(h + 0x2C);
    uint32_t s_addr = rom_le32(h + 0x30), s_size = rom_le32(h + 0x34);
    // The payload and BSS must land in RAM above the kernel's 64 KiB.
    uint32_t t_phys = t_addr & 0x1FFFFFFFu, b_phys = b_addr & 0x1FFFFFFFu;
    // Masking the top three bits maps 0x80010000 and 0xA0010000 to 0x10000. The text size must be
    // a whole number of sectors because it is read sector by sector straight into place. For
    // example, t_addr 0x80010000 with t_size 0x800 passes.
    if (t_size == 0 || (t_size & 2047u) || (t_addr & 3u) || t_size > size - 2048 || t_phys < 0x10000u ||
        t_phys > 0x200000u || t_size > 0x200000u - t_phys ||
        (b_size && (b_phys < 0x10000u || b_phys > 0x200000u || b_size > 0x200000u - b_phys))) {
        bios_printf("BIOS: %s has a bad header\n", cfg.boot);
        return;
    }
    bios_printf("BIOS: loading %s (%u bytes at %08X)\n", cfg.boot, t_size, t_addr);
    // The text sectors follow the one header sector.
    if (!rom_cd_read(lba + 1, t_size / 2048, (uint8_t *)t_addr)) return;
    if (b_size) {
        uint8_t *b = (uint8_t *)b_addr;
        for (uint32_t i = 0; i < b_size; i++) b[i] = 0;
    }
    // The kernel is configured only once the image and its BSS are in place.
    kernel_configure(cfg.tcbs, cfg.evcbs);
    // This runs after every store into the loaded image and before the jump.
    bios_flush_cache();
    // With s_addr 0x801F0000 and s_size 0xFFF0, sp is 0x801FFFF0. A zero s_addr falls back to
    // STACK from SYSTEM.CNF or the default.
    uint32_t sp = s_addr ? s_addr + s_size : cfg.stack;
    bios_printf("BIOS: starting at %08X\n", pc);
    // rom_exec does not return, so rom_try_boot returns only on failure.
    rom_exec(pc, sp, gp);
}

void rom_boot_cd(void) {
    // The waiting message is printed on the first failure only.
    int told = 0;
    for (;;) {
        rom_try_boot();
        if (!told) {
            bios_printf("BIOS: no bootable PS1 disc; insert one, waiting\n");
            told = 1;
        }
        // volatile keeps this delay between attempts from being optimised away.
        for (volatile uint32_t d = 0; d < 200000u; d++) {
        }
    }
}
