// The product's LV2 peers as benchmark references (PeerBench.cpp): which ones, and their registration.
#pragma once

#include <cstdint>
#include <vector>

namespace bench
{

struct Peer
{
    const char* key; // benchmark name part: BM_Peer/<key>/block:<n>
    const char* uri;
    const char* title;
};

// The peers in the order of the table: the pass-through floor first.
const std::vector<Peer>& peers();
// Registers BM_Peer/<key> for every peer at the given block lengths.
void registerPeerBenchmarks(const std::vector<int64_t>& blocks);

} // namespace bench
