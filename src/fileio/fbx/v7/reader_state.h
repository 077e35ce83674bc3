#pragma once
// The FBX 7 reader's long-lived state and its small helpers: id maps, the template map, the
// take list, the definition statistics, chunk sinks and the header that captures the scene
// information of "FBXHeaderExtension".

#include "fileio/fbx/stream/field_stream.h"
#include "foundation/confined_folder.h"
#include "foundation/dyn_array.h"
#include "foundation/ordered_map.h"
#include "foundation/sorted_map.h"
#include "foundation/text.h"
#include "io/io_statistics.h"
#include "object/blob.h"
#include "object/property_ref.h"

#include <cstdint>
#include <cstdio>
#include <unordered_map>
#include <utility>
#include <vector>

class Fbx7FileReader;
class FbxDocument;
class FbxDocumentInfo;
class FbxGlobalSettings;
class FbxIOSettings;
class FbxImporter;
class FbxObject;
class FbxProgressInfo;
class FbxReturnStatus;
class FbxScene;
class FbxSdkManager;
class FbxTakeRecord;
class FbxThumbnail;

// Statistics of the "Definitions" counts: every item is appended, duplicates included.
class FbxReaderStatistics : public FbxIOStatistics {
public:
    bool AddItem(const FbxText& name, int32_t count) override { return AppendItem(name, count), true; }
};

// File id -> object and back. Ids are the file's own; the maps only live for one read.
using FbxIdObjectMap = FbxOrderedMap<int64_t, FbxObject*>;
using FbxObjectIdMap = FbxOrderedMap<const FbxObject*, int64_t>;
// Class record -> template object (owned).
using FbxTemplateMap = FbxOrderedMap<const void*, FbxObject*>;

// What a template gives every object of its class: its properties with their own value or flags,
// in template order. Worked out once per template instead of once per object.
struct FbxTemplatePlanEntry {
    FbxPropertyRef property;
    FbxText name;       // hierarchical
    FbxText parentName; // hierarchical; empty when the parent is the root
    uint32_t ownFlags = 0;
    bool ownValue = false;
};
using FbxTemplatePlans = std::unordered_map<const void*, std::vector<FbxTemplatePlanEntry>>;

// Where the bytes of a blob or embedded file go while its chunks are read.
class BinaryChunkSink {
public:
    virtual ~BinaryChunkSink() = default;
    // The byte count the file announces, before it is cut to the bytes really present.
    virtual void Announce(int64_t byteCount) { (void)byteCount; }
    [[nodiscard]] virtual bool Reserve(int64_t byteCount) = 0;
    [[nodiscard]] virtual bool Append(const void* bytes, int64_t length) = 0;
};

class BlobChunkSink final : public BinaryChunkSink {
public:
    bool Reserve(int64_t byteCount) override;
    bool Append(const void* bytes, int64_t length) override;
    const FbxBlob& Blob() const { return blob_; }

private:
    FbxBlob blob_;
    int64_t written_ = 0;
};

// Writes an embedded file's chunks under a temporary name beside the target, renamed onto the
// target only by Commit once every announced byte arrived; anything else removes it.
class FileChunkSink final : public BinaryChunkSink {
public:
    // Writes relative (below folder) without following a link at the folder or under it.
    FileChunkSink(const char* folder, const char* relative)
        : folder_(folder ? folder : ""), relative_(relative ? relative : "")
    {
    }
    FileChunkSink(const FileChunkSink&) = delete;
    FileChunkSink& operator=(const FileChunkSink&) = delete;
    ~FileChunkSink() override { Discard(); }
    void Announce(int64_t byteCount) override { announced_ = byteCount; }
    bool Reserve(int64_t byteCount) override;
    bool Append(const void* bytes, int64_t length) override;
    // True when the file is complete and in place.
    [[nodiscard]] bool Commit();
    void Discard();
    bool Complete() const { return written_ == announced_; }

private:
    FbxText folder_;
    FbxText relative_;
    FbxConfinedFolder held_;
    FbxText temporary_;
    std::FILE* out_ = nullptr;
    int64_t announced_ = -1;
    int64_t written_ = 0;
};

// One entry of the "References" section.
struct ReferenceEntry {
    bool external = false;
    FbxText referenceName;
    FbxText objectName; // with its class prefix
    FbxText rootDocumentName;
    FbxText documentPath;
    FbxObject* resolved = nullptr;
    int64_t objectId = -1;
    // Listed as "Internal": the object is one of the file's own records (found by its id, or by
    // its name where the file gives no id), never an object of another document of the manager.
    bool ofThisFile = false;
};

class ExternalReferenceList {
public:
    ExternalReferenceList() = default;
    ExternalReferenceList(const ExternalReferenceList&) = delete;
    ExternalReferenceList& operator=(const ExternalReferenceList&) = delete;
    ~ExternalReferenceList() { Clear(); }

    void Add(bool external, const char* referenceName, const char* objectName, const char* rootDocumentName,
             const char* documentPath, int64_t objectId);
    // Entries of other files whose document path and object name match objects of the other
    // document get them; the file's own entries are left to their ids.
    int32_t Resolve(FbxDocument* document, FbxDocument* other, bool external);
    bool AllResolved() const;
    bool HasDocumentPath(const char* path) const;
    const ReferenceEntry* FindByReferenceName(const char* name) const;
    int32_t Count() const { return entries_.GetCount(); }
    void Clear();

private:
    FbxDynArray<ReferenceEntry*> entries_;
};

// The header record of an open: also reads "SceneInfo" inside "FBXHeaderExtension".
class Fbx7FileHeaderWithSceneInfo final : public FbxFileHeader {
public:
    explicit Fbx7FileHeaderWithSceneInfo(Fbx7FileReader* reader) : reader_(reader) {}
    ~Fbx7FileHeaderWithSceneInfo() override;
    void Reset() override;
    bool ReadExtraFields(FbxFieldStream& stream) override;
    // Hands the held information over; the header no longer owns it.
    FbxDocumentInfo* TakeSceneInfo();

private:
    Fbx7FileReader* reader_;
    FbxDocumentInfo* sceneInfo_ = nullptr;
};

struct Fbx7FileReaderImpl {
    FbxFieldStream* stream = nullptr; // owned
    FbxSdkManager* manager = nullptr;
    FbxImporter* importer = nullptr;
    Fbx7FileReader* reader = nullptr;
    FbxReturnStatus* status = nullptr;

    FbxSortedNameMap nodeMap{20};
    FbxIdObjectMap idToObject;
    FbxObjectIdMap objectToId;
    // Registrations whose id already named another object: connections could reach only one.
    int64_t duplicateIds = 0;

    FbxDocumentInfo* sceneInfoAtOpen = nullptr; // owned until handed to the document
    bool cameraResolutionSet = false;
    FbxText cameraName;
    FbxText resolutionMode;
    double resolutionWidth = 0;
    double resolutionHeight = 0;

    bool readGlobalSettingsAtOpen = false;
    FbxGlobalSettings* tempGlobalSettings = nullptr;
    bool readDefinitionCountsAtOpen = true;
    FbxReaderStatistics* statistics = nullptr; // owned

    FbxTemplateMap templates;
    FbxTemplatePlans templatePlans;
    FbxDocument* document = nullptr; // during a read only
    FbxScene* scene = nullptr;       // the document when it is a scene, during a read only
    FbxDynArray<FbxDocument*> createdDocuments; // the file's further documents, during a read only
    FbxDynArray<FbxTakeRecord*> takes;
    // The sub-type of each model record by file id, during a read only: the node keeps it when
    // it differs from that of the attribute the connections give it.
    std::vector<std::pair<int64_t, FbxText>> modelSubTypes;
    FbxDocumentInfo* sceneInfoCopy = nullptr;

    FbxIOSettings* ioSettings = nullptr;
    FbxProgressInfo* progress = nullptr;
    bool progressSuspended = true;
    bool aborted = false;
    bool shapeOption = true; // "Import|AdvOptGrp|FileFormat|Fbx|Shape", taken once per objects section
    FbxText mediaFolder;
};

// The span properties of an animation stack, in the order of its class.
inline constexpr const char* kFbx7StackSpanNames[] = {"LocalStart", "LocalStop", "ReferenceStart", "ReferenceStop"};

// Makes the time the property holds a value of its own, also when it equals the default: a span
// a file gives reads as set (0 to 0 included), not as a span left unset.
void Fbx7HoldTimeAsOwn(const FbxPropertyRef& property);

// The bytes a custom thumbnail image of the thumbnail's current dimensions needs; -1 for none.
// The dimensions come from the file: an image is made only when the file holds that many bytes.
int64_t Fbx7CustomThumbnailBytes(const FbxThumbnail* thumbnail);
