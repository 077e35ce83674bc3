/*
 * Writes and reads the fields of one character link inside a record the caller has already opened.
 * One table of offset fields drives both directions, so writer and reader agree on field names and
 * component order. The test for whether a link is written stands apart from the writing, which
 * does not repeat it. Rotation space is only written here.
 */
#include "fileio/fbx/v7/character_records.h"

#include "fileio/fbx/stream/field_stream.h"
#include "scene/deformation/character.h"
#include "scene/node/node.h"
#include "scene/scene.h"

#include <cstring>

namespace fbx7 {

namespace {

struct OffsetFields {
    FbxVec4 CharacterLinkRecord::*vector;
    const char* fields[3];
    // Used only in reading, for a missing field: scaling falls back to 1 and the other offsets to
    // 0, which leave a transform unchanged.
    double defaultValue;
};

constexpr OffsetFields kOffsetFields[] = {
    {&CharacterLinkRecord::tOffset, {kCharTOffsetX, kCharTOffsetY, kCharTOffsetZ}, 0.0},
    {&CharacterLinkRecord::rOffset, {kCharROffsetX, kCharROffsetY, kCharROffsetZ}, 0.0},
    {&CharacterLinkRecord::sOffset, {kCharSOffsetX, kCharSOffsetY, kCharSOffsetZ}, 1.0},
    {&CharacterLinkRecord::parentROffset, {kCharParentROffsetX, kCharParentROffsetY, kCharParentROffsetZ}, 0.0},
};

void WriteRotationSpace(FbxFieldStream& s, const CharacterLinkRecord& link)
{
    s.BeginWriteField(kCharRotationSpace);
    s.BeginWriteBlock();
    s.WriteDoubleValuesField(kCharPre, link.preRotation.Data(), 3);
    s.WriteDoubleValuesField(kCharPost, link.postRotation.Data(), 3);
    s.WriteDoubleField(kCharAxisLen, link.axisLength);
    s.WriteIntField(kCharOrder, link.rotationOrder);
    // The limit values are written even where their enable flags are 0.
    const FbxLimitsRecord& limits = link.rotationLimits;
    s.WriteIntField(kCharXMinEnable, limits.GetMinXActive() ? 1 : 0);
    s.WriteIntField(kCharYMinEnable, limits.GetMinYActive() ? 1 : 0);
    s.WriteIntField(kCharZMinEnable, limits.GetMinZActive() ? 1 : 0);
    s.WriteIntField(kCharXMaxEnable, limits.GetMaxXActive() ? 1 : 0);
    s.WriteIntField(kCharYMaxEnable, limits.GetMaxYActive() ? 1 : 0);
    s.WriteIntField(kCharZMaxEnable, limits.GetMaxZActive() ? 1 : 0);
    s.WriteDoubleValuesField(kCharMin, limits.minimum, 3);
    s.WriteDoubleValuesField(kCharMax, limits.maximum, 3);
    s.EndWriteBlock();
    s.EndWriteField();
}

} // namespace

const char* LinkNameAfterFirstScope(const char* name)
{
    // Cuts at the first "::" only, so "A::B::C" gives "B::C". The result points into the argument
    // and lives no longer than it; null gives an empty string, so callers may dereference the
    // result.
    const char* scope = name ? std::strstr(name, "::") : nullptr;
    return scope ? scope + 2 : (name ? name : "");
}

bool CharacterLinkIsWritten(const CharacterLinkRecord* link, const FbxDocument* document)
{
    if (!link || !link->IsSet())
        return false;
    // A link whose node lies in another scene falls through to the name test and is still written
    // if it has a name.
    if (link->node && document && link->node->GetScene() == document)
        return true;
    return !link->name.IsEmpty();
}

void WriteCharacterLinkFields(FbxFieldStream& stream, const CharacterLinkRecord& link)
{
    if (!link.name.IsEmpty())
        stream.WriteTextField(kCharName, link.name);
    for (const OffsetFields& offset : kOffsetFields) {
        const FbxVec4& v = link.*offset.vector;
        for (int c = 0; c < 3; ++c)
            stream.WriteDoubleField(offset.fields[c], v[c]);
    }
    if (link.hasRotationSpace)
        WriteRotationSpace(stream, link);
}

void ReadCharacterLinkOffsets(FbxFieldStream& stream, CharacterLinkRecord& link)
{
    const FbxText name(stream.ReadStringField(kCharName, ""));
    // A missing or empty name keeps the one the link already has, whereas offsets are always
    // overwritten, by defaults if need be.
    if (!name.IsEmpty())
        link.name = name;
    for (const OffsetFields& offset : kOffsetFields) {
        FbxVec4& v = link.*offset.vector;
        for (int c = 0; c < 3; ++c)
            v[c] = stream.ReadDoubleField(offset.fields[c], offset.defaultValue);
    }
}

} // namespace fbx7
