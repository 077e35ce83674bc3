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
        if (flags & FbxPropertyFlags::FlagAnimated)
            out[n++] = '+';
    }
    if (flags & FbxPropertyFlags::FlagUserDefined)
        out[n++] = 'U';
    if (flags & FbxPropertyFlags::FlagHidden)
        out[n++] = 'H';
    if (nodeAttribute)
        out[n++] = 'N';
    out[n] = '\0';
}

} // namespace

using fbxrecords::EqualsIgnoringCase;
using fbxrecords::HasLimits;
using fbxrecords::ValueAsDouble;
using fbxrecords::WriteLimit;

bool Fbx6FileWriter::WriteObjectPropertiesReported(FbxObject* object)
{
    ReportProgress(object);
    return WriteObjectProperties(object);
}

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
            if (templates_ && !p.IsValueOverridden())
                continue;
            WriteProperty(p, nodeAttribute);
        }
    };
    walk(object, false);
    if (attribute)
        walk(attribute, true);
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return true;
}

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
    if (templates_)
        stream_->WriteStringValue(EqualsIgnoringCase(type.GetName(), typeName) ? "" : type.GetName());
    char flagText[6];
    FlagText(flags, nodeAttribute, flagText);
    stream_->WriteStringValue(flagText);

    switch (code) {
    case FbxValueType::Byte: stream_->WriteByteValue(p.GetByte()); break;
    case FbxValueType::UByte: stream_->WriteUByteValue(p.GetUByte()); break;
    case FbxValueType::Short: stream_->WriteShortValue(p.GetShort()); break;
    case FbxValueType::UShort: stream_->WriteUShortValue(p.GetUShort()); break;
    case FbxValueType::UInteger: stream_->WriteUIntValue(p.GetUInteger()); break;
    case FbxValueType::LongLong: stream_->WriteInt64Value(p.GetLongLong()); break;
    case FbxValueType::ULongLong: stream_->WriteUInt64Value(p.GetULongLong()); break;
    case FbxValueType::HalfFloat: stream_->WriteFloatValue(p.GetHalfFloat().ToFloat()); break;
    case FbxValueType::Bool: stream_->WriteIntValue(p.GetBool() ? 1 : 0); break;
    case FbxValueType::Integer: stream_->WriteIntValue(p.GetInteger()); break;
    case FbxValueType::Float: stream_->WriteFloatValue(p.GetFloat()); break;
    case FbxValueType::Number: stream_->WriteDoubleValue(p.GetDouble()); break;
    case FbxValueType::Vector2: stream_->WriteDoubleValues(p.GetVector2().data, 2); break;
    case FbxValueType::Vector: stream_->WriteDoubleValues(p.GetVector3().data, 3); break;
    case FbxValueType::Vector4: stream_->WriteDoubleValues(p.GetVector4().data, 4); break;
    case FbxValueType::Matrix: {
        const FbxDouble4x4 m = p.GetMatrix();
        for (const FbxDouble4& row : m.rows)
            stream_->WriteDoubleValues(row.data, 4);
        break;
    }
    case FbxValueType::Enum:
    case FbxValueType::StringList: stream_->WriteIntValue(p.GetInteger()); break;
    case FbxValueType::KString: stream_->WriteTextValue(p.GetString()); break;
    case FbxValueType::Time: stream_->WriteTimeValue(p.GetTime()); break;
    case FbxValueType::Blob: {
        const FbxBlob blob = p.GetBlob();
        const int32_t size = blob.GetSize() > 0 ? blob.GetSize() : 0;
        stream_->WriteIntValue(size);
        stream_->BeginWriteBlock();
        if (size > 0) {
            stream_->BeginWriteField(fbx6::kBinaryData);
            const int64_t piece = std::max<int64_t>(1, stream_->MaxRawValueSize());
            const auto* bytes = static_cast<const uint8_t*>(blob.GetData());
            for (int64_t at = 0; at < size; at += piece) {
                if (!stream_->WriteBytesValue(bytes + at, std::min<int64_t>(piece, size - at)))
                    break;
            }
            stream_->EndWriteField();
        }
        stream_->EndWriteBlock();
        break;
    }
    case FbxValueType::Distance: {
        const FbxDistance distance = p.GetDistance();
        stream_->WriteFloatValue(distance.GetValue());
        stream_->WriteStringValue(distance.GetUnitName());
        break;
    }
    case FbxValueType::DateTime: stream_->WriteTextValue(p.GetDateTime().ToString()); break;
    default: break; // compound, reference and unknown types carry no value
    }

    if (animatable && userDefined && HasLimits(code)) {
        // A property without limits is written with its value as both; the property itself is
        // left as it is (a write never changes the scene).
        const bool noMin = !p.HasMinLimit() || p.GetMinLimit() == -std::numeric_limits<double>::infinity();
        const bool noMax = !p.HasMaxLimit() || p.GetMaxLimit() == std::numeric_limits<double>::infinity();
        double minimum = p.GetMinLimit();
        double maximum = p.GetMaxLimit();
        if (noMin && noMax)
            minimum = maximum = ValueAsDouble(p, code);
        WriteLimit(*stream_, code, minimum);
        WriteLimit(*stream_, code, maximum);
    }
    if ((code == FbxValueType::Enum || code == FbxValueType::StringList) && userDefined) {
        FbxText names;
        for (int32_t i = 0, n = p.GetEnumCount(); i < n; ++i) {
            if (i > 0)
                names.AppendChar('~');
            names.AppendCString(p.GetEnumValue(i));
        }
        stream_->WriteTextValue(names);
    }
    stream_->EndWriteField();
}
