/*
 * Gives a scene reference its properties from one static table and keeps typed handles to them in
 * the object. The table states name, type, default and flags; the builder fills an array of
 * references from it, and the row numbers then map that array to the public fields. Those fields
 * are bound only once ConstructProperties has run.
 */
#include "scene/scene_reference.h"

#include "scene/property_table_builder.h"

FBX_OBJECT_IMPLEMENT(FbxSceneReference);

namespace {

using Kind = FbxPropertyDefaultKind;
using Type = FbxDataTypeIndex;
constexpr uint32_t kMember = FbxPropertyFlags::FlagClassDefined;

enum Row : int32_t {
    FilePathRow, NameSpaceRow, NodeNameRow, DepthRow, LoadedRow, LockedRow, OriginalProxyRow, ActiveProxyRow, ManagerNameRow, TagRow, RowCount
};

// Rows must stand in the order of Row, since refs is read back by those numbers: DepthRow is 3, so
// the fourth row has to be the integer one. A row too many fails to compile, but two swapped rows
// do not.
const FbxPropertyRow kRows[RowCount] = {
    {"ReferenceFilePath", -1, Type::KString, Kind::Text, {}, "", kMember, nullptr},
    {"ReferenceNameSpace", -1, Type::KString, Kind::Text, {}, "", kMember, nullptr},
    {"ReferenceNodeName", -1, Type::KString, Kind::Text, {}, "", kMember, nullptr},
    {"ReferenceDepth", -1, Type::Integer, Kind::Integer, {0}, nullptr, kMember, nullptr},
    {"IsLoaded", -1, Type::Bool, Kind::Bool, {0}, nullptr, kMember, nullptr},
    {"IsLocked", -1, Type::Bool, Kind::Bool, {0}, nullptr, kMember, nullptr},
    {"IsOriginalProxy", -1, Type::Bool, Kind::Bool, {0}, nullptr, kMember, nullptr},
    {"IsActiveProxy", -1, Type::Bool, Kind::Bool, {0}, nullptr, kMember, nullptr},
    {"ProxyManagerName", -1, Type::KString, Kind::Text, {}, "", kMember, nullptr},
    {"ProxyTag", -1, Type::KString, Kind::Text, {}, "", kMember, nullptr},
};

} // namespace

void FbxSceneReference::ConstructProperties(bool forTemplate)
{
    FbxObject::ConstructProperties(forTemplate);
    FbxPropertyRef refs[RowCount];
    FbxBuildProperties(this, kRows, RowCount, forTemplate, refs);
    ReferenceFilePath = FbxPropertyT<FbxText>(refs[FilePathRow]);
    ReferenceNameSpace = FbxPropertyT<FbxText>(refs[NameSpaceRow]);
    ReferenceNodeName = FbxPropertyT<FbxText>(refs[NodeNameRow]);
    // The value type has to agree with the row's Type by hand, here int32_t for Type::Integer.
    ReferenceDepth = FbxPropertyT<int32_t>(refs[DepthRow]);
    IsLoaded = FbxPropertyT<bool>(refs[LoadedRow]);
    IsLocked = FbxPropertyT<bool>(refs[LockedRow]);
    IsOriginalProxy = FbxPropertyT<bool>(refs[OriginalProxyRow]);
    IsActiveProxy = FbxPropertyT<bool>(refs[ActiveProxyRow]);
    ProxyManagerName = FbxPropertyT<FbxText>(refs[ManagerNameRow]);
    ProxyTag = FbxPropertyT<FbxText>(refs[TagRow]);
}
