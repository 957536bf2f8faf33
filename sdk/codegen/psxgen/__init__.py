"""Stand-in code generator: MIPS R3000 guest code to continuation-style C."""
