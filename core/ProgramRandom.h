#pragma once
// The program's one pseudo-random sequence of whole numbers 0 .. 32767, for
// the places that draw "a random number" with that range (class colours,
// jiggling points): a linear congruential generator, state = state * 214013
// + 2531011 (mod 2^32), giving bits 16 .. 30 of the new state. Unseeded it
// starts as after seedProgramRandom(1): 41, 18467, 6334, ...
//
// One process-wide sequence; draws from several threads are each whole
// (their order between threads is not defined). Tests seed it for a fixed
// sequence.

constexpr int kProgramRandomMax = 32767;

// The next number of the sequence, 0 .. kProgramRandomMax.
int programRandom();

// Restarts the sequence from `seed`.
void seedProgramRandom(unsigned seed);
