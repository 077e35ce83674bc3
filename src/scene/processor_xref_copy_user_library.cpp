/*
 * Decides which URL properties the copy processor takes when assets go into a user library;
 * resolving, naming, copying and rewriting stay with the base class. The base calls
 * IsCopyableProperty for each property it walks, and the three switches are tested there in a
 * fixed order: all assets, then absolute URLs, then relative ones. For relative URLs the answer
 * depends on which document can resolve the file.
 */
#include "scene/processor_xref_copy_user_library.h"

#include "foundation/path_tools.h"
#include "scene/library.h"
#include "scene/property_table_builder.h"
#include "scene/xref_manager.h"

FBX_OBJECT_IMPLEMENT(FbxProcessorXRefCopyUserLibrary);

namespace {

using Kind = FbxPropertyDefaultKind;
using Type = FbxDataTypeIndex;
constexpr uint32_t kMember = FbxPropertyFlags::FlagClassDefined;

enum Row : int32_t { AllRow, ExternalRow, AbsoluteRow, RowCount };

const FbxPropertyRow kRows[RowCount] = {
    {"CopyAllAssets", -1, Type::Bool, Kind::Bool, {0}, nullptr, kMember, nullptr},
    {"CopyExternalAssets", -1, Type::Bool, Kind::Bool, {1}, nullptr, kMember, nullptr},
    {"CopyAbsoluteUrlAssets", -1, Type::Bool, Kind::Bool, {0}, nullptr, kMember, nullptr},
};

bool IsSystemLibrary(const FbxDocument* document)
{
    // The type test must come before the cast; a null document counts as not being a system
    // library.
    return document && document->Is<FbxLibrary>() && static_cast<const FbxLibrary*>(document)->IsSystemLibrary();
}

// Resolution against the document alone: a fresh resolver without projects.
bool ResolvesIn(const FbxText& url, const FbxDocument* document)
{
    FbxXRefManager fresh;
    FbxText resolved;
    return fresh.ResolveUrl(url.CStr(), document, resolved);
}

} // namespace

void FbxProcessorXRefCopyUserLibrary::ConstructProperties(bool forTemplate)
{
    // The base properties are built first, from their own table; the indexes of this Row start
    // again at 0.
    FbxProcessorXRefCopy::ConstructProperties(forTemplate);
    FbxPropertyRef refs[RowCount];
    FbxBuildProperties(this, kRows, RowCount, forTemplate, refs);
    CopyAllAssets = FbxPropertyT<bool>(refs[AllRow]);
    CopyExternalAssets = FbxPropertyT<bool>(refs[ExternalRow]);
    CopyAbsoluteUrlAssets = FbxPropertyT<bool>(refs[AbsoluteRow]);
}

bool FbxProcessorXRefCopyUserLibrary::IsCopyableProperty(FbxObject* object, const FbxPropertyRef& property)
{
    if (!object || !FbxProcessorXRefCopy::IsCopyableProperty(object, property))
        return false;
    if (CopyAllAssets.Get())
        return true;
    const FbxText url = property.GetString();
    if (url.IsEmpty())
        return false;
    if (!FbxPathTools::IsRelative(url.CStr()))
        return CopyAbsoluteUrlAssets.Get();
    // With external assets off, a relative file is copied only if the object's own document
    // resolves it.
    if (!CopyExternalAssets.Get())
        return ResolvesIn(url, object->GetDocument());
    if (IsSystemLibrary(object->GetDocument()))
        return false;
    // Walk the instance sources: a file a system library already provides is not copied.
    const FbxText name = property.GetName();
    const FbxPropertyType type = property.GetDataType();
    int guard = 0;
    // Sources outside system libraries are passed over and the walk goes on, so a system library
    // further up the chain can still rule the copy out. The guard ends the walk after 4096 steps,
    // even if the chain loops.
    for (FbxObject* source = object->GetInstanceSource(); source && guard < 4096;
         source = source->GetInstanceSource(), ++guard) {
        // A source without a property of this name and type ends the search, and the file is
        // copied.
        if (!source->FindPropertyOfType(name.CStr(), type).IsValid())
            return true;
        const FbxDocument* document = source->GetDocument();
        if (IsSystemLibrary(document) && ResolvesIn(url, document))
            return false;
    }
    return true;
}
