// zek_vst3_host BUNDLE: walks a host's whole call sequence over one VST3 module and prints each step.
// Exits 0 when every step succeeded.
#include "HostSequence.h"

#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: zek_vst3_host PATH.vst3|PATH.so\n";
        return 2;
    }
    const zek::test::vst3::SequenceResult result = zek::test::vst3::walkHostSequence(argv[1], std::cout);
    return result.ok ? 0 : 1;
}
