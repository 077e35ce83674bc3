// Fbx6FileWriter: property blocks ("Properties60", or "Properties70" in template mode) and the
// "Property" records in them.

#include "fileio/fbx/property_values.h"
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v6/record_names.h"
#include "fileio/fbx/v6/writer.h"
#include "object/blob.h"
#include "object/date_time.h"
#include "object/distance.h"
#include "object/half_float.h"
#include "object/object.h"
#include "object/property_table.h"
#include "object/property_type.h"
#include "scene/node/node.h"
#include "scene/node/node_attribute.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The flag letters of a "Property" record: at most "A+UHN".
void FlagText(uint32_t flags, bool nodeAttribute, char out[6])
{
    int n = 0;
    if (flags & FbxPropertyFlags::FlagAnimatable) {
        out[n++] = 'A';
        // The plus depends on the 'A' before it, so a property flagged as animated but not
        // animatable gets neither sign.
        if (flags & FbxPropertyFlags::FlagAnimated)
            out[n++] = '+';
    }
    if (flags & FbxPropertyFlags::FlagUserDefined)
        out[n++] = 'U';
    if (flags & FbxPropertyFlags::FlagHidden)
        out[n++] = 'H';
    if (nodeAttribute)
        out[n++] = 'N';
    // Five letters and this terminator fill all six bytes of out. Another flag letter would need a
    // larger buffer here and in WriteProperty.
    out[n] = '\0';
}

} // namespace

using fbxrecords::EqualsIgnoringCase;
using fbxrecords::WritePropertyTail;
using fbxrecords::WritePropertyValue;

bool Fbx6FileWriter::WriteObjectPropertiesReported(FbxObject* object)
{
    ReportProgress(object);
    return WriteObjectProperties(object);
}

// A null object writes nothing and still counts as success, so a true result does not prove that a
// block was written.
bool Fbx6FileWriter::WriteObjectProperties(FbxObject* object)
{
    if (!object)
        return true;
    // A node's block goes on with the properties of the attribute it holds inside its record.
    FbxNodeAttribute* attribute = nullptr;
    if (object->Is<FbxNode>()) {
        FbxNodeAttribute* first = static_cast<FbxNode*>(object)->GetNodeAttribute();
        if (first && first != static_cast<FbxObject*>(object) && !IsOtherGeometry(first))
            attribute = first;
    }
    // For an instance, the block holds only what differs from its source: a property is skipped
    // when the source has one with the same hierarchical name and an equal value.
    FbxObject* instanced = object->GetInstanceSource();
    stream_->BeginWriteField(templates_ ? fbx6::kProperties70 : fbx6::kProperties60);
    stream_->BeginWriteBlock();
    auto walk = [&](FbxObject* owner, bool nodeAttribute) {
        for (FbxPropertyRef p = owner->FirstProperty(); p.IsValid(); p = owner->NextProperty(p)) {
            if (instanced) {
                FbxPropertyRef other = instanced->FindPropertyHierarchical(p.GetHierarchicalName().CStr());
                if (other.IsValid() && p.IsValueEqual(other))
                    continue;
            }
            // In template mode a value that is not overridden can be left out, because
            // WritePropertyTemplate writes the properties of the class template in the
            // definitions.
            if (templates_ && !p.IsValueOverridden())
                continue;
            WriteProperty(p, nodeAttribute);
        }
    };
    // Both walks write into the one open block, the object's own properties first. The attribute's
    // records follow and are told apart only by the 'N' in their flags.
    walk(object, false);
    if (attribute)
        walk(attribute, true);
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return true;
}

// The values of a record are positional: name, type name, in template mode a second type name,
// flags, value, tail. Properties flagged as not saved are dropped here, so callers need not test
// for that.
void Fbx6FileWriter::WriteProperty(const FbxPropertyRef& p, bool nodeAttribute)
{
    if (!p.IsValid() || p.GetFlag(FbxPropertyFlags::FlagNotSaved))
        return;
    const FbxPropertyType type = p.GetDataType();
    const FbxValueType code = type.GetTypeCode();
    const uint32_t flags = p.GetFlags();
    const bool animatable = (flags & FbxPropertyFlags::FlagAnimatable) != 0;
    const bool userDefined = (flags & FbxPropertyFlags::FlagUserDefined) != 0;

    stream_->BeginWriteField(fbx6::kProperty);
    stream_->WriteTextValue(p.GetHierarchicalName());
    const char* typeName = animatable ? type.GetName() : FbxPropertyType::GetTypeName(type);
    if (!typeName || !*typeName)
        typeName = "unknown";
    stream_->WriteStringValue(typeName);
    // The second type name is filled in only when it adds something: if it matches the first apart
    // from case, an empty string keeps its place so that the flags stay in the same position.
    if (templates_)
        stream_->WriteStringValue(EqualsIgnoringCase(type.GetName(), typeName) ? "" : type.GetName());
    char flagText[6];
    FlagText(flags, nodeAttribute, flagText);
    stream_->WriteStringValue(flagText);

    WritePropertyValue(*stream_, p, code, fbx6::kBinaryData, false);
    WritePropertyTail(*stream_, p, code, animatable, userDefined);
    stream_->EndWriteField();
}
