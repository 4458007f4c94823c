// Wider vectors for the modules' element-wise block loops. The build targets the x86-64 baseline, whose
// vectors hold two doubles and whose processors store one vector per cycle, so a loop that writes a block
// takes about twice as long as a copy of it on an AVX2 machine and four times on an AVX-512 one. A loop
// function marked ZEK_VECTOR_CLONES is built three times (AVX-512, AVX2 and the baseline); the loader binds
// its callers to the widest one the processor runs, once, before any audio thread exists.
//
// The files holding such loops are built with -ffp-contract=off: element-wise sums and products give the
// same bits at every width, and no clone fuses a multiply and an add that the baseline keeps apart.
//
// Under ThreadSanitizer the loader runs the clones' resolvers before the sanitizer's run-time is set up, and
// the instrumented resolvers crash the program at load: that build keeps the baseline loop alone.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define ZEK_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define ZEK_VECTOR_CLONES
#endif
