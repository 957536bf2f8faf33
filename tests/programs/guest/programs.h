/* Layout shared by the test programs (MIPS side) and the host tests: where the image loads,
   the entry table at its start and each program's result block. */
#ifndef PSX_TEST_PROGRAMS_H
#define PSX_TEST_PROGRAMS_H

#define PROG_IMAGE_BASE 0x80020000
#define PROG_MAGIC 0x474F5250 /* "PROG" */

/* Words of the entry table at PROG_IMAGE_BASE. */
#define PROG_ENTRY_MAGIC 0
#define PROG_ENTRY_TEXT_START 1
#define PROG_ENTRY_TEXT_END 2
#define PROG_ENTRY_IMAGE_END 3
#define PROG_ENTRY_CRC 4
#define PROG_ENTRY_ALU 5
#define PROG_ENTRY_GTE 6
#define PROG_ENTRY_LOOP 7
#define PROG_ENTRY_ADD_SEVEN 8 /* a leaf the ALU program calls */
#define PROG_ENTRY_WORDS 9

/* Result blocks, 4 KiB each. */
#define PROG_RESULTS_CRC 0x80100000
#define PROG_RESULTS_ALU 0x80101000
#define PROG_RESULTS_GTE 0x80102000
#define PROG_RESULTS_LOOP 0x80103000
#define PROG_RESULTS_BYTES 0x1000

#endif
