// The constant quarter-wave sine table of order 10 that the set-up of orders up to 10 reads.
#pragma once

namespace zek
{

constexpr int kFftStaticSineOrder = 10;
extern const double fftSineTable1024[257];

} // namespace zek
