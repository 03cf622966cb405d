// The instruction set HOQRVS runs on. Every level gives the same bits; the
// widest the machine has is used by default. Tests lower it to compare each
// path with the straightforward form.
#pragma once

// 0 = scalar, 1 = AVX2, 2 = AVX-512; a level above the machine's widest is
// lowered to it. Returns the level now in use.
int HOQRVS_useInstructionSet(int level);
