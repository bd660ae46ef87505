#pragma once
// The program's pseudo-random sequence of whole numbers from 0 to 32767: one
// process-wide linear congruential generator, x = 214013 x + 2531011 (mod
// 2^32), each number being bits 16 to 30 of the new state. Amounts that are
// drawn as "number / 32767" rely on this range on every platform (the C
// library's rand() of this platform reaches 2147483647), and a seed repeats
// the same sequence everywhere: seed 1 starts 41, 18467, 6334.
//
// The sequence starts as if seeded with 1. Draws from several threads each
// advance it by one step (atomically), so the numbers are shared out between
// them in no fixed order.

#include <cstdint>

constexpr int kRandomSequenceMax = 32767;

// Restarts the sequence from `seed`.
void seedRandomSequence(std::uint32_t seed);

// The generator's state now: seedRandomSequence(randomSequenceState()) later
// puts the sequence back where it is now, so that the same numbers follow.
std::uint32_t randomSequenceState();

// The next number of the sequence, 0 to kRandomSequenceMax.
int nextRandomInSequence();
