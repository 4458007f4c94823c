// The creator tags of the DSP modules, routing processes and filter generators. The object model registers
// kAudioCreatorTable at start-up like its own table; each part of the DSP adds its rows as its definition
// classes join the module. kAudioCreatorTags names every tag the subsystem will answer, with the class its
// creator builds, so that a data set naming a tag not yet registered is recognised as such.
// Threads: the table is registered on the main thread at start-up, before any tree is built; read-only
// afterwards.
#pragma once

#include "CClassInfo.h"

#include <cstdint>

namespace zek
{

struct CAudioCreatorTag
{
    const char* tag;
    const char* className;
};

inline constexpr int32_t kAudioCreatorTagCount = 26;
extern const CAudioCreatorTag kAudioCreatorTags[kAudioCreatorTagCount];

namespace creators
{
// Rows for creators::registerTable; ends with a row whose create is null.
extern const CCreatorEntry kAudioCreatorTable[];
} // namespace creators

} // namespace zek
