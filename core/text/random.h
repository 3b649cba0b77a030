// Random numbers from the C library generator, seeded once per process.
#pragma once

// Seeds srand with getpid() ^ time() ^ (tv_sec * 1000 + tv_usec / 1000) in
// 32-bit arithmetic and marks the generator seeded.
void randomize();
// rand(), seeding the generator the first time.
int LRandomInt();
// Bit 14 of rand(), seeding the generator the first time.
bool LRandomCoinToss();
