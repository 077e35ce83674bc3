/*
 * Reads document-level records from a field stream: scene information, the listed object types
 * with their property templates, and the names of nested documents. A function that finds a record
 * also closes it, and leaves a block it entered before that, so the caller's place in the stream
 * survives missing parts and early exits. FbxReadSceneInfoField wraps FbxReadSceneInfoBody, which
 * works inside a block its caller has entered and will leave. Thumbnails and property blocks go
 * back to the calling reader through callback objects.
 */
#include "fileio/fbx/document_records.h"

#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v6/record_names.h"
#include "manager/manager.h"
#include "scene/document_info.h"

FbxDocumentInfo* FbxReadSceneInfoBody(FbxFieldStream& s, FbxSdkManager* manager, const char* type,
                                      FbxSceneInfoParts& parts)
{
    // The type is tested before anything is created, so a record of another type leaves no stray
    // object in the manager.
    if (FbxText(type ? type : "").CompareNoCase(fbx6::kUserData) != 0)
        return nullptr;
    FbxDocumentInfo* info = FbxDocumentInfo::Create(manager, "");
    if (!info)
        return nullptr;
    (void)s.ReadIntField(fbx6::kVersion, 0);
    info->SetSceneThumbnail(parts.ReadThumbnail());
    if (s.FindField(fbx6::kMetaData)) {
        if (s.EnterBlock()) {
            (void)s.ReadIntField(fbx6::kVersion, 0);
            info->title = s.ReadStringField(fbx6::kTitle, "");
            info->subject = s.ReadStringField(fbx6::kSubject, "");
            info->author = s.ReadStringField(fbx6::kAuthor, "");
            info->keywords = s.ReadStringField(fbx6::kKeywords, "");
            info->revision = s.ReadStringField(fbx6::kRevision, "");
            info->comment = s.ReadStringField(fbx6::kComment, "");
            s.LeaveBlock();
        }
        s.EndField();
    }
    parts.ReadProperties(*info);
    return info;
}

FbxDocumentInfo* FbxReadSceneInfoField(FbxFieldStream& s, FbxSdkManager* manager, FbxSceneInfoParts& parts)
{
    if (!s.FindField(fbx6::kSceneInfo))
        return nullptr;
    FbxDocumentInfo* info = nullptr;
    if (s.EnterBlock()) {
        // A record without "Type" gives the empty string, which the body reader turns down; the
        // block and the record are still closed below.
        const FbxText type(s.ReadStringField(fbx6::kType, ""));
        info = FbxReadSceneInfoBody(s, manager, type.CStr(), parts);
        s.LeaveBlock();
    }
    s.EndField();
    return info;
}

bool FbxReadDefinitions(FbxFieldStream& s, FbxSdkManager* manager, FbxDynArray<FbxText>& types,
                        FbxTemplateMap& templates, FbxRepeatedTemplate repeated, FbxTemplatePropertyReader& reader)
{
    if (!s.FindField(fbx6::kDefinitions))
        return true;
    if (!s.EnterBlock()) {
        s.EndField();
        return true;
    }
    (void)s.ReadIntField(fbx6::kVersion, 0);
    // A file may list many types: a sorted look-up keeps the duplicate check from going
    // quadratic.
    FbxTextPtrMap seen;
    while (s.FindField(fbx6::kObjectType)) {
        FbxText type(s.ReadStringValue());
        // Renamed before the duplicate check: a file that lists both "Character" and "Constraint"
        // yields one "Constraint" entry, and the templates of the second listing are not read.
        if (type == fbx6::kCharacterType)
            type = fbx6::kConstraint;
        // The tests run in this order: already seen, look-up entry not made, name not added to
        // types. In each case the record is closed without entering its block.
        if (seen.Find(type) || !seen.Insert(type, nullptr).node || types.Add(type) < 0) {
            s.EndField();
            continue;
        }
        if (s.EnterBlock()) {
            while (s.FindField(fbx6::kPropertyTemplate)) {
                FbxText className(s.ReadStringValue());
                if (s.EnterBlock()) {
                    const FbxClassId id = manager ? manager->FindClass(className.CStr()) : FbxClassId();
                    // Skip looks only at templates that were stored, so a class whose first
                    // template failed to read gets another try at its next one.
                    if (id.IsValid() && (repeated == FbxRepeatedTemplate::ReadAndDrop || !templates.Find(id.GetRecord()))) {
                        FbxText name = className;
                        name += fbx6::kTemplateObjectSuffix;
                        if (FbxObject* object = manager->CreateObjectOfClass(id, name.CStr(), nullptr, nullptr)) {
                            manager->UnregisterObject(object);
                            // The insert runs only after a successful read. With ReadAndDrop, a
                            // second template of the same class is read in full, then refused by
                            // the map and disposed of here, since nothing else owns it.
                            if (!reader.ReadTemplateProperties(*object) ||
                                !templates.Insert(id.GetRecord(), object).inserted)
                                object->Dispose();
                        }
                    }
                    s.LeaveBlock();
                }
                s.EndField();
            }
            s.LeaveBlock();
        }
        s.EndField();
    }
    s.LeaveBlock();
    s.EndField();
    return true;
}

bool FbxMarkAnnouncedObjectsMissing(FbxFieldStream& s)
{
    if (!s.FindField(fbx6::kDefinitions))
        return false;
    bool marked = false;
    if (s.EnterBlock()) {
        while (!marked && s.FindField(fbx6::kObjectType)) {
            const FbxText type(s.ReadStringValue());
            int32_t count = 0;
            if (s.EnterBlock()) {
                count = s.ReadIntField(fbx6::kCount, 0);
                s.LeaveBlock();
            }
            // A missing block or "Count" leaves count at 0, which announces nothing. The mark is
            // set while the "ObjectType" record is still open, so the location is that record.
            if (count > 0 && !(type == fbx6::kGlobalSettings)) {
                s.MarkFailureHere();
                marked = true;
            }
            s.EndField();
        }
        s.LeaveBlock();
    }
    s.EndField();
    return marked;
}

// For nested records A, B and C the results are first "A", path "A::B::C", last "C" and enclosing
// "A::B".
void FbxReadNestedDocumentNames(FbxFieldStream& s, FbxText& first, FbxText& path, FbxText& last, FbxText& enclosing)
{
    int32_t depth = 0;
    while (s.FindField(fbx6::kDocument)) {
        FbxText name(s.ReadStringValue());
        // A record without a block ends the walk, and its name is not used.
        if (!s.EnterBlock()) {
            s.EndField();
            break;
        }
        // The previous name moves to enclosing before last is overwritten. An empty name is left
        // out here but not in path: an unnamed outer document around B gives path "::B" and an
        // empty enclosing.
        if (!last.IsEmpty()) {
            if (!enclosing.IsEmpty())
                enclosing += "::";
            enclosing += last;
        }
        last = name;
        if (depth == 0) {
            first = name;
            path = name;
        } else {
            path += "::";
            path += name;
        }
        ++depth;
    }
    // Each level counted in depth still has its block and its record open; they are closed from
    // the innermost outwards.
    for (; depth > 0; --depth) {
        s.LeaveBlock();
        s.EndField();
    }
}
