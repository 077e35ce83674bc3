#pragma once
// The character body's link records, shared by the reader and the writer: the records that hold
// one link each, and the records that hold a group of the character's link-name table.

#include "fileio/fbx/v7/record_names.h"

#include <cstdint>

namespace fbx7 {

struct CharacterSingleLink {
    const char* record;
    int32_t linkId;
};
inline constexpr CharacterSingleLink kCharacterSingleLinks[] = {
    {kCharReference, 67},     {kCharLeftFloor, 68},      {kCharRightFloor, 69},
    {kCharLeftHandFloor, 96}, {kCharRightHandFloor, 97},
};

struct CharacterGroupRecord {
    const char* record;
    int32_t group;
};
// Groups 8 and 12 have no record.
inline constexpr CharacterGroupRecord kCharacterGroups[] = {
    {kCharBase, 0},      {kCharAuxiliary, 1}, {kCharSpine, 2},     {kCharNeck, 9},
    {kCharRoll, 3},      {kCharSpecial, 4},   {kCharLeftHand, 5},  {kCharRightHand, 6},
    {kCharLeftFoot, 10}, {kCharRightFoot, 11}, {kCharProps, 7},
};

} // namespace fbx7
