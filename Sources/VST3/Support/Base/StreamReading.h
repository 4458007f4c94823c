// Reading a host's byte stream whole. A host may deliver fewer bytes than asked in one read while more
// follow (a buffered or chunked stream): a reader that takes one short read for the end refuses valid
// state. Every state reader of the glue reads through readStreamFully.
#pragma once

#include "Base/IBStream.h"

namespace Steinberg
{

// Reads until numBytes bytes are in buffer or the stream gives no more (a read that delivers nothing).
// numBytesRead (optional) receives the count read; kResultOk only when it is numBytes.
inline tresult readStreamFully(IBStream* stream, void* buffer, int32 numBytes, int32* numBytesRead = nullptr)
{
    int32 total = 0;
    if (stream && buffer && numBytes > 0)
    {
        while (total < numBytes)
        {
            // Progress decides, not the result code: some hosts flag every short read. A count beyond what
            // was asked is a broken stream and ends the read.
            int32 got = 0;
            stream->read(static_cast<char*>(buffer) + total, numBytes - total, &got);
            if (got <= 0 || got > numBytes - total)
                break;
            total += got;
        }
    }
    if (numBytesRead)
        *numBytesRead = total;
    return total == numBytes ? kResultOk : kResultFalse;
}

} // namespace Steinberg
