// Compiled by the tests, never built: a single-component effect carries its state through
// componentSetState/componentGetState. Declaring setState(IBStream*) instead would take over the
// controller's slot as well, so with ZEK_OVERRIDE_SET_STATE this file must fail to compile.
#include "Vst/SingleComponentEffect.h"

class StateCarrier : public Steinberg::Vst::SingleComponentEffect
{
public:
    Steinberg::tresult componentSetState(Steinberg::IBStream*) override { return Steinberg::kResultOk; }
#ifdef ZEK_OVERRIDE_SET_STATE
    Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream*) override
    {
        return Steinberg::kResultOk;
    }
#endif
};

int main()
{
    return 0;
}
