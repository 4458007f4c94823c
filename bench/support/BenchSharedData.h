// The shared tree of a benchmark program that runs modules on the module tests' rig: the compiled data set
// loaded into a new shared root, its resources read from files where the program embeds none. The caller
// registers the creators the data set needs first, and calls this once per program.
#pragma once

#include "CDataSetLoader.h"
#include "CErrorRecord.h"
#include "CObject.h"
#include "CResourceReader.h"

namespace bench
{

// False (the failure printed) when the data set does not load.
inline bool loadSharedTree(const char* file)
{
    zek::CObject* shared = zek::CObject::create();
    shared->initRoot(nullptr);
    zek::CObject::setSharedObject(shared);
    zek::CResourceReader::setFileFallback(true);
    zek::CErrorRecord* err = zek::CDataSetLoader::loadXMLData(shared, file, true);
    zek::CResourceReader::setFileFallback(false);
    if (!err)
        return true;
    zek::CErrorRecord::print(err);
    zek::freeError(err);
    return false;
}

} // namespace bench
