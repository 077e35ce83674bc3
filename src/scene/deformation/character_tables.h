#pragma once
// Constant tables of characters: the named link ids sorted into groups, the effector names of a
// control set, the character's property rows and the parameter table of the oldest file layout.
// Nothing changes them at run time.

#include "scene/property_table_builder.h"

#include <cstdint>

// One link: its id (0..240), its name and the character version that introduced it.
struct FbxCharacterLinkEntry {
    int32_t id;
    const char* name;
    int32_t version;
};

// Entries in table order (not sorted by id). label: the section under which files keep the
// group's links; null for the group whose links are kept one by one.
struct FbxCharacterLinkGroup {
    const char* label;
    const FbxCharacterLinkEntry* entries;
    int32_t count;
};

constexpr int32_t kFbxCharacterLinkGroupCount = 13;
constexpr int32_t kFbxCharacterLinkCount = 241; // ids 0..240
constexpr int32_t kFbxCharacterLastLinkId = 240;
// The one id in no group.
constexpr int32_t kFbxCharacterReferenceLinkId = 67;
constexpr int32_t kFbxCharacterReferenceLinkVersion = 4000;
inline constexpr char kFbxCharacterReferenceLinkName[] = "Reference";
extern const FbxCharacterLinkGroup FbxCharacterLinkGroups[kFbxCharacterLinkGroupCount];

constexpr int32_t kFbxControlSetEffectorCount = 44;
extern const char* const FbxControlSetEffectorNames[kFbxControlSetEffectorCount];

// The character's own properties in creation order (mode properties follow their value).
constexpr int32_t kFbxCharacterPropertyCount = 320;
extern const FbxPropertyRow FbxCharacterPropertyRows[kFbxCharacterPropertyCount];

// One parameter of the oldest layout: its name, the property holding its mode and the one
// holding its value (either may be null), and the component of a vector value.
struct FbxCharacterParameter {
    const char* name;
    const char* modeProperty;
    const char* valueProperty;
    int32_t component;
};
constexpr int32_t kFbxCharacterParameterCount = 243;
extern const FbxCharacterParameter FbxCharacterParameters[kFbxCharacterParameterCount];
