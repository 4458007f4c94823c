// Opens a name as an embedded resource (read in place, without copying) and every stream operation is
// passed on to what was opened.
//
// Names that are not embedded resources open a file of that name only where the file fallback is on:
// stand-alone tools and tests turn it on; inside a host it stays off, so the module never opens files
// named by resource names.
#pragma once

#include "CPosStream.h"

#include <cstdint>

namespace zek
{

class CString;

class CResourceReader : public CPosInputStream
{
public:
    CResourceReader() = default;
    ~CResourceReader() override;
    CResourceReader(const CResourceReader&) = delete;
    CResourceReader& operator=(const CResourceReader&) = delete;

    // The file fallback switch (process-wide; off by default).
    static void setFileFallback(bool enabled) noexcept;
    static bool fileFallback() noexcept;

    // Releases the current stream, then opens the name: the embedded resource of that name, else (with
    // the file fallback) the file of that name; after a failed file open the failed file reader stays
    // attached and its reads fail.
    [[nodiscard]] CErrorRecord* open(const CString& name);

    const uint8_t* getDataPointer() override;
    [[nodiscard]] CErrorRecord* skip(int32_t count) override;
    [[nodiscard]] CErrorRecord* read(void* buffer, int32_t count) override;
    [[nodiscard]] CErrorRecord* readPart(void* buffer, int32_t& count) override;
    [[nodiscard]] CErrorRecord* getPosition(int64_t& position) override;
    [[nodiscard]] CErrorRecord* setPosition(int64_t position) override;
    [[nodiscard]] CErrorRecord* getSize(int64_t& size) override;

private:
    void release();
    [[nodiscard]] CErrorRecord* notOpen(int line) const;

    CPosInputStream* m_stream = nullptr;
};

} // namespace zek
