/*
 * Copies the files that an object's URL properties name into one output folder and points the
 * properties at the copies. BeginProcess makes the folder; ProcessObject then hands each accepted
 * property to ProcessPathProperty, which resolves its URLs, claims target names, copies the files
 * and builds the new text. Claimed names and recorded earlier texts live in two maps that outlast
 * a pass, so a source that asks again for the same name gets the same target, and
 * RevertPropertyChanges still works after EndProcess.
 */
#include "scene/processor_xref_copy.h"

#include "foundation/file_system.h"
#include "foundation/memory.h"
#include "foundation/path_tools.h"
#include "manager/manager.h"
#include "manager/message.h"
#include "object/property_type.h"
#include "scene/property_table_builder.h"
#include "scene/xref_manager.h"

#include <cstring>

FBX_OBJECT_IMPLEMENT(FbxProcessorXRefCopy);

namespace {

using Kind = FbxPropertyDefaultKind;
using Type = FbxDataTypeIndex;
constexpr uint32_t kMember = FbxPropertyFlags::FlagClassDefined;

enum Row : int32_t { OutputRow, UpdateRow, TrackRow, ForceRow, TimesRow, RowCount };

// Rows must stand in the order of Row, because ConstructProperties picks each handle by that
// index. By default everything but tracking is on.
const FbxPropertyRow kRows[RowCount] = {
    {"OutputDirectory", -1, Type::KString, Kind::Text, {}, "", kMember, nullptr},
    {"UpdateProperties", -1, Type::Bool, Kind::Bool, {1}, nullptr, kMember, nullptr},
    {"TrackUpdatedProperties", -1, Type::Bool, Kind::Bool, {0}, nullptr, kMember, nullptr},
    {"ForceCopy", -1, Type::Bool, Kind::Bool, {1}, nullptr, kMember, nullptr},
    {"CopyFileTimes", -1, Type::Bool, Kind::Bool, {1}, nullptr, kMember, nullptr},
};

// Numbered names stop here: far more than any set of same-named files.
constexpr int kMaxNumberedNames = 9997;

// A relative name that stays inside the folder it is bound to.
bool StaysInside(const FbxText& name)
{
    if (name.IsEmpty() || !FbxPathTools::IsRelative(name.CStr()))
        return false;
    const char* text = name.CStr();
    return !(std::strcmp(text, "..") == 0 || std::strncmp(text, "../", 3) == 0);
}

// name.ext -> name<n>.ext (a name without extension gets n appended), in the name's folder.
FbxText NumberedName(const FbxText& name, int n)
{
    // The extension comes without its dot, so the dot is put back. With n = 2, "tex/a.png" gets
    // the suffix "2.png" in place of its extension and becomes "tex/a2.png".
    const FbxText extension = FbxPathTools::GetExtension(name.CStr());
    FbxText suffix;
    suffix.AppendInt(n);
    if (!extension.IsEmpty()) {
        suffix.AppendChar('.');
        suffix.Append(extension);
    }
    return FbxPathTools::ChangeExtension(name.CStr(), suffix.CStr());
}

} // namespace

void FbxProcessorXRefCopy::ConstructProperties(bool forTemplate)
{
    FbxProcessor::ConstructProperties(forTemplate);
    FbxPropertyRef refs[RowCount];
    FbxBuildProperties(this, kRows, RowCount, forTemplate, refs);
    OutputDirectory = FbxPropertyT<FbxText>(refs[OutputRow]);
    UpdateProperties = FbxPropertyT<bool>(refs[UpdateRow]);
    TrackUpdatedProperties = FbxPropertyT<bool>(refs[TrackRow]);
    ForceCopy = FbxPropertyT<bool>(refs[ForceRow]);
    CopyFileTimes = FbxPropertyT<bool>(refs[TimesRow]);
}

void FbxProcessorXRefCopy::Construct(const FbxObject* source)
{
    FbxProcessor::Construct(source);
    // A new processor starts without a handler even when its source has one. The handler is not
    // owned here: whoever sets it must keep it alive while properties are processed.
    missingUrlHandler_ = nullptr;
}

void FbxProcessorXRefCopy::Destruct(bool recursive)
{
    ReleaseMaps();
    FbxProcessor::Destruct(recursive);
}

void FbxProcessorXRefCopy::ReleaseMaps()
{
    // The inner maps were allocated by Record and are deleted here. Destruct and the destructor
    // both come through this method; clearing the map afterwards makes the second call harmless.
    for (auto& pair : updated_)
        FbxDelete(pair.value);
    updated_.Clear();
    claimed_.Clear();
}

bool FbxProcessorXRefCopy::BeginProcess(FbxObject*)
{
    const FbxText folder = OutputDirectory.Get();
    // The existence test decides, not the result of this call, so a folder that was already there
    // counts as success.
    FbxPathTools::CreateFolder(folder.CStr());
    return FbxPathTools::FolderExists(folder.CStr());
}

bool FbxProcessorXRefCopy::EndProcess(FbxObject*) { return true; }

bool FbxProcessorXRefCopy::ProcessObject(FbxObject* object)
{
    if (!object)
        return true;
    for (FbxPropertyRef property = object->FirstProperty(); property.IsValid();
         property = object->NextProperty(property)) {
        // A failed copy is logged inside ProcessPathProperty and does not stop the walk over the
        // remaining properties.
        if (IsCopyableProperty(object, property))
            (void)ProcessPathProperty(property);
    }
    return true;
}

bool FbxProcessorXRefCopy::IsCopyableProperty(FbxObject*, const FbxPropertyRef& property)
{
    return property.IsValid() && property.GetDataType() == FbxBuiltinDataType(FbxDataTypeIndex::XRefUrl) &&
           !property.GetString().IsEmpty();
}

bool FbxProcessorXRefCopy::NeedsCopy(const char* target, const char* source) const
{
    // With ForceCopy off, an existing target is kept only if both time and size match. This leans
    // on CopyFileTimes: a copy with its own write time normally differs from the source and is
    // copied again next time.
    if (ForceCopy.Get() || !FbxFileSystem::Exists(target))
        return true;
    return FbxFileSystem::GetModificationTime(target) != FbxFileSystem::GetModificationTime(source) ||
           FbxFileSystem::GetSize(target) != FbxFileSystem::GetSize(source);
}

FbxText FbxProcessorXRefCopy::ClaimTarget(const FbxText& wanted, const FbxText& source)
{
    // If "/a/wood.png" already holds "wood.png", then "/b/wood.png" fails at n = 0 and takes
    // "wood1.png" at n = 1; a later request for it repeats these steps and finds its own entry.
    // Names therefore depend on the order of processing. A claim stays even when the copy then
    // fails.
    for (int n = 0; n <= kMaxNumberedNames; ++n) {
        const FbxText name = n == 0 ? wanted : NumberedName(wanted, n);
        auto entry = claimed_.Insert(name, source);
        if (!entry.node)
            return FbxText();
        if (entry.inserted || entry.node->pair.value == source)
            return name;
    }
    return FbxText();
}

void FbxProcessorXRefCopy::LogCopyFailure(const FbxPropertyRef& property, const FbxText& source,
                                          const FbxText& target)
{
    if (!OwningManager())
        return;
    FbxLogMsg* message = FbxLogMsg::CreateError("{object}.{property}: Unable to copy copy \"{source}\" to \"{dest}\".", nullptr);
    if (!message)
        return;
    const FbxObject* owner = property.GetOwner();
    message->SetAttribute("object", owner ? owner->Name() : "");
    message->SetAttribute("property", property.GetHierarchicalName().CStr());
    message->SetAttribute("source", source.CStr());
    message->SetAttribute("dest", target.CStr());
    EmitMessage(message);
}

bool FbxProcessorXRefCopy::ProcessPathProperty(const FbxPropertyRef& property)
{
    if (!property.IsValid())
        return true;
    const FbxText value = property.GetString();
    FbxXRefManager fallback;
    const FbxXRefManager& resolver = OwningManager() ? OwningManager()->XRefManager() : fallback;
    const FbxText output = OutputDirectory.Get();
    bool allCopied = true;
    FbxText newValue;
    const int count = FbxXRefManager::UrlCount(property);
    for (int i = 0; i < count; ++i) {
        const FbxText url = FbxXRefManager::UrlAt(property, i);
        // A relative URL keeps its subfolders, an absolute one just its file name:
        // "/src/tex/b.png" becomes "b.png". Unrelated absolute files can thus want one name, which
        // ClaimTarget sorts out.
        FbxText name = FbxPathTools::IsRelative(url.CStr()) ? url : FbxPathTools::GetFileName(url.CStr(), true);
        FbxText resolved;
        if (resolver.ResolveUrl(property, i, resolved)) {
            FbxText claimed = StaysInside(name) ? ClaimTarget(name, resolved) : FbxText();
            FbxText target = claimed.IsEmpty() ? FbxText() : FbxPathTools::Bind(output.CStr(), claimed.CStr(), true);
            if (target.IsEmpty()) {
                // Refused: a name outside the output folder, or no free name for it.
                allCopied = false;
                LogCopyFailure(property, resolved, FbxPathTools::Bind(output.CStr(), name.CStr(), true));
                name = url;
            } else {
                name = claimed;
                // When the resolved file is already the target, nothing is copied, but the
                // property still gets the relative name.
                if (!(target == resolved) && NeedsCopy(target.CStr(), resolved.CStr())) {
                    const FbxText folder = FbxPathTools::GetFolderName(target.CStr());
                    if (!folder.IsEmpty())
                        FbxPathTools::CreateFolder(folder.CStr());
                    if (FbxFileSystem::CopyFile(target.CStr(), resolved.CStr())) {
                        // The times are set after the copy, since writing the file would change
                        // them.
                        if (CopyFileTimes.Get())
                            FbxFileSystem::SetFileTimes(
                                target.CStr(), static_cast<int32_t>(FbxFileSystem::GetModificationTime(resolved.CStr())));
                    } else {
                        allCopied = false;
                        LogCopyFailure(property, resolved, target);
                    }
                }
            }
        } else {
            // An unresolved URL keeps its text and leaves allCopied alone, so its neighbours are
            // still rewritten: "/x/a.png|gone.png" becomes "a.png|gone.png".
            name = url;
            if (missingUrlHandler_)
                missingUrlHandler_->OnMissingUrl(name, property);
        }
        if (i > 0)
            newValue.AppendChar('|');
        newValue.Append(name);
    }
    // A property whose copies did not all succeed keeps naming the files that do exist.
    if (UpdateProperties.Get() && allCopied) {
        if (TrackUpdatedProperties.Get())
            Record(property, value);
        property.SetString(newValue);
    }
    return true;
}

void FbxProcessorXRefCopy::Record(const FbxPropertyRef& property, const FbxText& earlier)
{
    FbxObject* owner = property.GetOwner();
    if (!owner)
        return;
    FbxOrderedMap<FbxObject*, PropertyTextMap*>::Node* node = updated_.Find(owner);
    if (!node) {
        PropertyTextMap* texts = FbxNew<PropertyTextMap>();
        if (!texts)
            return;
        // Once inserted, the map belongs to updated_ and ReleaseMaps deletes it; if the insertion
        // fails, it has to be deleted here.
        auto entry = updated_.Insert(owner, texts);
        if (!entry.inserted) {
            FbxDelete(texts);
            return;
        }
        node = entry.node;
    }
    // The first recorded text stays.
    node->pair.value->Insert(property.GetHierarchicalName(), UpdatedProperty{property, earlier});
}

void FbxProcessorXRefCopy::RevertPropertyChanges()
{
    // A property changed in several passes returns to its text from before the first recorded
    // change, because Record does not replace an existing entry.
    for (auto& pair : updated_) {
        for (auto& record : *pair.value)
            record.value.property.SetString(record.value.earlierText);
    }
}
