/*
 * Builds the deformer's properties from a static row table and keeps its cache as a source
 * connection of the root property, with no pointer member. SetCache, GetCache and Copy all go
 * through that connection, filtered by class, so sources of other classes are left alone.
 */
#include "scene/deformation/vertex_cache_deformer.h"

#include "cache/cache.h"
#include "object/object_filter.h"
#include "scene/node/node_attribute.h"
#include "scene/property_table_builder.h"

FBX_OBJECT_IMPLEMENT(FbxVertexCacheDeformer);

namespace {

using Kind = FbxPropertyDefaultKind;
using Type = FbxDataTypeIndex;
constexpr uint32_t kMember = FbxPropertyFlags::FlagClassDefined;

// Each value is both a position in kRows and a slot in refs, so the enum and the table must keep
// the same order: ActiveRow is 1 and picks the second row.
enum Row : int32_t { ChannelNameRow, ActiveRow, CacheSetRow, ChannelTypeRow, RowCount };

const FbxPropertyRow kRows[RowCount] = {
    {"ChannelName", -1, Type::KString, Kind::Text, {}, "", kMember, nullptr},
    {"Active", -1, Type::Bool, Kind::Bool, {1}, nullptr, kMember, nullptr},
    {"CacheSet", -1, Type::KString, Kind::Text, {}, "FbxCacheExport", kMember, nullptr},
    {"ChannelType", -1, Type::Enum, Kind::Enum, {0}, nullptr, kMember, "Positions|Normals|UVs|UserDefined"},
};

} // namespace

void FbxVertexCacheDeformer::ConstructProperties(bool forTemplate)
{
    ParentClass::ConstructProperties(forTemplate);
    FbxPropertyRef refs[RowCount];
    FbxBuildProperties(this, kRows, RowCount, forTemplate, refs);
    Active = FbxPropertyT<bool>(refs[ActiveRow]);
    ChannelName = FbxPropertyT<FbxText>(refs[ChannelNameRow]);
    CacheSet = FbxPropertyT<FbxText>(refs[CacheSetRow]);
    ChannelType = FbxPropertyT<int32_t>(refs[ChannelTypeRow]);
}

FbxTextList* FbxVertexCacheDeformer::GetTypeFlags() const
{
    static const char* const kFlags[] = {"Deformer"};
    return FbxNewTypeFlags(kFlags, 1);
}

void FbxVertexCacheDeformer::SetCache(FbxCache* cache)
{
    if (!cache)
        return;
    const FbxObjectFilter caches = FbxObjectFilter::ByClass(FbxCache::ClassId);
    // Old caches are unlinked before the new one is linked, because GetCache reads only the first
    // match and a leftover cache could hide the new one.
    if (RootProperty().SourceObjectCount(caches) > 0)
        RootProperty().UnlinkAllSourcesMatching(caches);
    (void)RootProperty().LinkSource(cache);
}

FbxCache* FbxVertexCacheDeformer::GetCache() const
{
    FbxObject* source = RootProperty().SourceObjectAt(FbxObjectFilter::ByClass(FbxCache::ClassId), 0);
    return source && source->Is<FbxCache>() ? static_cast<FbxCache*>(source) : nullptr;
}

FbxObject& FbxVertexCacheDeformer::Copy(const FbxObject& source)
{
    // Copying from itself or from another class changes nothing; the class test is also what makes
    // the static_cast below valid.
    if (&source == this || !IsSameClassAs(&source))
        return *this;
    ParentClass::Copy(source);
    // The cache is shared; a source without one leaves this deformer's own.
    SetCache(static_cast<const FbxVertexCacheDeformer&>(source).GetCache());
    return *this;
}
