// The process-wide pool of real-FFT set-ups, one free list per FFT order.
//
// An FFT set-up (its record and tables) is expensive to make, so it is made once and then handed from
// stage to stage: a convolver stage whose transforms are the FFT library's takes a holder of its order while
// it is built and gives it back when it is destroyed. A holder belongs to one stage at a time, which passes
// the holder's own work buffer to every transform (the FFT then never allocates). The record and its tables
// only are read by a transform: one of each order serves every holder of that order in the process, so that a
// stage of every instance adds its holder and work buffer only. Holders and records are only ever added; an
// exit handler frees them when the module unloads.
//
// Where holders are made: off the audio thread as a rule. The graph's first build at init and the set-up's
// idle pass build the instance's filters, and the holders a rebuilt stage gives back go to the free lists,
// where the audio thread's rebuilds of the same orders find them. A rebuild that needs an order
// no free list holds makes the holder there, from pool memory and without a lock (as a stage computes its
// own spectra when the shared store has none).
//
// Threads: any thread, the audio thread included (a FIR rebuild runs there). The free lists are lock-free
// stacks and the counts atomic, so no pool call waits for another thread: a real-time thread that preempts
// another in the middle of a pop or push still completes its own.
#pragma once

#include "FftTypes.h"

#include <cstddef>
#include <cstdint>

namespace zek
{

constexpr int32_t kFftSpecPoolOrders = 31; // orders 0..30

// One FFT set-up for one order.
struct CFFTSpecHolder
{
    // Link in the pool's free list of its order. First, so that it sits in the part of a free pool block
    // that stays readable (a lock-free pop may read the link of a holder another thread has just taken).
    CFFTSpecHolder* next;
    int32_t order;
    int32_t N;               // 2^order
    double invN;             // 1 / N
    const FftSpecReal* spec; // the order's record, shared by every holder of the order (read only)
    uint8_t* workBuffer;     // the transforms' work buffer (null when the order needs none)
};

// A holder of the order from the pool, made when the pool has none. Null for an order the FFT cannot do or
// when memory is short.
CFFTSpecHolder* getFftSpecForOrder(int32_t order) noexcept;
// Puts a holder back on the free list of its order; null is ignored.
void returnFftSpecHolder(CFFTSpecHolder* holder) noexcept;
// Frees every holder on the free lists, from order 30 down to 0 (the unload handler runs it). Holders that
// stages still own are not touched, nor the shared records, which live until the module unloads.
void freeFftSpecPool() noexcept;

// Number of holders of the order that exist (in the pool or owned by stages).
int32_t fftSpecHolderCount(int32_t order) noexcept;

// The allocator of the holders and their blocks: the framework's pooled allocator unless a test routes it
// elsewhere (to make allocations fail). Swap it only while no holder is being made.
struct CFFTSpecPoolAllocator
{
    void* (*allocate)(size_t bytes);
    void (*release)(void* block);
};
extern CFFTSpecPoolAllocator g_fftSpecPoolAllocator;

} // namespace zek
