// Fbx7FileWriter: property templates ("PropertyTemplate") and property blocks ("Properties70"
// of "P" records).

#include "fileio/fbx/property_values.h"
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v7/record_names.h"
#include "fileio/fbx/v7/writer.h"
#include "object/blob.h"
#include "object/date_time.h"
#include "object/distance.h"
#include "object/half_float.h"
#include "object/object.h"
#include "object/property_table.h"
#include "scene/deformation/character.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Takes a value from 0 to 15 and returns its lower-case hex digit, so 11 gives 'b'. FlagText
// passes 1 to 14, because it handles 0 and 15 itself.
char NibbleDigit(uint32_t value)
{
    return value < 10 ? static_cast<char>('0' + value) : static_cast<char>('a' + value - 10);
}

// The flag letters of a "P" record.
void FlagText(uint32_t flags, char out[9])
{
    // The longest text is A, +, U, H, L with a digit and M with a digit: eight characters, which
    // with the terminator exactly fill out[9]. A further letter needs a larger buffer here and in
    // WritePropertyRecord.
    int n = 0;
    if (flags & FbxPropertyFlags::FlagAnimatable) {
        out[n++] = 'A';
        if (flags & FbxPropertyFlags::FlagAnimated)
            out[n++] = '+';
    }
    if (flags & FbxPropertyFlags::FlagUserDefined)
        out[n++] = 'U';
    if (flags & FbxPropertyFlags::FlagHidden)
        out[n++] = 'H';
    // The member bits are shifted down to a number from 0 to 15. Bits 0 and 2 together give 5 and
    // the text "L5"; 15, with all four set, is a bare "L", and 0 writes nothing. The mute bits
    // work the same way, starting at bit 11.
    const uint32_t lock = (flags & FbxPropertyFlags::FlagLockedMembers) >> 7;
    if (lock) {
        out[n++] = 'L';
        if (lock != 15)
            out[n++] = NibbleDigit(lock);
    }
    const uint32_t mute = (flags & FbxPropertyFlags::FlagMutedMembers) >> 11;
    if (mute) {
        out[n++] = 'M';
        if (mute != 15)
            out[n++] = NibbleDigit(mute);
    }
    out[n] = '\0';
}

} // namespace

using fbxrecords::EqualsIgnoringCase;
using fbxrecords::WritePropertyTail;
using fbxrecords::WritePropertyValue;

void Fbx7FileWriter::WritePropertyTemplate(const FbxClassId& classId)
{
    const FbxPropertyRefCore* core = classId.GetPropertyTemplate();
    if (!core || !core->IsValid())
        return;
    FbxPropertyRef root(*core);
    FbxPropertyRef first = root.FirstDescendant();
    // The first descendant decides for the whole template: if it is not saved, no template is
    // written. OmitsAsTemplateValue repeats this test and must stay in step, or values would be
    // left out against a template the file lacks.
    if (!first.IsValid() || first.GetFlag(FbxPropertyFlags::FlagNotSaved))
        return;
    stream_->BeginWriteField(fbx7::kPropertyTemplate);
    stream_->WriteStringValue(classId.GetName());
    stream_->BeginWriteBlock();
    stream_->BeginWriteField(fbx7::kProperties70);
    stream_->BeginWriteBlock();
    for (FbxPropertyRef p = first; p.IsValid(); p = root.NextDescendant(p))
        WritePropertyRecord(p);
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    stream_->EndWriteBlock();
    stream_->EndWriteField();
}

const Fbx7ObjectTypeEntry* Fbx7FileWriter::WrittenTemplateType(const FbxObject* object) const
{
    if (!object)
        return nullptr;
    // A type that has not been counted has no entry, and a null result makes OmitsAsTemplateValue
    // keep the property. The writeTemplate mark comes from ClassifyObjectTypes.
    const Fbx7ObjectTypeEntry* entry = types_.Find(object->RuntimeClassId().GetFbxTypeName(true));
    return entry && entry->writeTemplate ? entry : nullptr;
}

bool Fbx7FileWriter::OmitsAsTemplateValue(const FbxObject* object, const FbxPropertyRef& p,
                                          const Fbx7ObjectTypeEntry* entry) const
{
    constexpr uint32_t kLockAndMute = FbxPropertyFlags::FlagLockedMembers | FbxPropertyFlags::FlagMutedMembers;
    // A locked or muted property is kept even at its default value, since leaving out its record
    // would lose the L or M letters.
    if (!object || !entry || !p.IsDefaultValue() || (p.GetFlags() & kLockAndMute) != 0)
        return false;
    if (entry->classId == object->RuntimeClassId())
        return true;
    // One template per type: objects of the type's other classes find only what it holds.
    const FbxPropertyRefCore* core = entry->classId.GetPropertyTemplate();
    if (!core || !core->IsValid())
        return false;
    const FbxPropertyRef root(*core);
    const FbxPropertyRef first = root.FirstDescendant();
    if (!first.IsValid() || first.GetFlag(FbxPropertyFlags::FlagNotSaved))
        return false; // no template was written
    // The match is by full hierarchical name. The template's property must itself have been saved
    // and must agree in type and value; otherwise a reader filling the gap from the template would
    // get something else.
    const FbxPropertyRef held = root.FindHierarchical(p.GetHierarchicalName().CStr());
    return held.IsValid() && !held.GetFlag(FbxPropertyFlags::FlagNotSaved) &&
           held.GetValueType() == p.GetValueType() && (held.GetFlags() & kLockAndMute) == 0 && p.IsValueEqual(held);
}

bool Fbx7FileWriter::WriteObjectPropertiesReported(FbxObject* object)
{
    ReportProgress(object);
    return WriteObjectProperties(object);
}

bool Fbx7FileWriter::WriteObjectProperties(FbxObject* object)
{
    if (!object)
        return true;
    FbxObject* instanced = object->GetInstanceSource();
    const Fbx7ObjectTypeEntry* templateType = WrittenTemplateType(object);
    // The block is begun at the first property that passes the tests below, so an object whose
    // properties all match its source or template gets no "Properties70" at all.
    bool begun = false;
    for (FbxPropertyRef p = object->FirstProperty(); p.IsValid(); p = object->NextProperty(p)) {
        // An inverted roll differs from the template and the instance source whatever it holds.
        const bool invertRoll = WritesInvertedRoll(p);
        if (instanced && !invertRoll) {
            // An instance stores just its differences: a value equal to the one of the same name
            // in its source is left out.
            FbxPropertyRef other = instanced->FindPropertyHierarchical(p.GetHierarchicalName().CStr());
            if (other.IsValid() && p.IsValueEqual(other))
                continue;
        }
        if (!invertRoll && OmitsAsTemplateValue(object, p, templateType))
            continue;
        if (!begun) {
            stream_->BeginWriteField(fbx7::kProperties70);
            stream_->BeginWriteBlock();
            begun = true;
        }
        WritePropertyRecord(p, invertRoll);
    }
    if (begun) {
        stream_->EndWriteBlock();
        stream_->EndWriteField();
    }
    return true;
}

void Fbx7FileWriter::WritePropertyRecord(const FbxPropertyRef& p, bool invertRoll)
{
    if (!p.IsValid() || p.GetFlag(FbxPropertyFlags::FlagNotSaved))
        return;
    const FbxPropertyType type = p.GetDataType();
    const FbxValueType code = type.GetTypeCode();
    const uint32_t flags = p.GetFlags();
    const bool animatable = (flags & FbxPropertyFlags::FlagAnimatable) != 0;
    const bool userDefined = (flags & FbxPropertyFlags::FlagUserDefined) != 0;

    stream_->BeginWriteField(fbx7::kP);
    stream_->WriteTextValue(p.GetHierarchicalName());
    // The order of the strings is fixed: name, type name, second type name, flags, then the value.
    // An animatable property gives its type's own name first, others the name from the static
    // lookup.
    const char* typeName = animatable ? type.GetName() : FbxPropertyType::GetTypeName(type);
    stream_->WriteStringValue(typeName);
    // The second name is left empty when it would repeat the first, ignoring case; the empty
    // string still holds its position in the record.
    stream_->WriteStringValue(EqualsIgnoringCase(type.GetName(), typeName) ? "" : type.GetName());
    char flagText[9];
    FlagText(flags, flagText);
    stream_->WriteStringValue(flagText);

    WritePropertyValue(*stream_, p, code, fbx7::kBinaryData, invertRoll);
    WritePropertyTail(*stream_, p, code, animatable, userDefined);
    stream_->EndWriteField();
}
