#pragma once

#include "processor/Parameters.h"

/** The names of the saved documents, shared by every reader and writer: the parameter tree (also
    the preset file format and a slot's blob) and the session state a host stores.
*/
namespace kelvo::state::format
{
// The parameter tree: <KelvoParams><PARAM id="..." value="..."/>...</KelvoParams>
inline constexpr const char* paramsTag = kelvo::params::stateType;
inline constexpr const char* paramTag = "PARAM";
inline constexpr const char* idAttribute = "id";
inline constexpr const char* valueAttribute = "value";
// Root properties older versions wrote into the tree; dropped when read.
inline constexpr const char* isStateAProperty = "isStateA";
inline constexpr const char* presetNameProperty = "presetName";

// The session state: <KelvoState ...attributes><STATE_A/>...<BASELINE_B/></KelvoState>
inline constexpr const char* sessionTag = "KelvoState";
inline constexpr const char* isStateAAttribute = "isStateA";
inline constexpr const char* shortcutsAttribute = "uiShortcutsEnabled";
inline constexpr const char* bypassAttribute = "globalBypassOn";
inline constexpr const char* presetAAttribute = "presetAPath";
inline constexpr const char* presetBAttribute = "presetBPath";
inline constexpr const char* dirtyMaskAAttribute = "dirtyMaskA";
inline constexpr const char* dirtyMaskBAttribute = "dirtyMaskB";
inline constexpr const char* versionAttribute = "pluginVersion";
inline constexpr const char* stateATag = "STATE_A";
inline constexpr const char* stateBTag = "STATE_B";
inline constexpr const char* baselineATag = "BASELINE_A";
inline constexpr const char* baselineBTag = "BASELINE_B";
} // namespace kelvo::state::format
