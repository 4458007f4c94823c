/*
 * Ties the type names of the filter generators, and of the items of the array and serial ones, to
 * the static functions that create them.
 */
#include "FilterCreators.h"

#include "CAudioFilterFIRHilbGen.h"
#include "CAudioFilterGenArray.h"
#include "CAudioFilterMagnusGen.h"
#include "CAudioFilterRBJGen.h"
#include "CAudioFilterSerialGen.h"
#include "CObject.h"

namespace zek::creators
{

// The header declares this array without a size, so the closing row with null functions must stay
// last; new rows go above it.
const CCreatorEntry kFilterCreatorTable[] = {
    {"audio:fltgen-array", &CAudioFilterGenArray::create, &CObject::initClassInfo},
    {"audio:fltgen-array-item", &CAudioFilterGenArrayItem::create, &CObject::initClassInfo},
    {"audio:fltgen-firhilb", &CAudioFilterFIRHilbGen::create, &CObject::initClassInfo},
    {"audio:fltgen-rbj", &CAudioFilterRBJGen::create, &CObject::initClassInfo},
    {"audio:fltgen-magnus", &CAudioFilterMagnusGen::create, &CObject::initClassInfo},
    {"audio:fltgen-serial", &CAudioFilterSerialGen::create, &CObject::initClassInfo},
    {"audio:fltgen-serial-item", &CAudioFilterSerialGenItem::create, &CObject::initClassInfo},
    {"", nullptr, nullptr},
};

} // namespace zek::creators
