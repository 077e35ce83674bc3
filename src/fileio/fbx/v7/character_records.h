#pragma once
// The character body's link records, shared by the reader and the writer (of FBX 7 and FBX 6
// alike: the body records are the same): the records that hold one link each, the records that
// hold a group of the character's link-name table, and the fields of one link.

#include "fileio/fbx/v7/record_names.h"

#include <cstdint>

class FbxDocument;
class FbxFieldStream;
struct CharacterLinkRecord;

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

// Set links are written: a link whose node belongs to the document written, or a template link
// (a name without node).
bool CharacterLinkIsWritten(const CharacterLinkRecord* link, const FbxDocument* document);

// The fields of a link inside its record: name, offsets and rotation space.
void WriteCharacterLinkFields(FbxFieldStream& stream, const CharacterLinkRecord& link);

// The name and offsets of a link, read inside its record (the rotation space is read apart).
void ReadCharacterLinkOffsets(FbxFieldStream& stream, CharacterLinkRecord& link);

} // namespace fbx7
