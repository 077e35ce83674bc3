/*
 * Stores a category as a property and ties a vertex cache to the attribute as a source of its root
 * property. The cache has no member of its own: SetCache changes connections, GetCache looks up
 * the first connected cache, and Copy goes through both.
 */
#include "scene/node/cached_effect.h"

#include "cache/cache.h"
#include "object/object_filter.h"
#include "scene/property_table_builder.h"

FBX_OBJECT_IMPLEMENT(FbxCachedEffect);

namespace {

const FbxPropertyRow kRows[] = {
    {"Category", -1, FbxDataTypeIndex::Enum, FbxPropertyDefaultKind::Enum, {FbxCachedEffect::eGeneric},
     nullptr, FbxPropertyFlags::FlagClassDefined, nullptr},
};

} // namespace

void FbxCachedEffect::ConstructProperties(bool forTemplate)
{
    FbxNodeAttribute::ConstructProperties(forTemplate);
    FbxPropertyRef refs[1];
    FbxBuildProperties(this, kRows, 1, forTemplate, refs);
    category = FbxPropertyT<int32_t>(refs[0]);
}

const char* FbxCachedEffect::GetFbxSubTypeName() const
{
    return TestFlags(FbxObjectFlagSavable) ? "CachedEffect" : "Null";
}

FbxTextList* FbxCachedEffect::GetTypeFlags() const
{
    const char* flags[] = {TestFlags(FbxObjectFlagSavable) ? "Cached_Effect" : "Null"};
    return FbxNewTypeFlags(flags, 1);
}

bool FbxCachedEffect::SetCache(FbxCache* cache, int32_t value)
{
    bool written = category.Set(value);
    // Without a cache only the category changes, and existing cache links stay.
    if (!cache)
        return written;
    FbxObjectFilter caches = FbxObjectFilter::ByClass(FbxCache::ClassId);
    // Old caches are unlinked first, because GetCache reads only source 0 and could otherwise go
    // on answering an old one.
    if (RootProperty().SourceObjectCount(caches) > 0)
        RootProperty().UnlinkAllSourcesMatching(caches);
    return RootProperty().LinkSource(cache);
}

FbxCache* FbxCachedEffect::GetCache() const
{
    FbxObject* source = RootProperty().SourceObjectAt(FbxObjectFilter::ByClass(FbxCache::ClassId), 0);
    return source && source->Is<FbxCache>() ? static_cast<FbxCache*>(source) : nullptr;
}

FbxObject& FbxCachedEffect::Copy(const FbxObject& source)
{
    if (!IsSameClassAs(&source))
        return *this;
    FbxNodeAttribute::Copy(source);
    const auto& other = static_cast<const FbxCachedEffect&>(source);
    // The copy links the very cache object that the source uses; the cache itself is not cloned.
    SetCache(other.GetCache(), other.GetCategory());
    return *this;
}
