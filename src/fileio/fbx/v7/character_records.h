#pragma once
// The character body's link records, shared by the reader and the writer (of FBX 7 and FBX 6
// alike: the body records are the same): the records that hold one link each, the records that
// hold a group of the character's link-name table, and the fields of one link.

#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v7/record_names.h"
#include "scene/deformation/character.h"

#include <cstdint>

class FbxDocument;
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

// The single-link and group records of a character body: readLink(linkId) runs inside each
// single-link record's block, readGroup(group) inside each group record's block.
template <class ReadLink, class ReadGroup>
void ReadCharacterLinkRecords(FbxFieldStream& s, ReadLink&& readLink, ReadGroup&& readGroup)
{
    for (const CharacterSingleLink& single : kCharacterSingleLinks) {
        if (!s.FindField(single.record))
            continue;
        if (s.EnterBlock()) {
            readLink(single.linkId);
            s.LeaveBlock();
        }
        s.EndField();
    }
    for (const CharacterGroupRecord& group : kCharacterGroups) {
        if (!s.FindField(group.record))
            continue;
        if (s.EnterBlock()) {
            readGroup(group.group);
            s.LeaveBlock();
        }
        s.EndField();
    }
}

// A link name without its first scope (everything up to and including the first "::").
const char* LinkNameAfterFirstScope(const char* name);

// The "LINK" records of a group block of the FBX 5 and FBX 6 files, by name when the first one
// names its slot, else by position in the group; readLink(linkId) runs inside each link's block.
// A named link may sit in this group or an earlier one: links move between groups across versions.
template <class ReadLink>
void ReadGroupLinkRecords(FbxFieldStream& s, int32_t group, ReadLink&& readLink)
{
    bool named = false;
    if (s.FindField(kCharLink)) {
        named = s.RemainingValueCount() > 0 && *LinkNameAfterFirstScope(s.ReadStringValue()) != '\0';
        s.EndField();
        s.RewindBlock();
    }
    if (named) {
        while (s.FindField(kCharLink)) {
            const FbxText name(s.RemainingValueCount() > 0 ? LinkNameAfterFirstScope(s.ReadStringValue()) : "");
            int32_t foundGroup = group;
            int32_t index = -1;
            if (FbxCharacter::FindGroupLink(name.CStr(), true, &foundGroup, &index) && s.EnterBlock()) {
                readLink(FbxCharacter::GetGroupLinkId(foundGroup, index));
                s.LeaveBlock();
            }
            s.EndField();
        }
        return;
    }
    const int32_t count = FbxCharacter::GetGroupLinkCount(group);
    for (int32_t i = 0; s.FindField(kCharLink); ++i) {
        if (i < count && s.EnterBlock()) {
            readLink(FbxCharacter::GetGroupLinkId(group, i));
            s.LeaveBlock();
        }
        s.EndField();
    }
}

} // namespace fbx7
