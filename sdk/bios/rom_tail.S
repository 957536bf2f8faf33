# Identification in the last 16 bytes of the ROM image.
        .section .rodata.rom_tail, "a"
        .ascii  "PSXVesk OPENBIOS"
