// Preloaded by render_compare.sh under product_render: the time of day is always the same instant. The
// product's seed sequence for its anti-denormal noise starts from the time of day and three addresses; with
// the time fixed here and the address layout fixed (no address randomisation, the bundle at one path), every
// run of a build starts its noise from the same seed, and two builds whose outputs are the same to the bit
// hash alike.
#include <sys/time.h>

extern "C" __attribute__((visibility("default"))) int gettimeofday(struct timeval* tv, void*) noexcept
{
    tv->tv_sec = 1700000000;
    tv->tv_usec = 0;
    return 0;
}
