/*
 * Opens an Alembic archive and flattens its object tree into records, with one channel list per
 * record at the same index. Open does all the collecting; afterwards GetChannelIndex turns a name
 * such as "/a/b[P]" into an index, which the other channel queries take. Those queries go through
 * Resolve, which also moves the current object, so even a query changes state. GetChannelIndex
 * must succeed in finding an object once before any of them can answer. The reader holds one
 * archive at a time, and Reset releases it with everything built on it.
 */
#include "cache/alembic/alembic_cache_reader.h"

#include "foundation/file_system.h"
#include "foundation/memory.h"
#include "manager/status.h"

namespace {

// File kind bits of a status mode (the same on every POSIX system).
constexpr uint32_t kFileKindMask = 0170000;
constexpr uint32_t kRegularFileKind = 0100000;

constexpr char kNotOpened[] = "Cache file not opened";

// Gives false in every case so that callers can return its result directly; a null status just
// loses the message. "no file name" becomes "Cache file not opened: no file name".
bool Fail(FbxReturnStatus* status, const char* reason)
{
    if (status)
        status->SetFormatted(FbxReturnStatus::UnknownError, "%s: %s", kNotOpened, reason);
    return false;
}

// The schema reader of the last schema the object matches, in the order transform, poly mesh,
// curves, subdivision surface, NURBS patch, material.
bool SchemaKindOf(const AlembicObject& object, bool withTransforms, AlembicSchemaKind& kind)
{
    static constexpr struct {
        const char* schema;
        AlembicSchemaKind kind;
    } kSchemas[] = {
        {kAlembicXformSchema, AlembicSchemaKind::kTransform},
        {kAlembicPolyMeshSchema, AlembicSchemaKind::kPolyMesh},
        {kAlembicCurveSchema, AlembicSchemaKind::kCurves},
        {kAlembicSubDSchema, AlembicSchemaKind::kSubD},
        {kAlembicNuPatchSchema, AlembicSchemaKind::kNuPatch},
        {kAlembicMaterialSchema, AlembicSchemaKind::kMaterial},
    };
    bool found = false;
    for (const auto& row : kSchemas) {
        // Without transforms, an object that matches only the transform schema gets no record,
        // though CollectObjects still walks its children.
        if (row.kind == AlembicSchemaKind::kTransform && !withTransforms)
            continue;
        // The loop goes on after a match, so an object matching both the poly mesh and subdivision
        // schemas ends as kSubD. With no match, kind is left unset and must not be read.
        if (object.MatchesSchema(row.schema)) {
            kind = row.kind;
            found = true;
        }
    }
    return found;
}

// Packs the object into the high half and the slot into the low half. The slot goes through
// uint32_t because a sign-extended -1 would overwrite the object bits: object 2 with slot -1 gives
// 0x00000002FFFFFFFF.
uint64_t PairKey(int32_t object, int32_t slot) { return (uint64_t(uint32_t(object)) << 32) | uint32_t(slot); }

// A property that becomes a channel: valid, animated, and an extent an archive can state.
bool IsChannelProperty(const AlembicPropertyHeader& header)
{
    // A property with a single sample is no channel, even if its header doesn't call it constant.
    // The extent limit also bounds the value size worked out in FillChannelList.
    return header.valid && !header.constant && header.sampleCount > 1 && header.extent >= 1 &&
           header.extent <= 255;
}

} // namespace

// A null factory is replaced by the process-wide one as it stands now. The hierarchy value works
// as a flag: nonzero lets transforms be collected as objects.
AlembicCacheReader::AlembicCacheReader(int32_t hierarchy, AlembicArchiveFactory* factory)
    : factory_(factory ? factory : &GetAlembicArchiveFactory()), hierarchy_(hierarchy)
{
    // No HDF5 library is linked, so there is no exit handler to turn off.
}

AlembicCacheReader::~AlembicCacheReader()
{
    Reset();
    FbxDelete(meshBuilder_);
    FbxDelete(materialTable_);
    FbxDelete(transformBuilder_);
}

// Also clears up after an Open that failed halfway, so it must cope with partly filled lists. The
// scene support objects and backEnd_ are left alone; the destructor and Open see to those.
void AlembicCacheReader::Reset()
{
    for (ChannelList* list : channelLists_) {
        if (!list)
            continue;
        for (Channel* channel : list->channels)
            FbxDelete(channel);
        FbxDelete(list);
    }
    channelLists_.Clear();
    for (ObjectRecord* record : objects_) {
        if (!record)
            continue;
        FbxDelete(record->schema);
        FbxDelete(record);
    }
    objects_.Clear();
    nameIndex_.Clear();
    indexNames_.Clear();
    objectIndex_.Clear();
    objectNodes.Clear();
    channelPairs_.Clear();
    pairIndex_.Clear();
    // With no current object, Resolve fails and the channel queries return their empty answers
    // until GetChannelIndex finds an object again.
    currentObject_ = -1;
    // The archive goes after the records because their schema readers were made on objects that it
    // owns.
    FbxDelete(archive_);
    archive_ = nullptr;
    fileName_ = "";
    info_ = AlembicArchiveInfo();
}

// The reader takes ownership of all three. Each old one is deleted unless the same pointer is
// passed again, so passing null drops it and repeating a pointer is harmless.
void AlembicCacheReader::SetSceneSupport(AlembicMeshBuilder* meshBuilder, AlembicMaterialTable* materialTable,
                                         AlembicTransformBuilder* transformBuilder)
{
    if (meshBuilder != meshBuilder_)
        FbxDelete(meshBuilder_);
    if (materialTable != materialTable_)
        FbxDelete(materialTable_);
    if (transformBuilder != transformBuilder_)
        FbxDelete(transformBuilder_);
    meshBuilder_ = meshBuilder;
    materialTable_ = materialTable;
    transformBuilder_ = transformBuilder;
}

// An archive with a non-empty error log counts as not open, which lets Open treat a null archive
// and a faulty one alike.
bool AlembicCacheReader::IsOpen() const
{
    if (!archive_)
        return false;
    const char* log = archive_->GetErrorLog();
    return !log || !*log;
}

bool AlembicCacheReader::Open(const char* fileName, int32_t streamCount, FbxReturnStatus* status)
{
    if (status)
        status->Clear();
    if (!fileName || !*fileName)
        return Fail(status, "no file name");
    // Names are compared as text, so the same file under another spelling of its path falls
    // through to the next check and is refused. In both cases the held archive stays as it was.
    if (IsOpen() && fileName_ == fileName)
        return true;
    if (archive_)
        return Fail(status, "the reader already holds another archive");

    // Only a regular file reaches the archive library: a FIFO or a device could block it.
    FbxFileStatus fileStatus;
    if (!FbxFileSystem::Stat(&fileStatus, fileName))
        return Fail(status, "the file does not exist");
    // The kind is a value within the masked bits, not a flag: mode 0100644 masks to 0100000, a
    // regular file. Testing that bit alone would also let through a socket, 0140000.
    if ((fileStatus.mode & kFileKindMask) != kRegularFileKind)
        return Fail(status, "not a regular file");

    FbxText reason;
    int32_t backEnd = kAlembicBackEndNone;
    archive_ = factory_->Open(fileName, streamCount, backEnd, reason);
    backEnd_ = archive_ ? backEnd : kAlembicBackEndNone;
    if (!IsOpen()) {
        // A reason from the factory wins over the log. The log has to be fetched here, while the
        // archive still exists.
        if (archive_ && reason.IsEmpty())
            reason = archive_->GetErrorLog();
        FbxDelete(archive_);
        archive_ = nullptr;
        backEnd_ = kAlembicBackEndNone; // no archive is held
        return Fail(status, reason.IsEmpty() ? "the archive cannot be read" : reason.CStr());
    }
    fileName_ = fileName;
    info_ = archive_->GetInfo();
    // Channel lists are built from the collected objects, so the order matters. Both steps return
    // false only when storage can't be had, hence the single message, and leave what they already
    // stored for Reset.
    if (!CollectObjects() || !BuildChannelLists()) {
        Reset();
        backEnd_ = kAlembicBackEndNone;
        if (status)
            status->SetFormatted(FbxReturnStatus::UnknownError, "%s: out of memory", kNotOpened);
        return false;
    }
    return true;
}

// Hands out the copy Open took, so it succeeds without an archive too and then gives the default
// values.
bool AlembicCacheReader::GetArchiveInfo(FbxText& application, FbxText& libraryVersionText,
                                        int32_t& libraryVersion, FbxText& dateWritten,
                                        FbxText& description) const
{
    application = info_.application;
    libraryVersionText = info_.libraryVersionText;
    libraryVersion = info_.libraryVersion;
    dateWritten = info_.dateWritten;
    description = info_.description;
    return true;
}

// Depth first, parents before children, children in index order; the top object itself is not
// collected. An explicit stack keeps a deep archive from exhausting the call stack.
bool AlembicCacheReader::CollectObjects()
{
    AlembicObject* top = archive_->GetTop();
    if (!top)
        return true;
    struct Frame {
        AlembicObject* object;
        int32_t nextChild;
    };
    FbxDynArray<Frame> stack;
    if (stack.Add(Frame{top, 0}) < 0)
        return false;
    while (!stack.IsEmpty()) {
        Frame& frame = stack[stack.GetCount() - 1];
        if (frame.nextChild >= frame.object->GetChildCount()) {
            (void)stack.RemoveAt(stack.GetCount() - 1);
            continue;
        }
        // The child is fetched and nextChild advanced before the push below, since Add may move
        // the frames and leave this reference dangling.
        AlembicObject* child = frame.object->GetChild(frame.nextChild++);
        if (!child)
            continue;
        // A child is pushed even when it got no record, so its descendants are still visited. A
        // top object with children a and b, where a holds c, is walked as a, c, b.
        if (!CollectObject(child) || stack.Add(Frame{child, 0}) < 0)
            return false;
    }
    return true;
}

// False means out of memory; an object without a wanted schema is skipped and counts as success.
bool AlembicCacheReader::CollectObject(AlembicObject* object)
{
    AlembicSchemaKind kind;
    if (!SchemaKindOf(*object, hierarchy_ != 0, kind))
        return true;
    // The position the record is about to take in objects_. The lookup tables store it, and
    // BuildChannelLists gives the channel list the same one.
    int32_t index = objects_.GetCount();
    ObjectRecord* record = FbxNew<ObjectRecord>();
    if (!record)
        return false;
    record->schema = FbxNew<AlembicSchemaReader>(object, kind);
    if (!record->schema || objects_.Add(record) < 0) {
        FbxDelete(record->schema);
        FbxDelete(record);
        return false;
    }
    // A repeated full name keeps the first object's index.
    FbxText fullName(object->GetFullName());
    // The record now belongs to objects_, so a failure here returns without deleting it. An object
    // whose full name repeats an earlier one can't be reached by name, only by index or through
    // its address in objectIndex_.
    if (!nameIndex_.Insert(fullName, index).node || !indexNames_.Insert(index, fullName).node ||
        !objectIndex_.Insert(object, index).node)
        return false;
    return true;
}

bool AlembicCacheReader::BuildChannelLists()
{
    int32_t count = objects_.GetCount();
    for (int32_t i = 0; i < count; ++i) {
        ChannelList* list = FbxNew<ChannelList>();
        if (!list)
            return false;
        list->reader = this;
        list->record = objects_[i];
        // Every record gets a list, even one without channels, to keep both arrays in step. Once
        // added, the list is freed by Reset, also when filling it fails.
        if (channelLists_.Add(list) < 0) {
            FbxDelete(list);
            return false;
        }
        if (!FillChannelList(*list))
            return false;
    }
    return true;
}

bool AlembicCacheReader::FillChannelList(ChannelList& list)
{
    const AlembicSchemaReader* schema = list.record->schema;
    if (!schema)
        return true;
    // Scalars come first, so slots run on across both kinds: with two animated scalars, the first
    // animated array has slot 2.
    for (int pass = 0; pass < 2; ++pass) {
        bool isArray = pass == 1;
        int32_t n = isArray ? schema->GetArrayPropertyCount() : schema->GetScalarPropertyCount();
        for (int32_t i = 0; i < n; ++i) {
            AlembicPropertyHeader header = isArray ? schema->GetArrayProperty(i) : schema->GetScalarProperty(i);
            if (!IsChannelProperty(header))
                continue;
            Channel* channel = FbxNew<Channel>();
            if (!channel)
                return false;
            // This counts within the property's own kind and includes skipped properties, so it
            // differs from the slot: if scalar 0 is constant and scalar 1 animated, slot 0 holds
            // property index 1.
            channel->propertyIndex = i;
            channel->isArray = isArray ? 1 : 0;
            channel->name = header.name;
            // Bytes of one whole element: a kFloat32 property of extent 3 gives 4 * 3 = 12. The
            // largest is 8 * 255 = 2040, and text types give 0.
            channel->valueSize = AlembicDataTypeSize(header.dataType) * header.extent;
            channel->extent = header.extent;
            channel->floating = AlembicDataTypeIsFloating(header.dataType) ? 1 : 0;
            channel->kind = kAlembicChannelOther;
            // Only arrays can become positions, normals or U values. A scalar named "P" stays
            // kAlembicChannelOther, which Read refuses.
            if (isArray) {
                static constexpr struct {
                    const char* name;
                    int32_t kind;
                    AlembicMeshValues values;
                } kKinds[] = {
                    {"P", kAlembicChannelPositions, AlembicMeshValues::kPositions},
                    {"N", kAlembicChannelNormals, AlembicMeshValues::kNormals},
                    {"U", kAlembicChannelUValues, AlembicMeshValues::kUValues},
                };
                for (const auto& row : kKinds) {
                    if (header.name != row.name)
                        continue;
                    channel->kind = row.kind;
                    int32_t elements = 0;
                    if (schema->GetElementCount(row.values, elements))
                        channel->elementCount = elements;
                }
            }
            if (list.channels.Add(channel) < 0) {
                FbxDelete(channel);
                return false;
            }
        }
    }
    return true;
}

AlembicCacheReader::ObjectRecord* AlembicCacheReader::GetObjectRecord(int32_t index) const
{
    return index >= 0 && index < objects_.GetCount() ? objects_[index] : nullptr;
}

AlembicCacheReader::ObjectRecord* AlembicCacheReader::FindObjectRecord(const AlembicObject* object) const
{
    auto* node = objectIndex_.Find(object);
    return node ? GetObjectRecord(node->pair.value) : nullptr;
}

// Splits the name at its last brackets: in "/a/b[P]" they stand at 4 and 6, giving object "/a/b"
// and a property of length 6 - 4 - 1 = 1, "P". Without both brackets the whole text is the object
// name. False means that the object is unknown or memory ran out.
bool AlembicCacheReader::GetChannelIndex(const char* channelName, int32_t& index)
{
    index = 0;
    if (!channelName || !*channelName)
        return false;
    FbxText name(channelName);
    int open = name.ReverseFindChar('[');
    int close = name.ReverseFindChar(']');
    FbxText objectName = name;
    FbxText propertyName;
    if (open >= 0 && close >= 0) {
        objectName = name.Left(size_t(open));
        // A "]" before the last "[" closes nothing: the property name is then empty.
        if (close > open)
            propertyName = name.Mid(size_t(open) + 1, size_t(close - open - 1));
    }
    auto* found = nameIndex_.Find(objectName);
    if (!found)
        return false;
    int32_t object = found->pair.value;
    if (object < 0 || object >= objects_.GetCount())
        return false;
    currentObject_ = object;

    // A property that isn't found keeps slot -1 and still gets an index. The call then succeeds,
    // and the index stands for the object without a channel.
    int32_t slot = -1;
    if (object < channelLists_.GetCount() && channelLists_[object]) {
        const FbxDynArray<Channel*>& channels = channelLists_[object]->channels;
        for (int32_t i = 0; i < channels.GetCount(); ++i)
            if (channels[i]->name == propertyName) {
                slot = i;
                break;
            }
    }
    uint64_t key = PairKey(object, slot);
    // Asking again for the same object and slot returns the earlier index, so repeated lookups
    // don't grow the table.
    if (auto* existing = pairIndex_.Find(key)) {
        index = existing->pair.value;
        return true;
    }
    int32_t next = channelPairs_.GetCount();
    if (channelPairs_.Add(ChannelPair{object, slot}) < 0)
        return false;
    // If the key can't be stored, the pair is taken back, so that no entry remains which a later
    // lookup couldn't find.
    if (!pairIndex_.Insert(key, next).node) {
        (void)channelPairs_.RemoveAt(channelPairs_.GetCount() - 1);
        return false;
    }
    index = next;
    return true;
}

// Makes the index's object the current one, which GetChannelCount then reports on. An index
// outside the table keeps the current object and gives slot -1. True only says that there is a
// current object; callers must still check the list and channel for null.
bool AlembicCacheReader::Resolve(int32_t index, Resolved& resolved)
{
    if (currentObject_ < 0)
        return false;
    resolved.slot = -1;
    // The unsigned comparison rejects negative values as well: -1 becomes 4294967295. The slot
    // test below relies on the same conversion.
    if (uint32_t(index) < uint32_t(channelPairs_.GetCount())) {
        currentObject_ = channelPairs_[index].object;
        resolved.slot = channelPairs_[index].slot;
    }
    resolved.list = currentObject_ < channelLists_.GetCount() ? channelLists_[currentObject_] : nullptr;
    resolved.channel = nullptr;
    if (resolved.list && uint32_t(resolved.slot) < uint32_t(resolved.list->channels.GetCount()))
        resolved.channel = resolved.list->channels[resolved.slot];
    return true;
}

int32_t AlembicCacheReader::GetChannelCount() const
{
    if (currentObject_ < 0 || currentObject_ >= channelLists_.GetCount() || !channelLists_[currentObject_])
        return 0;
    return channelLists_[currentObject_]->channels.GetCount();
}

int32_t AlembicCacheReader::GetChannelSampleCount(int32_t index)
{
    Resolved r;
    if (!Resolve(index, r) || !r.channel || !r.list->record || !r.list->record->schema)
        return 0;
    const AlembicSchemaReader& schema = *r.list->record->schema;
    AlembicPropertyHeader header = r.channel->isArray ? schema.GetArrayProperty(r.channel->propertyIndex)
                                                      : schema.GetScalarProperty(r.channel->propertyIndex);
    // Counts past 32 bits are no sample count a channel can be read by.
    return header.valid && header.sampleCount <= uint32_t(INT32_MAX) ? int32_t(header.sampleCount) : 0;
}

bool AlembicCacheReader::GetChannelName(int32_t index, FbxText& name)
{
    Resolved r;
    if (!Resolve(index, r) || !r.list)
        return false;
    uint32_t count = uint32_t(r.list->channels.GetCount());
    // An index without a channel has slot -1, which turns into 4294967295 here and fails.
    if (uint32_t(r.slot) > count)
        return false;
    name = r.channel ? r.channel->name : FbxText();
    return true;
}

// The range comes from the object's schema, so all channels of one object share it. When the index
// gives no channel, start and stop keep the caller's values.
void AlembicCacheReader::GetAnimationRange(int32_t index, FbxTimeValue& start, FbxTimeValue& stop)
{
    Resolved r;
    if (!Resolve(index, r) || !r.list)
        return;
    if (uint32_t(r.slot) > uint32_t(r.list->channels.GetCount()))
        return;
    const AlembicSchemaReader* schema = r.list->record ? r.list->record->schema : nullptr;
    start = schema ? schema->GetStartTime() : FbxTimeValue(0);
    stop = schema ? schema->GetStopTime() : FbxTimeValue(0);
}

int32_t AlembicCacheReader::GetChannelValueSize(int32_t index)
{
    Resolved r;
    return Resolve(index, r) && r.channel ? r.channel->valueSize : 0;
}

int32_t AlembicCacheReader::GetChannelExtent(int32_t index)
{
    Resolved r;
    return Resolve(index, r) && r.channel ? r.channel->extent : 0;
}

int32_t AlembicCacheReader::GetChannelElementCount(int32_t index)
{
    Resolved r;
    return Resolve(index, r) && r.channel ? r.channel->elementCount : 0;
}

// 0 stands for a non-floating type as well as for an index without a channel.
int32_t AlembicCacheReader::IsChannelFloating(int32_t index)
{
    Resolved r;
    return Resolve(index, r) && r.channel ? r.channel->floating : 0;
}

// Serves just the three array kinds set in FillChannelList; other channels can be described but
// not read.
bool AlembicCacheReader::Read(int32_t index, float* buffer, int32_t elementCount, FbxTimeValue time)
{
    Resolved r;
    if (!Resolve(index, r) || !r.channel || !r.list->record || !r.list->record->schema)
        return false;
    AlembicMeshValues values;
    switch (r.channel->kind) {
    case kAlembicChannelPositions:
        values = AlembicMeshValues::kPositions;
        break;
    case kAlembicChannelNormals:
        values = AlembicMeshValues::kNormals;
        break;
    case kAlembicChannelUValues:
        values = AlembicMeshValues::kUValues;
        break;
    default:
        return false;
    }
    // The last argument is true exactly when transforms were left out of the collected objects.
    return r.list->record->schema->Read(values, time.GetSecondDouble(), buffer, elementCount, hierarchy_ == 0);
}
