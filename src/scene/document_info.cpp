/*
 * Describes a document's origin, last save and thumbnail through properties built from one table,
 * plus six plain texts. ConstructProperties creates the properties and stores a reference to each
 * in a member; the other methods work through those references, so it has to run first. The
 * thumbnail is not held by pointer: it is the first source object connected to the
 * "SceneThumbnail" property, and reading, replacing or detaching it first asks PropertyNotify,
 * which can refuse. Destruct goes through Clear, which also detaches the thumbnail.
 */
#include "scene/document_info.h"

#include "object/date_time.h"
#include "object/object_filter.h"
#include "scene/property_table_builder.h"
#include "scene/thumbnail.h"

FBX_OBJECT_IMPLEMENT(FbxDocumentInfo);

namespace {

using Kind = FbxPropertyDefaultKind;
using Type = FbxDataTypeIndex;
constexpr uint32_t kMember = FbxPropertyFlags::FlagClassDefined;
constexpr uint32_t kNotSaved = FbxPropertyFlags::FlagNotSaved;

// Creation order is id order: "DateTime_GMT" comes before "FileName" in the "Original" group.
enum Row : int32_t {
    // These values index both kRows and the refs array, so a new entry must take the same position
    // here and in the table. RowCount stays last because it sizes both arrays.
    DocumentUrl,
    SrcDocumentUrl,
    Original,
    OriginalVendor,
    OriginalName,
    OriginalVersion,
    OriginalDate,
    OriginalFileName,
    LastSaved,
    LastSavedVendor,
    LastSavedName,
    LastSavedVersion,
    LastSavedDate,
    EmbeddedUrl,
    Thumbnail,
    RowCount,
};

// The second column is the parent's row, -1 for a top-level property. The two "ApplicationName"
// rows share a name but not a parent: one holds Original (2), the other LastSaved (8). Each group
// stands before its members. A row left out at the end would still compile, as a zero-filled
// entry.
const FbxPropertyRow kRows[RowCount] = {
    {"DocumentUrl", -1, Type::Url, Kind::Text, {}, "", kMember, nullptr},
    {"SrcDocumentUrl", -1, Type::Url, Kind::Text, {}, "", kMember, nullptr},
    {"Original", -1, Type::Compound, Kind::None, {}, nullptr, 0, nullptr},
    {"ApplicationVendor", Original, Type::KString, Kind::Text, {}, "", kMember, nullptr},
    {"ApplicationName", Original, Type::KString, Kind::Text, {}, "", kMember, nullptr},
    {"ApplicationVersion", Original, Type::KString, Kind::Text, {}, "", kMember, nullptr},
    {"DateTime_GMT", Original, Type::DateTime, Kind::ClearedDate, {}, nullptr, kMember, nullptr},
    {"FileName", Original, Type::KString, Kind::Text, {}, "", kMember, nullptr},
    {"LastSaved", -1, Type::Compound, Kind::None, {}, nullptr, 0, nullptr},
    {"ApplicationVendor", LastSaved, Type::KString, Kind::Text, {}, "", kMember, nullptr},
    {"ApplicationName", LastSaved, Type::KString, Kind::Text, {}, "", kMember, nullptr},
    {"ApplicationVersion", LastSaved, Type::KString, Kind::Text, {}, "", kMember, nullptr},
    {"DateTime_GMT", LastSaved, Type::DateTime, Kind::ClearedDate, {}, nullptr, kMember, nullptr},
    {"DocumentEmbeddedUrl", -1, Type::Url, Kind::Text, {}, "", kMember | kNotSaved, nullptr},
    {"SceneThumbnail", -1, Type::Object, Kind::None, {}, nullptr, kMember | kNotSaved, nullptr},
};

} // namespace

void FbxDocumentInfo::ConstructProperties(bool forTemplate)
{
    FbxObject::ConstructProperties(forTemplate);
    FbxPropertyRef refs[RowCount];
    // The builder fills refs by row, and the assignments below pick each one out by its Row name.
    // A row added without such an assignment leaves its member unset.
    FbxBuildProperties(this, kRows, RowCount, forTemplate, refs);
    documentUrl = refs[DocumentUrl];
    srcDocumentUrl = refs[SrcDocumentUrl];
    original = refs[Original];
    originalApplicationVendor = refs[OriginalVendor];
    originalApplicationName = refs[OriginalName];
    originalApplicationVersion = refs[OriginalVersion];
    originalDateTimeGmt = refs[OriginalDate];
    originalFileName = refs[OriginalFileName];
    lastSaved = refs[LastSaved];
    lastSavedApplicationVendor = refs[LastSavedVendor];
    lastSavedApplicationName = refs[LastSavedName];
    lastSavedApplicationVersion = refs[LastSavedVersion];
    lastSavedDateTimeGmt = refs[LastSavedDate];
    embeddedUrl = refs[EmbeddedUrl];
    sceneThumbnail = refs[Thumbnail];
}

FbxThumbnail* FbxDocumentInfo::SceneThumbnail() const
{
    if (!sceneThumbnail.IsValid())
        return nullptr;
    // Reading goes through the owner like any other value read.
    FbxObject* owner = sceneThumbnail.GetOwner();
    // A refused request reads as no thumbnail. Without an owner there is nobody to ask and the
    // read goes on.
    if (owner && !owner->PropertyNotify(FbxPropertyNotifyGetRequest, sceneThumbnail))
        return nullptr;
    // Unfiltered means that the first source can be an object of another class, so its class is
    // checked before the cast.
    FbxObject* source = sceneThumbnail.SourceObjectAtUnfiltered(0);
    return source && source->Is<FbxThumbnail>() ? static_cast<FbxThumbnail*>(source) : nullptr;
}

void FbxDocumentInfo::DetachThumbnail()
{
    // During the manager's teardown the thumbnail may already be gone; the lists are dropped.
    if (!sceneThumbnail.IsValid() || FbxIsDestroyingAll())
        return;
    if (!PropertyNotify(FbxPropertyNotifySetRequest, sceneThumbnail))
        return;
    sceneThumbnail.UnlinkAllSources();
}

void FbxDocumentInfo::SetSceneThumbnail(FbxThumbnail* thumbnail)
{
    // The request comes before the unlink, so a refusal leaves the old thumbnail connected.
    if (!sceneThumbnail.IsValid() || !PropertyNotify(FbxPropertyNotifySetRequest, sceneThumbnail))
        return;
    sceneThumbnail.UnlinkAllSources();
    // With null, or when the link fails, the property ends up with no source and no Set
    // notification is sent.
    if (thumbnail && sceneThumbnail.LinkSource(thumbnail)) {
        sceneThumbnail.SetValueInheritType(FbxInheritOverride);
        PropertyNotify(FbxPropertyNotifySet, sceneThumbnail);
    }
}

// The two group properties are not touched themselves, only their members. Source and embedded
// data differ here: "DocumentEmbeddedUrl" is emptied while the other two URLs stay.
void FbxDocumentInfo::Clear()
{
    title = "";
    subject = "";
    author = "";
    keywords = "";
    revision = "";
    comment = "";
    DetachThumbnail();

    FbxDateTime cleared;
    cleared.Clear();
    const FbxText empty;
    originalApplicationName.SetString(empty);
    originalApplicationVendor.SetString(empty);
    originalApplicationVersion.SetString(empty);
    originalFileName.SetString(empty);
    originalDateTimeGmt.SetDateTime(cleared);
    lastSavedApplicationName.SetString(empty);
    lastSavedApplicationVendor.SetString(empty);
    lastSavedApplicationVersion.SetString(empty);
    lastSavedDateTimeGmt.SetDateTime(cleared);
    embeddedUrl.SetString(empty);
}

// An object of another class leaves this one unchanged. Only the six texts are assigned here,
// since they are not properties and the base copy does not know them; a new plain text member
// needs a line both here and in Clear.
FbxObject& FbxDocumentInfo::Copy(const FbxObject& source)
{
    if (!IsSameClassAs(&source))
        return *this;
    FbxObject::Copy(source);
    const auto& other = static_cast<const FbxDocumentInfo&>(source);
    title = other.title;
    subject = other.subject;
    author = other.author;
    keywords = other.keywords;
    revision = other.revision;
    comment = other.comment;
    return *this;
}

void FbxDocumentInfo::Destruct(bool recursive)
{
    // Clear writes to the properties, so it has to run before the base class takes the object
    // down.
    Clear();
    FbxObject::Destruct(recursive);
}
