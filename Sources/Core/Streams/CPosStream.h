// Position and size of a stream, and the two combined stream interfaces.
#pragma once

#include "CInputStream.h"
#include "COutputStream.h"

#include <cstdint>

namespace zek
{

class CErrorRecord;

// Positions and sizes are signed 64-bit byte counts. Pure interface; classes that are both a file and a
// stream share one CPosStream through virtual inheritance.
class CPosStream
{
public:
    virtual ~CPosStream() = default;

    [[nodiscard]] virtual CErrorRecord* getPosition(int64_t& position) = 0;
    [[nodiscard]] virtual CErrorRecord* setPosition(int64_t position) = 0;
    [[nodiscard]] virtual CErrorRecord* getSize(int64_t& size) = 0;

    // The position / size as a 32-bit count; values of 2^31 and above are refused (Greater2GB).
    [[nodiscard]] CErrorRecord* getPositionInt(int32_t& position);
    [[nodiscard]] CErrorRecord* getSizeInt(int32_t& size);
};

class CPosInputStream : public CInputStream, public virtual CPosStream
{
};

class CPosOutputStream : public COutputStream, public virtual CPosStream
{
};

} // namespace zek
