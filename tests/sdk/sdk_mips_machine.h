// A small R3000 interpreter for the SDK tests: MIPS I integer instructions with branch delay
// slots, COP0 (MFC0/MTC0/RFE), SYSCALL and interrupt exceptions, 2 MiB of RAM, the BIOS ROM,
// and an I/O window handed to the test. It exists to run the stand-in BIOS's boot and
// kernel code independently of the runtime; load delays and the GTE are not modelled.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace sdk_test {

// run fetches and executes one instruction per step, taking pending interrupts first. read and
// write map addresses onto RAM, ROM, the interrupt controller and the test's I/O callbacks.
struct MipsMachine {
    uint32_t r[32] = {};
    // pc starts at the ROM reset vector.
    uint32_t pc = 0xBFC00000u, hi = 0, lo = 0;
    // COP0 registers 12, 13 and 14, the only ones MFC0 reads.
    uint32_t sr = 0, cause = 0, epc = 0;
    std::vector<uint8_t> ram = std::vector<uint8_t>(0x200000);
    std::vector<uint8_t> rom;
    uint32_t i_stat = 0, i_mask = 0;
    // Device registers other than the interrupt controller; reads default to 0.
    std::function<uint32_t(uint32_t addr, int size)> io_read;
    std::function<void(uint32_t addr, uint32_t value, int size)> io_write;
    // Called before each instruction; returning true stops the run.
    std::function<bool(MipsMachine &)> on_step;
    // Once set, run stops at its next iteration and returns false.
    const char *fault = nullptr;
    uint64_t steps = 0;

    // next_pc is the address to fetch after pc; branch overwrites it, so the instruction in the
    // delay slot still runs first. in_delay marks that the next instruction fetched sits in a
    // delay slot.
    uint32_t next_pc = 0;
    bool in_delay = false;

    // For example, 0x80001000 and 0xA0001000 both map to 0x00001000.
    static uint32_t phys(uint32_t a) { return a & 0x1FFFFFFFu; }

    uint32_t read(uint32_t a, int size) {
        uint32_t p = phys(a);
        const uint8_t *base = nullptr;
        // The 2 MiB of RAM repeats over the first 8 MiB; for example, 0x00200010 reads offset
        // 0x10.
        if (p < 0x800000u) {
            base = ram.data() + (p & 0x1FFFFFu);
        } else if (p >= 0x1FC00000u && p < 0x1FC00000u + rom.size()) {
            base = rom.data() + (p - 0x1FC00000u);
        } else if (p == 0x1F801070u) {
            return i_stat;
        } else if (p == 0x1F801074u) {
            return i_mask;
        } else {
            return io_read ? io_read(p, size) : 0;
        }
        uint32_t v = 0;
        // Assembles the value little-endian; alignment is checked by the callers in execute.
        for (int i = 0; i < size; i++) v |= (uint32_t)base[i] << (8 * i);
        return v;
    }

    void write(uint32_t a, uint32_t v, int size) {
        // While SR bit 16 is set, every store is dropped, including stores to I/O.
        if (sr & 0x10000u) return;  // cache isolated
        uint32_t p = phys(a);
        if (p < 0x800000u) {
            uint8_t *base = ram.data() + (p & 0x1FFFFFu);
            for (int i = 0; i < size; i++) base[i] = (uint8_t)(v >> (8 * i));
        } else if (p == 0x1F801070u) {
            // Writing acknowledges interrupts: bits written as 0 are cleared and the others are
            // kept.
            i_stat &= v;
        } else if (p == 0x1F801074u) {
            i_mask = v & 0x7FFu;
        } else if (p >= 0x1FC00000u && p < 0x1FC80000u) {
            fault = "store to ROM";
        } else if (io_write) {
            io_write(p, v, size);
        }
    }

    uint32_t ram_word(uint32_t a) { return read(a, 4); }

    void exception(uint32_t code, uint32_t at, bool delay) {
        // Sets ExcCode in bits 2-6 and BD in bit 31, leaving the pending-interrupt bits 8-15
        // untouched.
        cause = (cause & ~0x8000007Cu) | (code << 2) | (delay ? 0x80000000u : 0);
        // In a delay slot, EPC points at the branch, so returning runs the branch again.
        epc = delay ? at - 4 : at;
        // Pushes the KU/IE pairs left by two bits with a zero pair on top, so handlers run with
        // interrupts off. For example, low bits 0x01 become 0x04.
        sr = (sr & ~0x3Fu) | ((sr << 2) & 0x3Fu);
        // SR bit 22 (BEV) selects the ROM vector instead of the RAM one.
        pc = (sr & 0x400000u) ? 0xBFC00180u : 0x80000080u;
        next_pc = pc + 4;
        in_delay = false;
    }

    // Runs until on_step stops it, a fault, or max_steps; true when on_step stopped it.
    bool run(uint64_t max_steps) {
        // Assumes no branch is pending when the run starts.
        next_pc = pc + 4;
        in_delay = false;
        for (uint64_t n = 0; n < max_steps; n++) {
            if (on_step && on_step(*this)) return true;
            if (fault) return false;
            // Interrupts are taken only between instructions outside a delay slot, when IEc (bit
            // 0) and mask bit 10 are set; this sets bit 10 in cause. EPC is the instruction that
            // has not yet run. It uses up one of max_steps but is not counted in steps.
            if (!in_delay && (i_stat & i_mask) && (sr & 1u) && (sr & 0x400u)) {
                cause |= 0x400u;
                exception(0, pc, false);
                continue;
            }
            if (pc & 3u) {
                fault = "misaligned pc";
                return false;
            }
            steps++;
            uint32_t at = pc;
            bool delay = in_delay;
            uint32_t op = read(at, 4);
            // pc moves on before execute, so a branch executed now only changes next_pc and the
            // delay slot is fetched next.
            pc = next_pc;
            next_pc = pc + 4;
            in_delay = false;
            execute(op, at, delay);
            // Undoes any write to r0.
            r[0] = 0;
        }
        return false;
    }

    void branch(uint32_t target) {
        next_pc = target;
        in_delay = true;
    }

    void execute(uint32_t op, uint32_t at, bool delay) {
        uint32_t rs = (op >> 21) & 31, rt = (op >> 16) & 31, rd = (op >> 11) & 31, sa = (op >> 6) & 31;
        uint32_t imm = op & 0xFFFFu, simm = (uint32_t)(int32_t)(int16_t)imm;
        // The load and store address is computed for every instruction but used only by loads and
        // stores.
        uint32_t addr = r[rs] + simm;
        switch (op >> 26) {
        case 0x00:
            switch (op & 63) {
            case 0x00: r[rd] = r[rt] << sa; break;
            case 0x02: r[rd] = r[rt] >> sa; break;
            case 0x03: r[rd] = (uint32_t)((int32_t)r[rt] >> sa); break;
            case 0x04: r[rd] = r[rt] << (r[rs] & 31); break;
            case 0x06: r[rd] = r[rt] >> (r[rs] & 31); break;
            case 0x07: r[rd] = (uint32_t)((int32_t)r[rt] >> (r[rs] & 31)); break;
            case 0x08: branch(r[rs]); break;
            case 0x09: {
                uint32_t t = r[rs];
                // The link address is past the delay slot.
                r[rd] = at + 8;
                branch(t);
                break;
            }
            case 0x0C: exception(8, at, delay); break;
            case 0x0D: fault = "break"; break;
            case 0x10: r[rd] = hi; break;
            case 0x11: hi = r[rs]; break;
            case 0x12: r[rd] = lo; break;
            case 0x13: lo = r[rs]; break;
            case 0x18: {
                int64_t m = (int64_t)(int32_t)r[rs] * (int32_t)r[rt];
                lo = (uint32_t)m;
                hi = (uint32_t)((uint64_t)m >> 32);
                break;
            }
            case 0x19: {
                uint64_t m = (uint64_t)r[rs] * r[rt];
                lo = (uint32_t)m;
                hi = (uint32_t)(m >> 32);
                break;
            }
            case 0x1A: {
                int32_t n = (int32_t)r[rs], d = (int32_t)r[rt];
                if (d == 0) {
                    // Division by zero does not trap: lo becomes 1 for a negative dividend and -1
                    // otherwise, and hi takes the dividend.
                    lo = n < 0 ? 1u : 0xFFFFFFFFu;
                    hi = (uint32_t)n;
                } else if (n == INT32_MIN && d == -1) {
                    lo = (uint32_t)n;
                    hi = 0;
                } else {
                    lo = (uint32_t)(n / d);
                    hi = (uint32_t)(n % d);
                }
                break;
            }
            case 0x1B:
                if (r[rt] == 0) {
                    lo = 0xFFFFFFFFu;
                    hi = r[rs];
                } else {
                    lo = r[rs] / r[rt];
                    hi = r[rs] % r[rt];
                }
                break;
            // The trapping and non-trapping forms share one case; overflow exceptions are not
            // raised.
            case 0x20: case 0x21: r[rd] = r[rs] + r[rt]; break;
            case 0x22: case 0x23: r[rd] = r[rs] - r[rt]; break;
            case 0x24: r[rd] = r[rs] & r[rt]; break;
            case 0x25: r[rd] = r[rs] | r[rt]; break;
            case 0x26: r[rd] = r[rs] ^ r[rt]; break;
            case 0x27: r[rd] = ~(r[rs] | r[rt]); break;
            case 0x2A: r[rd] = (int32_t)r[rs] < (int32_t)r[rt]; break;
            case 0x2B: r[rd] = r[rs] < r[rt]; break;
            default: fault = "reserved SPECIAL instruction";
            }
            break;
        case 0x01: {
            // rt values 0x10 and 0x11 are the linking forms, and rt bit 0 selects the >= 0 test
            // over < 0. The link is written even when the branch is not taken.
            bool link = (rt & 0x1E) == 0x10;
            bool take = (rt & 1) ? (int32_t)r[rs] >= 0 : (int32_t)r[rs] < 0;
            if (link) r[31] = at + 8;
            if (take) branch(at + 4 + (simm << 2));
            break;
        }
        // The target keeps the top four bits of the delay slot's address.
        case 0x02: branch(((at + 4) & 0xF0000000u) | ((op & 0x3FFFFFFu) << 2)); break;
        case 0x03:
            r[31] = at + 8;
            branch(((at + 4) & 0xF0000000u) | ((op & 0x3FFFFFFu) << 2));
            break;
        case 0x04: if (r[rs] == r[rt]) branch(at + 4 + (simm << 2)); break;
        case 0x05: if (r[rs] != r[rt]) branch(at + 4 + (simm << 2)); break;
        case 0x06: if ((int32_t)r[rs] <= 0) branch(at + 4 + (simm << 2)); break;
        case 0x07: if ((int32_t)r[rs] > 0) branch(at + 4 + (simm << 2)); break;
        case 0x08: case 0x09: r[rt] = r[rs] + simm; break;
        case 0x0A: r[rt] = (int32_t)r[rs] < (int32_t)simm; break;
        // The immediate is sign-extended, then compared as unsigned.
        case 0x0B: r[rt] = r[rs] < simm; break;
        // The logical immediates are zero-extended.
        case 0x0C: r[rt] = r[rs] & imm; break;
        case 0x0D: r[rt] = r[rs] | imm; break;
        case 0x0E: r[rt] = r[rs] ^ imm; break;
        case 0x0F: r[rt] = imm << 16; break;
        case 0x10:
            if (rs == 0x00) {
                r[rt] = rd == 12 ? sr : rd == 13 ? cause : rd == 14 ? epc : 0;
            } else if (rs == 0x04) {
                if (rd == 12) sr = r[rt];
                // MTC0 to cause changes only the two software interrupt bits, 8 and 9.
                if (rd == 13) cause = (cause & ~0x300u) | (r[rt] & 0x300u);
            } else if (op == 0x42000010u) {
                // RFE pops the KU/IE stack right by two bits and keeps bits 4-5. For example, low
                // bits 0x04 become 0x01.
                sr = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
            } else {
                fault = "COP0 instruction";
            }
            break;
        // Only COP2 operations are skipped; loads and stores to COP2 fall through to the
        // reserved-instruction fault.
        case 0x12: break;  // GTE: not modelled
        case 0x20: r[rt] = (uint32_t)(int32_t)(int8_t)read(addr, 1); break;
        case 0x21:
            if (addr & 1) fault = "misaligned halfword load";
            else r[rt] = (uint32_t)(int32_t)(int16_t)read(addr, 2);
            break;
        case 0x22: {
            uint32_t w = read(addr & ~3u, 4), sh = (addr & 3) * 8;
            // LWL fills the high bytes. With addr & 3 = 1, sh = 8: the low 16 bits of rt stay, and
            // the word's low half moves into the high half.
            r[rt] = (r[rt] & (0x00FFFFFFu >> sh)) | (w << (24 - sh));
            break;
        }
        case 0x23:
            if (addr & 3) fault = "misaligned word load";
            else r[rt] = read(addr, 4);
            break;
        case 0x24: r[rt] = read(addr, 1); break;
        case 0x25:
            if (addr & 1) fault = "misaligned halfword load";
            else r[rt] = read(addr, 2);
            break;
        case 0x26: {
            uint32_t w = read(addr & ~3u, 4), sh = (addr & 3) * 8;
            // LWR fills the low bytes. With addr & 3 = 1, rt keeps its top byte and takes the
            // word's upper three bytes.
            r[rt] = (r[rt] & ~(0xFFFFFFFFu >> sh)) | (w >> sh);
            break;
        }
        case 0x28: write(addr, r[rt], 1); break;
        case 0x29:
            if (addr & 1) fault = "misaligned halfword store";
            else write(addr, r[rt], 2);
            break;
        case 0x2A: {
            uint32_t a = addr & ~3u, sh = (addr & 3) * 8, w = read(a, 4);
            // SWL is a read-modify-write. With sh = 0, the word keeps its top three bytes and
            // takes rt's top byte in its low byte.
            write(a, (w & ~(0xFFFFFFFFu >> (24 - sh))) | (r[rt] >> (24 - sh)), 4);
            break;
        }
        case 0x2B:
            if (addr & 3) fault = "misaligned word store";
            else write(addr, r[rt], 4);
            break;
        case 0x2E: {
            uint32_t a = addr & ~3u, sh = (addr & 3) * 8, w = read(a, 4);
            // SWR with sh = 0 stores all of rt; with sh = 8, the low byte is kept and rt << 8
            // fills the rest.
            write(a, (w & ~(0xFFFFFFFFu << sh)) | (r[rt] << sh), 4);
            break;
        }
        default: fault = "reserved instruction";
        }
    }
};

}  // namespace sdk_test
