#pragma once
// Document-level records the FBX 6 and FBX 7 readers read alike: "SceneInfo" with its
// "MetaData", the "ObjectType" list of "Definitions" with its property templates, and the nested
// "Document" records that say in which document a reference lives.

#include "foundation/dyn_array.h"
#include "foundation/ordered_map.h"
#include "foundation/text.h"

class FbxDocumentInfo;
class FbxFieldStream;
class FbxObject;
class FbxSdkManager;
class FbxThumbnail;

// Template objects by class record (the readers' own map).
using FbxTemplateMap = FbxOrderedMap<const void*, FbxObject*>;

// What a "SceneInfo" body leaves to its reader: the thumbnail and the property block.
class FbxSceneInfoParts {
public:
    virtual ~FbxSceneInfoParts() = default;
    virtual FbxThumbnail* ReadThumbnail() = 0;
    virtual void ReadProperties(FbxDocumentInfo& info) = 0;
};

// The body of a "SceneInfo" record (its block entered) as new scene information of the manager:
// "Version", the thumbnail, the "MetaData" texts, then the property block. Null unless the type
// is "UserData" (any letter case), or when the information cannot be made.
FbxDocumentInfo* FbxReadSceneInfoBody(FbxFieldStream& s, FbxSdkManager* manager, const char* type,
                                      FbxSceneInfoParts& parts);

// "SceneInfo" of the current block, read by FbxReadSceneInfoBody with the record's "Type"; null
// without the record.
FbxDocumentInfo* FbxReadSceneInfoField(FbxFieldStream& s, FbxSdkManager* manager, FbxSceneInfoParts& parts);

// Reads the property block of a template object (its block entered); false when that fails.
class FbxTemplatePropertyReader {
public:
    virtual ~FbxTemplatePropertyReader() = default;
    virtual bool ReadTemplateProperties(FbxObject& object) = 0;
};

// How the readers differ in a class listed with a template more than once.
enum class FbxRepeatedTemplate {
    // Read again and dropped: the first template of a class stays.
    ReadAndDrop,
    // Left unread.
    Skip,
};

// "Definitions" of the current block: every "ObjectType" name once, in file order, into types
// (a "Character" type counts as "Constraint"). Each "PropertyTemplate" of a type's first listing
// whose class the manager knows becomes an unregistered template object "<class>_TemplateObject"
// in templates, which owns it; one whose property block fails is dropped. Always true.
bool FbxReadDefinitions(FbxFieldStream& s, FbxSdkManager* manager, FbxDynArray<FbxText>& types,
                        FbxTemplateMap& templates, FbxRepeatedTemplate repeated, FbxTemplatePropertyReader& reader);

// For a block without "Objects": whether its "Definitions" count objects of some type other than
// the global settings (which live outside "Objects" or stand alone). Such a file lost its objects
// (a damaged section name reads as an unknown section): the first type that counts some is kept
// as the stream's failure location, which fails the read. A file that announces nothing (an
// empty scene, or no "Definitions" at all) reads as empty.
bool FbxMarkAnnouncedObjectsMissing(FbxFieldStream& s);

// Walks the nested "Document" records of the current block, entering each level, and leaves them
// all again. first is the outermost name, path all names joined by "::", last the innermost;
// enclosing the names above the innermost, joined by "::". The caller passes them empty. Depth
// is bounded by the stream's nesting limit: each level must be entered.
void FbxReadNestedDocumentNames(FbxFieldStream& s, FbxText& first, FbxText& path, FbxText& last, FbxText& enclosing);
