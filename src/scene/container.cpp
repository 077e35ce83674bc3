/*
 * Sets up a container's four text properties and its companion template object, and remembers how
 * a read supplied the template. Both memories, the reference-only path and the kept bytes, are
 * tied to a path value, so they stop applying once TemplatePath changes, with no explicit reset.
 */
#include "scene/container.h"

#include "scene/container_template.h"
#include "scene/property_table_builder.h"

FBX_OBJECT_IMPLEMENT(FbxContainer);

namespace {

using Kind = FbxPropertyDefaultKind;
using Type = FbxDataTypeIndex;
constexpr uint32_t kMember = FbxPropertyFlags::FlagClassDefined;

// These values index both kRows and refs, so their order must match the table's rows.
enum Row : int32_t { NameRow, PathRow, VersionRow, ViewRow, RowCount };

const FbxPropertyRow kRows[RowCount] = {
    {"templateName", -1, Type::KString, Kind::Text, {}, "", kMember, nullptr},
    {"templatePath", -1, Type::KString, Kind::Text, {}, "", kMember, nullptr},
    {"templateVersion", -1, Type::KString, Kind::Text, {}, "", kMember, nullptr},
    {"viewName", -1, Type::KString, Kind::Text, {}, "", kMember, nullptr},
};

} // namespace

void FbxContainer::ConstructProperties(bool forTemplate)
{
    FbxObject::ConstructProperties(forTemplate);
    FbxPropertyRef refs[RowCount];
    FbxBuildProperties(this, kRows, RowCount, forTemplate, refs);
    TemplateName = FbxPropertyT<FbxText>(refs[NameRow]);
    TemplatePath = FbxPropertyT<FbxText>(refs[PathRow]);
    TemplateVersion = FbxPropertyT<FbxText>(refs[VersionRow]);
    ViewName = FbxPropertyT<FbxText>(refs[ViewRow]);
}

void FbxContainer::Construct(const FbxObject* source)
{
    FbxObject::Construct(source);
    // Without a manager there is no template, so users of containerTemplate must allow for null.
    containerTemplate = OwningManager() ? FbxContainerTemplate::Create(OwningManager(), Name()) : nullptr;
}

void FbxContainer::SetTemplateReferenceOnly(const char* path)
{
    templateReferenceOnly_ = true;
    referenceOnlyPath_ = FbxText(path ? path : "");
}

bool FbxContainer::IsTemplateReferenceOnly() const
{
    return templateReferenceOnly_ && TemplatePath.Get() == referenceOnlyPath_;
}

bool FbxContainer::KeepTemplateBytes(int32_t index, FbxByteBuffer&& bytes)
{
    if (index < 0)
        return false;
    try {
        // Growing comes before the move, so a failed resize leaves the caller's buffer intact.
        // Index 2 on an empty list makes three entries; 0 and 1 stay empty, which
        // KeptTemplateBytes reports as null.
        if (keptTemplates_.size() <= size_t(index))
            keptTemplates_.resize(size_t(index) + 1);
    } catch (...) {
        return false;
    }
    keptTemplates_[size_t(index)] = std::move(bytes);
    // One path stands for all entries, so TemplatePath must already hold its final value when
    // bytes are kept.
    keptPath_ = TemplatePath.Get();
    return true;
}

const FbxByteBuffer* FbxContainer::KeptTemplateBytes(int32_t index) const
{
    if (index < 0 || size_t(index) >= keptTemplates_.size() || keptTemplates_[size_t(index)].empty() ||
        !(TemplatePath.Get() == keptPath_))
        return nullptr;
    // The pointer leads into the vector, so a later KeepTemplateBytes that grows it can leave it
    // dangling.
    return &keptTemplates_[size_t(index)];
}

FbxPropertyRef FbxContainer::CreateProperty(FbxObject* object, const char* name, const FbxPropertyType& type,
                                            const char* label)
{
    if (!object)
        return FbxPropertyRef();
    return FbxPropertyRef::CreateOnObject(object, type, name, label);
}
