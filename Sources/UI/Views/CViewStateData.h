// A view's state record: the commands registered per event, the states set now, the looks (what the view
// shows for a set of states) with the look morph between them, the value morphs of "opacity", "width" and
// "height", and the view states (CViewState) that describe state names. Made by CViewBaseState when the
// view first needs it, freed with the view.
//
// Threads: the user interface's thread only. Failure: nothing here fails; memory comes from the pool.
#pragma once

#include "CArray.h"
#include "CAttrMap.h"
#include "CString.h"
#include "CTreeMap.h"

namespace zek
{

class CObject;

// What a view shows for a set of states; two looks are the same when their names are.
struct CViewStateLook
{
    CString name;          // the set states, ascending, joined by single blanks; empty for the base look
    CString colorState;    // selects the view's colour page
    CString imageSetRange; // selects the frames of the view's image set

    bool sameAs(const CViewStateLook& other) const noexcept { return name == other.name; }
};

// One animated numeric attribute.
struct CViewValueMorph
{
    CString attrName;
    double current = 0.0;
    bool finished = true;
    bool percent = false;       // the values are percentages, written back as percent text
    bool targetPercent = false; // the end value was written as a percentage
    double startValue = 0.0;
    double endValue = 0.0;
    double startTime = 0.0;
    double endTime = 0.0;
};

struct CViewStateData
{
    static void* operator new(size_t size) noexcept { return poolAlloc(size); }
    static void operator delete(void* block) noexcept { poolFree(block); }

    using CommandList = CArray<CObject*, 8>;
    enum MorphSlot
    {
        kOpacity = 0,
        kWidth = 1,
        kHeight = 2,
        kMorphCount = 3,
    };

    // Event name -> the commands in registration order (each at most once); no entry for an empty list.
    CTreeMap<CString, CommandList> commands;
    // The states set now.
    CTreeSet<CString> states;
    // The look at init (empty name) and the view's own texts of every state attribute (base attributes).
    CViewStateLook baseLook;
    CAttrMap baseAttrs;
    bool lookMorphRunning = false;
    bool valueMorphRunning = false;
    // The look chain: displayed -> morph-to, with the latest look asked for queued.
    CViewStateLook displayed;
    double fraction = 0.0; // eased progress from displayed to morph-to
    CViewStateLook morphTo;
    CViewStateLook queued;
    double lookDuration = 0.0;
    double lookStart = 0.0;
    double lookEnd = 0.0;
    CViewValueMorph morphs[kMorphCount];
    // State name -> the view state describing it (not owned: the view's children).
    CTreeMap<CString, CObject*> viewStates;
};

} // namespace zek
