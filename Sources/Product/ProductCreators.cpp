#include "ProductCreators.h"

#include "AudioEngineCreators.h"
#include "AudioModuleDefs.h"
#include "AudioParamsModule.h"
#include "CAudioCreatorTable.h"
#include "CClassInfo.h"
#include "CErrorRecord.h"
#include "ExchangeCreators.h"
#include "FilterCreators.h"
#include "UIControlsCreators.h"
#include "UIExchangeCreators.h"
#include "UIListsCreators.h"
#include "UIMetersCreators.h"
#include "UIPanelsCreators.h"
#include "UIParamsCreators.h"
#include "UIResourcesCreators.h"
#include "UIStylesCreators.h"
#include "UITextCreators.h"
#include "UIViewsCreators.h"
#include "UIWindowsCreators.h"

// The libraries' own registration functions where they have one (the parameters' also installs the reader
// of bank-list state names), their tables otherwise: the audio engine's (environment, process definitions,
// links, bypass states) and the module definitions; then the editor's audio interface client, ui-params and
// bridges, lists, group selectors and ranges, its fonts and image sets, its palette, settings and style, and
// the views' scripting objects (view commands and states, state switches), the windows' shared data,
// renderers and timers, the text view, the controls (the caption, the read-outs), the meters (rulers, their
// label areas, grid lines) and the panels (audio value lists, control arrays, group controllers, the
// sample-rate monitor, the delay-time calculator, the presets, the plug-in control, the undo history).
void zek::registerProductCreators() noexcept
{
    zek::logAndFreeError(zek::registerAudioParamsCreators());
    zek::logAndFreeError(zek::creators::registerTable(zek::creators::kFilterCreatorTable));
    zek::logAndFreeError(zek::creators::registerTable(zek::creators::kAudioCreatorTable));
    zek::logAndFreeError(zek::creators::registerTable(zek::kAudioEngineCreatorTable));
    zek::logAndFreeError(zek::creators::registerTable(zek::kAudioModuleCreatorTable));
    zek::logAndFreeError(zek::registerExchangeCreators());
    zek::logAndFreeError(zek::registerUIExchangeCreators());
    zek::logAndFreeError(zek::registerUIParamsCreators());
    zek::logAndFreeError(zek::registerUIListsCreators());
    zek::logAndFreeError(zek::registerUIResourcesCreators());
    zek::logAndFreeError(zek::registerUIStylesCreators());
    zek::logAndFreeError(zek::registerUIViewsCreators());
    zek::logAndFreeError(zek::registerUIWindowsCreators());
    zek::logAndFreeError(zek::registerUITextCreators());
    zek::logAndFreeError(zek::registerUIControlsCreators());
    zek::logAndFreeError(zek::registerUIMetersCreators());
    zek::logAndFreeError(zek::registerUIPanelsCreators());
}
