// The glue tests' instance world, as the shipped module builds it: the creators of the libraries a module
// links (the live parameters, the engine and its modules, the DSP, the exchange) and the test modules,
// registered by the module's start-up (glueRegisterCreators, which the test bundle's entry and
// glueStartApplication hand to it); the test data set embedded as the module's "SharedData.xml" beside its
// factory bank "GlueBank.cbf" (zekEmbeddedResources, the zek_audio_vst_glue_resources table). The test bundle
// gets all of it from the module's start-up; an in-process test or the fuzzer starts the application itself
// and loads a fresh shared tree.
#pragma once

#include "CEmbeddedResources.h"
#include "CErrorRecord.h"
#include "CString.h"

// The glue tests' embedded-resource table (zek_audio_vst_glue_resources).
extern const zek::CEmbeddedResourceEntry zekEmbeddedResources[];

namespace zek
{
class CObject;
}

namespace zek::test
{

// Registers the creator tables (once per process; the default class record must exist already).
void glueRegisterCreators() noexcept;
// Starts the application once in a program that is not a module (its creators and resources as the module
// start-up has them), leaving no shared tree behind: each test loads its own with glueLoadSharedTree.
// Defined apart (GlueTestApplication.cpp), with the module start-up it calls.
void glueStartApplication() noexcept;
// A fresh shared tree (set as the shared object) from the data set of that resource name or file, with its
// initialisation phases run, as the module's start-up loads it. The caller releases it.
[[nodiscard]] CErrorRecord* glueLoadSharedTree(const CString& name, CObject*& out) noexcept;

} // namespace zek::test
