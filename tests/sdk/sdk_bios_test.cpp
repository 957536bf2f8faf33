// The stand-in BIOS image: size and placement of its parts, and what its code does when run
// on an independent R3000 interpreter: the reset copies the kernel and shell windows and
// installs the vectors and kernel tables; the CD boot loads the sample from its disc; the
// kernel's events, critical sections, thread switch and interrupt return behave as the PS1
// kernel documents them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "sdk/sdk_elf.h"
#include "sdk/sdk_fake_cdrom.h"
#include "sdk/sdk_fake_pad.h"
#include "sdk/sdk_mips_machine.h"

using namespace sdk_test;

namespace {

// Kernel code goes from ROM offset 0x1E4D4 to RAM 0x500 up to 0x4BA0; the shell goes from ROM
// offset 0xA500 to RAM 0x30000 up to 0x43D44.
constexpr uint32_t kKernelRom = 0x1E4D4, kKernelRam = 0x500, kKernelWindow = 0x46A0;
constexpr uint32_t kShellRom = 0xA500, kShellRam = 0x30000, kShellWindow = 0x13D44;
constexpr uint32_t kStop = 0x80001FF0;  // a return address no BIOS code uses

// The ELF with its symbols, plus the raw ROM image built from it.
struct Bios {
    Elf elf;
    std::vector<uint8_t> image;
    // The image is read only when the ELF loaded, and an empty image counts as a failure.
    bool load() { return elf.load(bios_elf_path()) && !(image = read_file(bios_image_path())).empty(); }
    uint32_t sym(const char *name) const {
        auto v = elf.symbol(name);
        // A missing symbol is recorded as a failure and reads as 0, so the test goes on with its
        // other checks.
        EXPECT_TRUE(v.has_value()) << name;
        return v.value_or(0);
    }
};

// Boots the image on the interpreter with the given CD drive and records B(3Dh) output.
struct BootRun {
    MipsMachine m;
    FakeCdrom cd;
    FakePad pad;
    std::string tty;
    // CD and pad registers are not logged, and the log stops growing at 200000 entries.
    std::vector<std::pair<uint32_t, uint32_t>> io_writes;  // other device writes, in order

    // Any matching write anywhere in the log counts, regardless of order.
    bool wrote(uint32_t addr, uint32_t value) const {
        for (const auto &w : io_writes)
            if (w.first == addr && w.second == value) return true;
        return false;
    }

    // The hooks capture this, so a BootRun must stay where it was constructed.
    explicit BootRun(const std::vector<uint8_t> &rom) {
        m.rom = rom;
        m.io_read = [this](uint32_t p, int) -> uint32_t {
            // The CD controller's four registers 0x1F801800 to 0x1F801803 go to the fake drive as
            // offsets 0 to 3; other unknown reads give 0.
            if (p >= 0x1F801800u && p <= 0x1F801803u) return cd.read(p - 0x1F801800u);
            if (pad.handles(p)) return pad.read(p);
            if (p == 0x1F801814u) return 0x1C000000u;  // GPU ready for commands and DMA
            return 0;
        };
        m.io_write = [this](uint32_t p, uint32_t v, int) {
            // CD writes keep only the low byte; every write that is neither CD nor pad goes to
            // io_writes.
            if (p >= 0x1F801800u && p <= 0x1F801803u) cd.write(p - 0x1F801800u, (uint8_t)v);
            if (pad.handles(p)) pad.write(p, v);
            else if (!(p >= 0x1F801800u && p <= 0x1F801803u) && io_writes.size() < 200000) io_writes.push_back({p, v});
        };
    }
    // Stops at pc == stop; also collects every character handed to B(3Dh).
    bool run_to(uint32_t stop, uint64_t max_steps) {
        m.on_step = [this, stop](MipsMachine &mm) {
            // A B-table call is recognised when execution reaches physical 0xB0 with t1 (r9) equal
            // to 3Dh; the character is in a0 (r4).
            if ((mm.pc & 0x1FFFFFFFu) == 0xB0 && mm.r[9] == 0x3D) tty += (char)mm.r[4];
            return mm.pc == stop;
        };
        return m.run(max_steps);
    }
    // Calls a kernel function through its vector and runs until it returns.
    uint32_t call(uint32_t vector, uint32_t number, std::initializer_list<uint32_t> args) {
        // Arguments fill a0 upward and the function number goes in t1. ra points at kStop, so the
        // kernel's return ends the run. The result is v0.
        int i = 4;
        for (uint32_t a : args) m.r[i++] = a;
        m.r[9] = number;
        m.r[31] = kStop;
        m.pc = vector;
        EXPECT_TRUE(run_to(kStop, 2000000)) << (m.fault ? m.fault : "no return");
        return m.r[2];
    }
};

// LUI's immediate becomes the top half and ADDIU's is sign-extended before adding: LUI 0x8001 with
// ADDIU 0x8000 gives 0x80010000 - 0x8000 = 0x80008000.
uint32_t decode_lui_addiu(uint32_t w0, uint32_t w1) { return (w0 << 16) + (uint32_t)(int32_t)(int16_t)(w1 & 0xFFFF); }

}  // namespace

TEST(SdkBiosImage, SizeAndPartsSitWhereTheRuntimeExpects) {
    Bios b;
    ASSERT_TRUE(b.load());
    EXPECT_EQ(b.image.size(), 524288u);
    EXPECT_EQ(b.elf.entry, 0xBFC00000u);
    EXPECT_EQ(b.sym("_reset"), 0xBFC00000u);
    EXPECT_EQ(b.sym("rom_bev_exception"), 0xBFC00180u);
    EXPECT_EQ(b.sym("shell_main"), 0x80030000u);
    // Every loadable section lies in its window, and the image holds its bytes at its load
    // address.
    for (const ElfSection &s : b.elf.sections) {
        // Only PROGBITS sections (type 1) with the alloc flag (2) and some bytes are placed in the
        // image.
        if (s.type != 1 || !(s.flags & 2) || s.size == 0) continue;
        // Offset in the image, from the load address relative to the ROM base 0xBFC00000.
        uint32_t off = s.lma - 0xBFC00000u;
        ASSERT_LE(off + s.size, b.image.size()) << s.name;
        EXPECT_TRUE(std::equal(b.elf.data.begin() + s.offset, b.elf.data.begin() + s.offset + s.size,
                               b.image.begin() + off))
            << s.name;
        // Kernel sections run in low RAM at a fixed distance from their ROM copy: the byte at ROM
        // offset 0x1E4D4 + n runs at 0x80000500 + n.
        if (s.addr >= 0x80000000u && s.addr < 0x80010000u) {
            EXPECT_GE(s.addr, 0x80000000u + kKernelRam) << s.name;
            EXPECT_LE(s.addr + s.size, 0x80000000u + kKernelRam + kKernelWindow) << s.name;
            EXPECT_EQ(off - kKernelRom, s.addr - 0x80000000u - kKernelRam) << s.name;
        } else if (s.addr >= 0x80030000u && s.addr < 0x80100000u) {
            EXPECT_LE(s.addr + s.size, 0x80000000u + kShellRam + kShellWindow) << s.name;
            EXPECT_EQ(off - kShellRom, s.addr - 0x80000000u - kShellRam) << s.name;
        } else {
            // Everything else runs from ROM, where it is loaded.
            EXPECT_EQ(s.addr, s.lma) << s.name;
        }
    }
}

TEST(SdkBiosImage, ResetCopiesKernelAndShellAndInstallsVectorsAndTables) {
    Bios b;
    ASSERT_TRUE(b.load());
    BootRun run(b.image);
    // Reaching shell_main's address marks the end of the reset sequence.
    ASSERT_TRUE(run.run_to(0x80030000u, 5000000)) << (run.m.fault ? run.m.fault : "shell never called");
    MipsMachine &m = run.m;

    EXPECT_TRUE(std::equal(b.image.begin() + kKernelRom, b.image.begin() + kKernelRom + kKernelWindow,
                           m.ram.begin() + kKernelRam));
    EXPECT_TRUE(std::equal(b.image.begin() + kShellRom, b.image.begin() + kShellRom + kShellWindow,
                           m.ram.begin() + kShellRam));

    // Exception vector: LUI k0 / ADDIU k0,k0 / JR k0 / NOP, to the kernel's handler.
    uint32_t v0 = m.ram_word(0x80), v1 = m.ram_word(0x84);
    // 0x3C1A is LUI k0, 0x275A is ADDIU k0,k0 and 0x03400008 is JR k0.
    EXPECT_EQ(v0 & 0xFFFF0000u, 0x3C1A0000u);
    EXPECT_EQ(v1 >> 16, 0x275Au);
    EXPECT_EQ(m.ram_word(0x88), 0x03400008u);
    EXPECT_EQ(m.ram_word(0x8C), 0u);
    EXPECT_EQ(decode_lui_addiu(v0, v1), b.sym("k_exception_entry"));
    // Call vectors: LUI t0 / ADDIU t0,t0 / JR t0 / NOP.
    const struct { uint32_t at; const char *target; } vectors[] = {
        {0xA0, "k_a_dispatch"}, {0xB0, "k_b_dispatch"}, {0xC0, "k_c_dispatch"}};
    for (const auto &v : vectors) {
        uint32_t w0 = m.ram_word(v.at), w1 = m.ram_word(v.at + 4);
        EXPECT_EQ(w0 & 0xFFFF0000u, 0x3C080000u) << std::hex << v.at;
        EXPECT_EQ(w1 >> 16, 0x2508u) << std::hex << v.at;
        EXPECT_EQ(m.ram_word(v.at + 8), 0x01000008u) << std::hex << v.at;
        EXPECT_EQ(m.ram_word(v.at + 12), 0u) << std::hex << v.at;
        uint32_t target = decode_lui_addiu(w0, w1);
        EXPECT_EQ(target, b.sym(v.target));
        // Each dispatcher lies inside the copied kernel code.
        EXPECT_GE(target & 0x1FFFFFFFu, kKernelRam);
        EXPECT_LT(target & 0x1FFFFFFFu, kKernelRam + kKernelWindow);
    }
    // The low 0x80 bytes below the vectors stay zero.
    for (uint32_t a = 0; a < 0x80; a += 4) EXPECT_EQ(m.ram_word(a), 0u) << std::hex << a;

    // Table of tables: process record -> current TCB, TCB and EvCB arrays with their sizes.
    uint32_t pcb = m.ram_word(0x108), tcbs = m.ram_word(0x110), tcb_size = m.ram_word(0x114);
    uint32_t evcbs = m.ram_word(0x120), evcb_size = m.ram_word(0x124);
    ASSERT_NE(pcb, 0u);
    ASSERT_NE(tcbs, 0u);
    ASSERT_NE(evcbs, 0u);
    // The process record's first word points at TCB 0, the running thread.
    EXPECT_EQ(m.ram_word(pcb), tcbs);
    EXPECT_EQ(tcb_size, 4u * 192u);
    EXPECT_EQ(evcb_size, 16u * 28u);
    // Thread 0 has status 0x4000, the value OpenThread gives a new thread in the thread test; TCBs
    // 1 to 3 have 0x1000. Every EvCB status word, at offset 4, is 0, as CloseEvent leaves it.
    EXPECT_EQ(m.ram_word(tcbs), 0x4000u);
    for (uint32_t i = 1; i < 4; i++) EXPECT_EQ(m.ram_word(tcbs + 192 * i), 0x1000u);
    for (uint32_t i = 0; i < 16; i++) EXPECT_EQ(m.ram_word(evcbs + 28 * i + 4), 0u);
    // Kernel data lives outside the code window.
    for (uint32_t p : {pcb, tcbs, evcbs}) EXPECT_GE(p & 0x1FFFFFFFu, kKernelRam + kKernelWindow);
    EXPECT_EQ(m.sr & 0x00400000u, 0u) << "BEV still set";
    EXPECT_EQ(m.sr & 1u, 0u) << "interrupts on during boot";
    EXPECT_NE(run.tty.find("PSXVesk stand-in BIOS"), std::string::npos) << run.tty;
}

TEST(SdkBiosImage, CdBootLoadsTheSampleFromItsDisc) {
    Bios b;
    ASSERT_TRUE(b.load());
    std::vector<uint8_t> exe = read_file(sample_exe_path());
    ASSERT_GT(exe.size(), 2048u);
    BootRun run(b.image);
    run.cd.image = read_file(disc_bin_path());
    ASSERT_FALSE(run.cd.image.empty());
    ASSERT_TRUE(run.run_to(0x80030000u, 5000000));
    // Skip the intro the way the runtime's boot skip does: return at once with v0 = 0.
    run.m.r[2] = 0;
    run.m.pc = run.m.r[31];
    // PS-X EXE header: entry at 0x10, gp at 0x14, load address at 0x18, payload size at 0x1C,
    // stack base and offset at 0x30 and 0x34. The payload follows the 2048-byte header.
    uint32_t entry = le32(exe, 0x10), load = le32(exe, 0x18), size = le32(exe, 0x1C);
    ASSERT_TRUE(run.run_to(entry, 200000000)) << (run.m.fault ? run.m.fault : "no jump to the entry") << run.tty;
    MipsMachine &m = run.m;
    // Masking with 0x1FFFFF turns the load address into an offset in the 2 MiB RAM.
    EXPECT_TRUE(std::equal(exe.begin() + 2048, exe.end(), m.ram.begin() + (load & 0x1FFFFFu)));
    EXPECT_EQ(m.r[29], le32(exe, 0x30) + le32(exe, 0x34));
    EXPECT_EQ(m.r[28], le32(exe, 0x14));
    EXPECT_EQ(m.ram_word(0x114), 4u * 192u);   // TCB = 4
    EXPECT_EQ(m.ram_word(0x124), 16u * 28u);   // EVENT = 10 (hex)
    EXPECT_NE(run.tty.find("BIOS: loading cdrom:\\SAMPLE.EXE;1 (" + std::to_string(size) + " bytes at " ), std::string::npos)
        << run.tty;
}

// The whole chain on the interpreter: reset, CD boot, then the sample's own start-up through
// the kernel (critical sections, VBlank event, pads, root counter) and its frame loop paced
// by VBlank interrupts. The GTE is not modelled, so every triangle is culled.
TEST(SdkBiosImage, SampleRunsFramesOnTheKernel) {
    Bios b;
    ASSERT_TRUE(b.load());
    BootRun run(b.image);
    run.cd.image = read_file(disc_bin_path());
    run.pad.connected = true;
    // Buttons are active low: every bit is set except 0x4000, so only cross reads as pressed.
    run.pad.buttons = (uint16_t)~0x4000u;  // cross held
    ASSERT_TRUE(run.run_to(0x80030000u, 5000000));
    run.m.r[2] = 0;
    run.m.pc = run.m.r[31];
    // Snapshot of the kernel window as reset left it.
    const std::vector<uint8_t> kernel_code(run.m.ram.begin() + 0x500, run.m.ram.begin() + 0x4BA0);
    uint64_t next_vblank = 0;
    run.m.on_step = [&](MipsMachine &mm) {
        if ((mm.pc & 0x1FFFFFFFu) == 0xB0 && mm.r[9] == 0x3D) run.tty += (char)mm.r[4];
        // A VBlank is raised every 100000 steps, whether or not the last one was acknowledged.
        if (mm.steps >= next_vblank) {
            mm.i_stat |= 1u;
            next_vblank = mm.steps + 100000;
        }
        // Running stops once the sample has printed its sixtieth frame line.
        return run.tty.find("frame 60\n") != std::string::npos;
    };
    EXPECT_TRUE(run.m.run(100000000)) << (run.m.fault ? run.m.fault : "") << "\n" << run.tty;
    EXPECT_NE(run.tty.find("BIOS: starting at 80012324\nsample: start\n"), std::string::npos) << run.tty;
    EXPECT_NE(run.tty.find("pad 4000\n"), std::string::npos) << run.tty;
    EXPECT_NE(run.tty.find("frame 30\n"), std::string::npos) << run.tty;
    EXPECT_EQ(run.m.i_mask & 1u, 1u);
    // SR bit 30 is coprocessor 2's usable bit.
    EXPECT_EQ(run.m.sr & 0x40000000u, 0x40000000u) << "GTE not enabled";
    EXPECT_TRUE(run.wrote(0x1F8010E8u, 0x11000002u)) << "ordering table not cleared by DMA 6";
    EXPECT_TRUE(run.wrote(0x1F801814u, 0x04000002u)) << "GPU DMA direction not set";
    EXPECT_TRUE(run.wrote(0x1F8010A8u, 0x01000401u)) << "ordering table not sent by DMA 2";
    EXPECT_TRUE(run.wrote(0x1F8010C8u, 0x01000201u)) << "ADPCM sample not sent by DMA 4";
    EXPECT_TRUE(run.wrote(0x1F801D88u, 1u)) << "voice 0 never keyed on";
    EXPECT_TRUE(run.wrote(0x1F801810u, 0xA0000000u)) << "no texture upload";
    // The kernel never writes its own code window (translated kernel code stays valid).
    EXPECT_TRUE(std::equal(kernel_code.begin(), kernel_code.end(), run.m.ram.begin() + 0x500));
    EXPECT_EQ(run.m.ram_word(0x48), 0u);
}

TEST(SdkBiosImage, ShellIntroDrawsWaitsForFramesAndReturns) {
    Bios b;
    ASSERT_TRUE(b.load());
    BootRun run(b.image);
    ASSERT_TRUE(run.run_to(0x80030000u, 5000000));
    // ra at the shell's entry; reaching it means the shell returned.
    uint32_t ret = run.m.r[31];
    uint32_t vblanks = 0;
    run.m.on_step = [&](MipsMachine &mm) {
        if ((mm.pc & 0x1FFFFFFFu) == 0xB0 && mm.r[9] == 0x3D) run.tty += (char)mm.r[4];
        // Raises VBlank every 20000 steps, but only once the previous one was acknowledged, so
        // vblanks counts frames the shell actually took.
        if (mm.steps % 20000 == 0 && !(mm.i_stat & 1u)) {
            mm.i_stat |= 1u;
            vblanks++;
        }
        return mm.pc == ret;
    };
    ASSERT_TRUE(run.m.run(50000000)) << (run.m.fault ? run.m.fault : "the shell did not return");
    EXPECT_EQ(run.m.r[2], 0u);
    EXPECT_NE(run.tty.find("shell: intro\n"), std::string::npos) << run.tty;
    // GP0 is 0x1F801810 and GP1 is 0x1F801814; the first write to either must be 0 to GP1.
    auto gpu = std::find_if(run.io_writes.begin(), run.io_writes.end(),
                            [](const auto &w) { return w.first == 0x1F801810u || w.first == 0x1F801814u; });
    ASSERT_NE(gpu, run.io_writes.end());
    EXPECT_EQ(*gpu, std::make_pair(0x1F801814u, 0u)) << "GPU reset first";
    EXPECT_TRUE(run.wrote(0x1F801814u, 0x03000000u)) << "display never enabled";
    EXPECT_TRUE(run.wrote(0x1F801810u, 0x02101010u)) << "screen not cleared";
    EXPECT_TRUE(run.wrote(0x1F801810u, 0x300000FFu)) << "no shaded triangle";
    EXPECT_GE(vblanks, 30u);
}

// A disc whose EXE would load over the kernel is refused with a message, not run.
TEST(SdkBiosImage, CdBootRefusesAnExeThatWouldOverwriteTheKernel) {
    Bios b;
    ASSERT_TRUE(b.load());
    std::vector<uint8_t> exe = read_file(sample_exe_path());
    ASSERT_GT(exe.size(), 2048u);
    // Little-endian load address 0x80001000, which lies inside the kernel window 0x500 up to
    // 0x4BA0.
    exe[0x18] = 0x00;  // load address 0x80001000
    exe[0x19] = 0x10;
    exe[0x1A] = 0x00;
    exe[0x1B] = 0x80;
    std::string dir = build_path("sdk_bios_bad_exe");
    std::string exe_path = dir + "/BAD.EXE";
    run_command("rm -rf '" + dir + "' && mkdir -p '" + dir + "'");
    {
        std::ofstream f(exe_path, std::ios::binary);
        f.write((const char *)exe.data(), (std::streamsize)exe.size());
    }
#ifdef PSX_DISC_WRITER
    std::string writer = PSX_DISC_WRITER;
#else
    std::string writer = build_path("sdk/disc/psx_disc_writer");
#endif
    int status = 0;
    // Builds a disc image holding the patched EXE under the name SAMPLE.EXE; the writer's status
    // must be 0.
    run_command("'" + writer + "' --bin '" + dir + "/bad.bin' --cue '" + dir + "/bad.cue' --exe SAMPLE.EXE='" +
                    exe_path + "'",
                &status);
    ASSERT_EQ(status, 0);
    BootRun run(b.image);
    run.cd.image = read_file(dir + "/bad.bin");
    ASSERT_TRUE(run.run_to(0x80030000u, 5000000));
    run.m.r[2] = 0;
    run.m.pc = run.m.r[31];
    const std::string wait_line = "BIOS: no bootable PS1 disc; insert one, waiting\n";
    std::vector<uint8_t> kernel_before(run.m.ram.begin() + 0x500, run.m.ram.begin() + 0x4BA0);
    run.m.on_step = [&](MipsMachine &mm) {
        if ((mm.pc & 0x1FFFFFFFu) == 0xB0 && mm.r[9] == 0x3D) run.tty += (char)mm.r[4];
        // The run also stops at the sample's entry 0x80012324, so a boot that ran the EXE ends the
        // run instead of spinning.
        return run.tty.find(wait_line) != std::string::npos || mm.pc == 0x80012324u;
    };
    EXPECT_TRUE(run.m.run(100000000)) << run.tty;
    EXPECT_NE(run.tty.find("BIOS: cdrom:\\SAMPLE.EXE;1 has a bad header\n"), std::string::npos) << run.tty;
    EXPECT_NE(run.tty.find(wait_line), std::string::npos) << run.tty;
    // The refused EXE left the kernel code untouched.
    EXPECT_TRUE(std::equal(kernel_before.begin(), kernel_before.end(), run.m.ram.begin() + 0x500));
    run_command("rm -rf '" + dir + "'");
}

TEST(SdkBiosImage, WithoutADiscTheBootSaysSoAndWaits) {
    Bios b;
    ASSERT_TRUE(b.load());
    BootRun run(b.image);
    ASSERT_TRUE(run.run_to(0x80030000u, 5000000));
    run.m.r[2] = 0;
    run.m.pc = run.m.r[31];
    const std::string line = "BIOS: no bootable PS1 disc; insert one, waiting\n";
    run.m.on_step = [&](MipsMachine &mm) {
        if ((mm.pc & 0x1FFFFFFFu) == 0xB0 && mm.r[9] == 0x3D) run.tty += (char)mm.r[4];
        return run.tty.find(line) != std::string::npos;
    };
    EXPECT_TRUE(run.m.run(100000000)) << run.tty;
    EXPECT_EQ(run.m.fault, nullptr);
    // It keeps retrying rather than jumping anywhere.
    uint32_t before = run.cd.commands;
    // Without a hook, the next run simply goes its full 20000000 steps.
    run.m.on_step = nullptr;
    run.m.run(20000000);
    EXPECT_EQ(run.m.fault, nullptr);
    EXPECT_GT(run.cd.commands, before);
    EXPECT_EQ(run.tty.find(line), run.tty.rfind(line)) << "the line is printed once";
}

// After reset: the kernel calls through the vectors, the interrupt path and SYSCALL.
class SdkKernel : public ::testing::Test {
protected:
    // Each test starts from a fresh reset stopped at the shell's entry, with sp moved to
    // 0x801FF000 in high RAM.
    void SetUp() override {
        ASSERT_TRUE(bios.load());
        run = std::make_unique<BootRun>(bios.image);
        ASSERT_TRUE(run->run_to(0x80030000u, 5000000));
        run->m.r[29] = 0x801FF000u;
    }
    Bios bios;
    std::unique_ptr<BootRun> run;
    MipsMachine &m() { return run->m; }
    // EvCB number index sits at the array base read from 0x120, plus 28 bytes per entry. Field 0
    // is the class, 4 the status, 8 the spec and 12 the mode.
    uint32_t evcb(uint32_t index, uint32_t field) { return m().ram_word(m().ram_word(0x120) + 28 * index + field); }
    void put_words(uint32_t at, std::initializer_list<uint32_t> words) {
        for (uint32_t w : words) {
            m().write(at, w, 4);
            at += 4;
        }
    }
};

TEST_F(SdkKernel, EventsOpenEnableTestAndClose) {
    // B(08h) opens an event from class, spec, mode and function, returning 0xF1000000 plus its
    // slot; the event starts at status 0x1000.
    uint32_t ev = run->call(0xB0, 0x08, {0xF2000003u, 2, 0x2000, 0});
    EXPECT_EQ(ev, 0xF1000000u);
    EXPECT_EQ(evcb(0, 0), 0xF2000003u);
    EXPECT_EQ(evcb(0, 4), 0x1000u);
    EXPECT_EQ(evcb(0, 8), 2u);
    EXPECT_EQ(evcb(0, 12), 0x2000u);
    EXPECT_EQ(run->call(0xB0, 0x08, {0xF0000003u, 0x20, 0x2000, 0}), 0xF1000001u);
    // B(0Ch) enables it (status 0x2000). B(0Bh) returns 1 only when it is ready (0x4000) and puts
    // it back to 0x2000. B(0Dh) disables it, and B(09h) closes it to status 0.
    EXPECT_EQ(run->call(0xB0, 0x0C, {ev}), 1u);
    EXPECT_EQ(evcb(0, 4), 0x2000u);
    EXPECT_EQ(run->call(0xB0, 0x0B, {ev}), 0u);  // not ready yet
    run->call(0xB0, 0x07, {0xF2000003u, 2});     // DeliverEvent marks it ready
    EXPECT_EQ(evcb(0, 4), 0x4000u);
    EXPECT_EQ(evcb(1, 4), 0x1000u);              // other class, untouched
    EXPECT_EQ(run->call(0xB0, 0x0B, {ev}), 1u);
    EXPECT_EQ(evcb(0, 4), 0x2000u);
    EXPECT_EQ(run->call(0xB0, 0x0B, {ev}), 0u);
    EXPECT_EQ(run->call(0xB0, 0x0D, {ev}), 1u);
    EXPECT_EQ(evcb(0, 4), 0x1000u);
    run->call(0xB0, 0x07, {0xF2000003u, 2});     // disabled: not delivered
    EXPECT_EQ(evcb(0, 4), 0x1000u);
    EXPECT_EQ(run->call(0xB0, 0x09, {ev}), 1u);
    EXPECT_EQ(evcb(0, 4), 0u);
    // Slot 1 is still open, so these sixteen opens fill the fifteen free slots and the last one
    // already fails; the next open is checked to fail too.
    for (uint32_t i = 0; i < 16; i++) run->call(0xB0, 0x08, {0xF0000001u, 1, 0x2000, 0});
    EXPECT_EQ(run->call(0xB0, 0x08, {0xF0000001u, 1, 0x2000, 0}), 0xFFFFFFFFu);  // table full
}

TEST_F(SdkKernel, VBlankInterruptIsAcknowledgedAndDeliversItsEventThenReturns) {
    uint32_t ev = run->call(0xB0, 0x08, {0xF2000003u, 2, 0x2000, 0});
    run->call(0xB0, 0x0C, {ev});
    run->call(0xB0, 0x04, {0xF2000003u});  // StartRCnt: VBlank in I_MASK
    EXPECT_EQ(m().i_mask & 1u, 1u);
    // Interrupts on (as ExitCriticalSection leaves them), then a loop the IRQ interrupts.
    m().sr |= 0x401u;
    uint32_t loop = 0x80100000u;
    auto put = [&](uint32_t a, uint32_t w) { m().write(a, w, 4); };
    put(loop, 0x24100007u);       // li s0, 7
    put(loop + 4, 0x1000FFFFu);   // b .
    put(loop + 8, 0x24110009u);   // li s1, 9 (delay slot)
    m().pc = loop;
    m().r[16] = 0;
    // VBlank is pending before the first step, so the interrupt is taken at once.
    m().i_stat = 1;
    uint32_t entered = 0, returned_to = 0;
    m().on_step = [&](MipsMachine &mm) {
        if (mm.pc == bios.sym("k_exception_entry")) entered++;
        // Returning to the branch or its delay slot shows RFE went back into the loop.
        if (entered && (mm.pc == loop + 4 || mm.pc == loop + 8)) {
            returned_to = mm.pc;
            return true;
        }
        return false;
    };
    ASSERT_TRUE(m().run(2000000)) << (m().fault ? m().fault : "");
    EXPECT_EQ(entered, 1u);
    EXPECT_EQ(m().i_stat & 1u, 0u) << "VBlank not acknowledged";
    EXPECT_EQ(evcb(0, 4), 0x4000u) << "event not delivered";
    // The low six SR bits are the interrupt and mode stack; 0x01 means the pre-exception state,
    // interrupts on in kernel mode, came back.
    EXPECT_EQ(m().sr & 0x3Fu, 0x01u) << "RFE did not restore the interrupt state";
    EXPECT_EQ(m().r[16], 7u);
    EXPECT_NE(returned_to, 0u);
}

TEST_F(SdkKernel, PadsArePolledAtVBlankIntoTheInitPadBuffers) {
    const uint32_t buf1 = 0x80100400u, buf2 = 0x80100500u;
    run->pad.connected = true;
    run->pad.buttons = (uint16_t)~(0x4000u | 0x0080u);  // cross and left held
    // B(12h) takes two buffers with their sizes; port 1's first byte reads 0xFF until a poll has
    // filled it.
    run->call(0xB0, 0x12, {buf1, 34, buf2, 34});
    EXPECT_EQ(m().read(buf1, 1), 0xFFu);
    // B(13h) starts polling, which must enable VBlank in I_MASK.
    run->call(0xB0, 0x13, {});
    EXPECT_EQ(m().i_mask & 1u, 1u);
    const uint32_t loop = 0x80100000u;
    put_words(loop, {0x1000FFFFu, 0u});
    m().i_stat = 1;
    m().sr |= 0x401u;
    m().pc = loop;
    // Stops when execution is back in the loop with the VBlank acknowledged.
    m().on_step = [&](MipsMachine &mm) { return mm.pc == loop && mm.i_stat == 0; };
    ASSERT_TRUE(m().run(5000000)) << (m().fault ? m().fault : "");
    // Byte 0 equal to 0 reports a pad present, 0x41 is the digital pad's ID, and the next halfword
    // holds the active-low buttons.
    EXPECT_EQ(m().read(buf1, 1), 0x00u);
    EXPECT_EQ(m().read(buf1 + 1, 1), 0x41u);
    EXPECT_EQ(m().read(buf1 + 2, 2), (uint32_t)(uint16_t)~(0x4000u | 0x0080u));
    EXPECT_EQ(m().read(buf2, 1), 0xFFu) << "port 2 is empty";
    EXPECT_EQ(run->pad.ctrl, 0u) << "port left selected";
}

TEST_F(SdkKernel, QueuedInterruptHandlerTakesTheSourceItsVerifierClaims) {
    const uint32_t verifier = 0x80100200u, handler = 0x80100220u, element = 0x80100300u;
    // The verifier loads I_STAT and returns its bit 3, with the andi placed in the jr delay slot.
    put_words(verifier, {0x3C081F80u, 0x8D021070u, 0u, 0x03E00008u, 0x30420008u});  // return I_STAT & 8
    // The handler writes NOT a0 to I_STAT, acknowledging the bits it was passed, and stores a0 at
    // 0x80120100.
    put_words(handler, {0x3C081F80u, 0x00804827u, 0xAD091070u,                     // ack the bits in a0
                        0x3C0A8012u, 0xAD440100u, 0x03E00008u, 0u});                // record a0
    // The handler is the element's second word and the verifier its third.
    put_words(element, {0, handler, verifier, 0});
    // C(02h) queues the element at priority 0 and returns 1.
    EXPECT_EQ(run->call(0xC0, 0x02, {0, element}), 1u);
    const uint32_t loop = 0x80100000u;
    put_words(loop, {0x1000FFFFu, 0u});  // b .
    m().i_mask = 0x8;
    m().i_stat = 0x8;
    m().sr |= 0x401u;
    m().pc = loop;
    uint32_t entries = 0;
    m().on_step = [&](MipsMachine &mm) {
        if (mm.pc == bios.sym("k_exception_entry")) entries++;
        return entries == 1 && mm.pc == loop && mm.i_stat == 0;
    };
    ASSERT_TRUE(m().run(2000000)) << (m().fault ? m().fault : "");
    // The handler received 8, the verifier's result.
    EXPECT_EQ(m().ram_word(0x80120100u), 8u);
    // Removing the element with C(03h) succeeds once; a second removal finds nothing and returns
    // 0.
    EXPECT_EQ(run->call(0xC0, 0x03, {0, element}), 1u);
    EXPECT_EQ(run->call(0xC0, 0x03, {0, element}), 0u);
}

TEST_F(SdkKernel, CriticalSectionsAndThreadSwitchGoThroughSyscall) {
    m().sr |= 0x401u;
    // Places syscall, jr ra, nop at 0x80100000, runs it with a0 and a1 until the return to kStop,
    // and gives v0.
    auto syscall_at = [&](uint32_t a0, uint32_t a1) {
        uint32_t code = 0x80100000u;
        m().write(code, 0x0000000Cu, 4);      // syscall
        m().write(code + 4, 0x03E00008u, 4);  // jr ra
        m().write(code + 8, 0u, 4);
        m().r[4] = a0;
        m().r[5] = a1;
        m().r[31] = kStop;
        m().pc = code;
        EXPECT_TRUE(run->run_to(kStop, 2000000)) << (m().fault ? m().fault : "");
        return m().r[2];
    };
    // Returns 1 when interrupts were on before; a second entry finds them off and returns 0.
    EXPECT_EQ(syscall_at(1, 0), 1u);  // EnterCriticalSection: they were on
    EXPECT_EQ(m().sr & 1u, 0u);
    EXPECT_EQ(syscall_at(1, 0), 0u);
    syscall_at(2, 0);                 // ExitCriticalSection
    EXPECT_EQ(m().sr & 0x401u, 0x401u);

    // OpenThread, then ChangeThread runs it; it switches back to thread 0.
    uint32_t thread_code = 0x80110000u;
    // The thread stores 0x55 at 0x80120000, then calls B(10h) to switch to thread 0 (handle
    // 0xFF000000). It sets t1 in the jalr's delay slot.
    const uint32_t thread_words[] = {
        0x24130055u,  // li s3, 0x55
        0x3C0B8012u,  // lui t3, 0x8012
        0xAD730000u,  // sw s3, 0(t3)
        0x3C04FF00u,  // lui a0, 0xFF00 (thread 0)
        0x240A00B0u,  // li t2, 0xB0
        0x0140F809u,  // jalr t2
        0x24090010u,  // li t1, 0x10 (ChangeThread, delay slot)
        0x1000FFFFu,  // b .
        0x00000000u,
    };
    for (uint32_t i = 0; i < 9; i++) m().write(thread_code + 4 * i, thread_words[i], 4);
    // B(0Eh) opens a thread from pc, sp and gp; TCB 1 gets handle 0xFF000001.
    uint32_t handle = run->call(0xB0, 0x0E, {thread_code, 0x801F8000u, 0});
    EXPECT_EQ(handle, 0xFF000001u);
    uint32_t tcbs = m().ram_word(0x110), pcb = m().ram_word(0x108);
    // TCB layout as used here: status at 0, registers from 8 with sp at 8 + 4 * 29, and the resume
    // pc at 136.
    EXPECT_EQ(m().ram_word(tcbs + 192), 0x4000u);
    EXPECT_EQ(m().ram_word(tcbs + 192 + 136), thread_code);
    EXPECT_EQ(m().ram_word(tcbs + 192 + 8 + 4 * 29), 0x801F8000u);
    // A marker in thread 0's s0 that must survive the round trip.
    m().r[16] = 0x1234;
    uint32_t result = run->call(0xB0, 0x10, {handle});
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(m().ram_word(0x80120000u), 0x55u) << "the new thread did not run";
    EXPECT_EQ(m().r[16], 0x1234u) << "thread 0's registers were not restored";
    EXPECT_EQ(m().ram_word(pcb), tcbs);
    // Thread 1 resumes after its own SYSCALL, inside the kernel's ChangeThread.
    EXPECT_EQ(m().ram_word(tcbs + 192 + 136), bios.sym("k_syscall_change_thread") + 16);
    EXPECT_EQ(run->call(0xB0, 0x10, {0xFF000003u}), 0u) << "a free TCB is refused";
}

TEST_F(SdkKernel, PrintfFormatsThroughTheB0Putchar) {
    uint32_t fmt = 0x80100000u;
    const char text[] = "n=%d u=%u x=%04x X=%X s=%s c=%c %%\n";
    for (size_t i = 0; i < sizeof text; i++) m().write(fmt + (uint32_t)i, (uint8_t)text[i], 1);
    uint32_t str = 0x80100100u;
    for (size_t i = 0; i < 3; i++) m().write(str + (uint32_t)i, (uint8_t)"ok"[i], 1);
    run->tty.clear();
    // a0-a3 in registers, the rest on the stack above the 16-byte home area.
    uint32_t sp = m().r[29];
    m().write(sp + 16, 0xBEEFu, 4);
    m().write(sp + 20, str, 4);
    m().write(sp + 24, 'Z', 4);
    // A(3Fh) prints -42 for %d, 3000000000 for %u and 0x2A for %04x. The stack words then supply
    // %X, %s and %c in order.
    run->call(0xA0, 0x3F, {fmt, (uint32_t)-42, 3000000000u, 0x2Au});
    EXPECT_EQ(run->tty, "n=-42 u=3000000000 x=002a X=BEEF s=ok c=Z %\n");
    run->tty.clear();
    // A(3Eh) prints the string followed by a newline.
    run->call(0xA0, 0x3E, {str});
    EXPECT_EQ(run->tty, "ok\n");
    run->tty.clear();
    // An unknown A-table number prints a notice naming it.
    run->call(0xA0, 0x60, {});
    EXPECT_EQ(run->tty, "bios: unimplemented call A(60h)\n");
}
