// PS1 hardware registers and small access helpers for guest programs (MIPS side only).
#ifndef PSX_SDK_HW_H
#define PSX_SDK_HW_H

#include <stdint.h>

// The volatile casts make every use of these macros a real load or store of that width at that
// fixed address, so the compiler never caches, merges or drops a hardware access; each register
// macro below is an lvalue that can be read, assigned or or-assigned.
#define PSX_REG32(a) (*(volatile uint32_t *)(a))
#define PSX_REG16(a) (*(volatile uint16_t *)(a))
#define PSX_REG8(a) (*(volatile uint8_t *)(a))

// Memory control.
#define PSX_EXP1_BASE PSX_REG32(0x1F801000)
#define PSX_EXP2_BASE PSX_REG32(0x1F801004)
#define PSX_EXP1_DELAY PSX_REG32(0x1F801008)
#define PSX_EXP3_DELAY PSX_REG32(0x1F80100C)
#define PSX_BIOS_DELAY PSX_REG32(0x1F801010)
#define PSX_SPU_DELAY PSX_REG32(0x1F801014)
#define PSX_CDROM_DELAY PSX_REG32(0x1F801018)
#define PSX_EXP2_DELAY PSX_REG32(0x1F80101C)
#define PSX_COM_DELAY PSX_REG32(0x1F801020)
#define PSX_RAM_SIZE PSX_REG32(0x1F801060)

// Interrupt controller. I_STAT bits are acknowledged by writing 0 to them.
#define PSX_I_STAT PSX_REG32(0x1F801070)
#define PSX_I_MASK PSX_REG32(0x1F801074)
// These values are bit masks shared by PSX_I_STAT and PSX_I_MASK; since a written 0 acknowledges,
// clearing only VBlank means writing ~PSX_IRQ_VBLANK to PSX_I_STAT.
#define PSX_IRQ_VBLANK 0x001u
#define PSX_IRQ_GPU 0x002u
#define PSX_IRQ_CDROM 0x004u
#define PSX_IRQ_DMA 0x008u
#define PSX_IRQ_TIMER0 0x010u
#define PSX_IRQ_TIMER1 0x020u
#define PSX_IRQ_TIMER2 0x040u
#define PSX_IRQ_PAD 0x080u
#define PSX_IRQ_SIO 0x100u
#define PSX_IRQ_SPU 0x200u

// DMA controller: channel n at 0x1F801080 + 16n (MADR, BCR, CHCR).
#define PSX_DMA_MADR(n) PSX_REG32(0x1F801080 + 16 * (n))
// For example, channel 2 (GPU) has MADR at 0x1F8010A0, BCR at 0x1F8010A4 and CHCR at 0x1F8010A8.
#define PSX_DMA_BCR(n) PSX_REG32(0x1F801084 + 16 * (n))
#define PSX_DMA_CHCR(n) PSX_REG32(0x1F801088 + 16 * (n))
// DPCR holds one 4-bit field per channel at bit 4n; sample_gpu_init or-s 8 into the fields of
// channels 2, 4 and 6.
#define PSX_DMA_DPCR PSX_REG32(0x1F8010F0)
#define PSX_DMA_DICR PSX_REG32(0x1F8010F4)
// Channel numbers, used as n in the macros above and as the field index in DPCR.
#define PSX_DMA_GPU 2
#define PSX_DMA_CDROM 3
#define PSX_DMA_SPU 4
#define PSX_DMA_OTC 6

// Root counters: counter n at 0x1F801100 + 16n.
#define PSX_TIMER_VALUE(n) PSX_REG32(0x1F801100 + 16 * (n))
// For example, counter 2 has its mode register at 0x1F801124.
#define PSX_TIMER_MODE(n) PSX_REG32(0x1F801104 + 16 * (n))
#define PSX_TIMER_TARGET(n) PSX_REG32(0x1F801108 + 16 * (n))

// CD-ROM controller: four byte ports whose meaning depends on the index in port 0.
#define PSX_CD_INDEX PSX_REG8(0x1F801800)
#define PSX_CD_REG1 PSX_REG8(0x1F801801)
#define PSX_CD_REG2 PSX_REG8(0x1F801802)
#define PSX_CD_REG3 PSX_REG8(0x1F801803)

// GPU.
#define PSX_GP0 PSX_REG32(0x1F801810)
#define PSX_GP1 PSX_REG32(0x1F801814)
// Reads and writes at the same address reach different registers, so reading PSX_GP0 yields
// GPUREAD, not the last command word, and reading PSX_GP1 yields GPUSTAT.
#define PSX_GPUREAD PSX_REG32(0x1F801810)
#define PSX_GPUSTAT PSX_REG32(0x1F801814)
// gpu_wait_ready polls bit 26 before each GP0 word.
#define PSX_GPUSTAT_CMD_READY (1u << 26)
#define PSX_GPUSTAT_DMA_READY (1u << 28)

// Controller port (SIO0).
#define PSX_JOY_DATA PSX_REG8(0x1F801040)
#define PSX_JOY_STAT PSX_REG32(0x1F801044)
#define PSX_JOY_MODE PSX_REG16(0x1F801048)
#define PSX_JOY_CTRL PSX_REG16(0x1F80104A)
#define PSX_JOY_BAUD PSX_REG16(0x1F80104E)

// SPU.
#define PSX_SPU_VOICE_REG(v, r) PSX_REG16(0x1F801C00 + 16 * (v) + (r))
#define PSX_SPU_MAIN_VOL_L PSX_REG16(0x1F801D80)
#define PSX_SPU_MAIN_VOL_R PSX_REG16(0x1F801D82)
// Voice masks are split over two halfwords; sample_spu_play keys voice 0 by writing 1 to the low
// half and 0 to the high half.
#define PSX_SPU_KEY_ON_LO PSX_REG16(0x1F801D88)
#define PSX_SPU_KEY_ON_HI PSX_REG16(0x1F801D8A)
#define PSX_SPU_KEY_OFF_LO PSX_REG16(0x1F801D8C)
#define PSX_SPU_KEY_OFF_HI PSX_REG16(0x1F801D8E)
// Takes an SPU RAM address in 8-byte units: sample_spu_init writes SAMPLE_SPU_ADDR >> 3, so 0x1000
// goes in as 0x200.
#define PSX_SPU_TRANSFER_ADDR PSX_REG16(0x1F801DA6)
#define PSX_SPU_FIFO PSX_REG16(0x1F801DA8)
#define PSX_SPU_CTRL PSX_REG16(0x1F801DAA)
#define PSX_SPU_TRANSFER_CTRL PSX_REG16(0x1F801DAC)
// spu_wait_mode polls the low 6 bits of this register until they match the mode just written to
// PSX_SPU_CTRL.
#define PSX_SPU_STAT PSX_REG16(0x1F801DAE)
#define PSX_SPU_CD_VOL_L PSX_REG16(0x1F801DB0)
#define PSX_SPU_CD_VOL_R PSX_REG16(0x1F801DB2)

// COP0 access.
#define PSX_MFC0(reg)                                                   \
    ({                                                                  \
        uint32_t v_;                                                    \
        __asm__ volatile("mfc0 %0, $" #reg "\n\tnop" : "=r"(v_));       \
        v_;                                                             \
    })
// The reg argument is pasted after "$", so PSX_MFC0(12) reads COP0 register 12; the trailing nop
// fills the coprocessor load delay slot, and PSX_MFC0 is a GCC statement expression, so it yields
// a value.
#define PSX_MTC0(reg, v) __asm__ volatile("mtc0 %0, $" #reg "\n\tnop" : : "r"(v))

#endif
