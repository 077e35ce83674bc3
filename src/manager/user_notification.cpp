/*
 * Collects notices about problems by identifier, then shows them through virtual hooks and writes
 * them as log messages. Init registers the standard entries; AddDetail marks an entry as raised,
 * stores a new detail text in it and appends a record pointing at the entry. The output methods
 * walk either the entries or the records, hand each to PresentEntry and, unless told not to, pass
 * it to WriteEntryToLog, which needs an emitter. Records hold plain pointers into the entry list,
 * so records are always cleared before entries. A filter works on copies of its own, taken when it
 * is constructed.
 */
#include "manager/user_notification.h"

#include "foundation/memory.h"
#include "foundation/path_tools.h"
#include "manager/logger.h"
#include "manager/manager.h"
#include "manager/message.h"
#include "object/object.h"

#include <cstring>
#include <new>

namespace {

// Allocates with FbxMemAlloc and constructs in place, giving null when the allocation fails, so
// callers must test the result. Objects made here must go back through DeleteObject, since plain
// delete would not match the allocator.
template <class T, class... Args>
T* NewObject(Args&&... args)
{
    void* block = FbxMemAlloc(sizeof(T));
    return block ? new (block) T(static_cast<Args&&>(args)...) : nullptr;
}

template <class T>
void DeleteObject(T* object)
{
    if (object) {
        object->~T();
        FbxMemFree(object);
    }
}

// The sorted map takes pointer-typed keys, so an identifier is converted before each insertion or
// lookup; the result is a key, not an address to read from.
const void* Key(int32_t id)
{
    return FbxSortedPtrMap::IntKey(id);
}

struct StandardEntry {
    int32_t id;
    const char* name;
    const char* description;
    int32_t entryClass;
};

// Row order becomes list order, which is not identifier order: kReadingWritingFile (7) stands
// before kEmbedMedia (6), so EntryAt(6) gives the entry with id 7. Use EntryById to find an entry
// by its identifier.
constexpr StandardEntry kStandardEntries[] = {
    {FbxUserNotification::kInvalidBindPose, "BindPose - Invalid BindPose", "This object is not a BindPose.",
     FbxNotificationEntry::ClassError},
    {FbxUserNotification::kInvalidBindPoseArgument, "BindPose - Invalid Argument", "The pRoot pointer is NULL.",
     FbxNotificationEntry::ClassError},
    {FbxUserNotification::kIncompleteBindPoseParents, "BindPose - Incomplete BindPose [nodes parents]",
     "The following parent and/or ancestor node(s) is/are not part of the BindPose definition.",
     FbxNotificationEntry::ClassWarning},
    {FbxUserNotification::kIncompleteBindPoseLinks, "BindPose - Incomplete BindPose [link nodes]",
     "The following Link node(s) is/are not part of the BindPose definition.", FbxNotificationEntry::ClassWarning},
    {FbxUserNotification::kIncompleteBindPoseLinkParents, "BindPose - Incomplete BindPose [link nodes parents]",
     "The following parent and/or ancestor node of the Link(s) is/are not part of the BindPose definition.",
     FbxNotificationEntry::ClassWarning},
    {FbxUserNotification::kMismatchedBindPoseMatrices, "BindPose - Mismatched Matrices",
     "The relative matrix of the following link(s) do not match the one stored in the BindPose definition.",
     FbxNotificationEntry::ClassWarning},
    {FbxUserNotification::kReadingWritingFile, "Reading or writing file.",
     "While reading or writing a file the following notifications have been raised.",
     FbxNotificationEntry::ClassWarning},
    {FbxUserNotification::kEmbedMedia, "Embed Media:",
     "The following texture(s) will not be embedded in your scene, as the plug-in cannot locate them:",
     FbxNotificationEntry::ClassWarning},
};

} // namespace

// --- FbxNotificationEntry ---------------------------------------------------------------------------

FbxNotificationEntry::FbxNotificationEntry(int32_t entryClass, const char* name, const char* description,
                                           const char* firstDetail, bool unraised)
    : unraised_(unraised ? 1 : 0), class_(entryClass), name_(name ? name : ""),
      description_(description ? description : "")
{
    if (firstDetail && firstDetail[0])
        AddDetailText(firstDetail);
}

FbxNotificationEntry::FbxNotificationEntry(const FbxNotificationEntry& other, bool withoutDetails)
    : unraised_(other.unraised_), class_(other.class_), name_(other.name_), description_(other.description_)
{
    // Details are added again one by one so that the copy owns its texts and its index points at
    // its own characters, not at those of the source.
    if (!withoutDetails)
        for (const FbxText* detail : other.details_)
            AddDetailText(detail->CStr());
}

FbxNotificationEntry::~FbxNotificationEntry()
{
    for (FbxText* detail : details_)
        DeleteObject(detail);
    details_.ArrayFree();
}

const FbxText* FbxNotificationEntry::DetailAt(int32_t index) const
{
    // A record without a detail of its own carries -1 and gets null here, which the filter turns
    // into an empty text.
    return index >= 0 && index < details_.GetCount() ? details_[index] : nullptr;
}

// Stores the text in the list first, because its position is the value the index needs. The index
// key is the stored detail's own character pointer, so a detail must stay alive and unchanged as
// long as the entry does. Each failure undoes the earlier steps, leaving list and index in
// agreement.
int32_t FbxNotificationEntry::AddDetailText(const char* text)
{
    FbxText* detail = NewObject<FbxText>(text ? text : "");
    if (!detail)
        return -1;
    int32_t index = details_.Add(detail);
    if (index < 0) {
        DeleteObject(detail);
        return -1;
    }
    // A repeated text keeps its first index; the detail is kept either way.
    if (!detailIndex_.Insert(detail->CStr(), index).node) {
        // The new detail is the last one, so taking it out shifts no other index.
        details_.RemoveAt(index);
        DeleteObject(detail);
        return -1;
    }
    return index;
}

int32_t FbxNotificationEntry::FindDetail(const char* text) const
{
    // Null is looked up as the empty text, matching how AddDetailText stores it.
    const auto* found = detailIndex_.Find(text ? text : "");
    return found ? found->pair.value : -1;
}

const char* FbxNotificationEntry::ClassName(int32_t entryClass)
{
    switch (entryClass) {
    case ClassWarning:
        return "WARNING";
    case ClassInfo:
        return "INFO   ";
    default:
        return "ERROR  ";
    }
}

// --- FbxUserNotification ----------------------------------------------------------------------------

FbxUserNotification* FbxUserNotification::GetOrCreate(FbxSdkManager* manager, const char* logFileName,
                                                       const char* openingText)
{
    if (!manager)
        return nullptr;
    FbxUserNotification* notification = manager->GetUserNotification();
    // An existing notification is returned as it is; the log file name and opening text passed in
    // are then ignored.
    if (notification)
        return notification;
    notification = NewObject<FbxUserNotification>(manager, logFileName, openingText);
    if (!notification)
        return nullptr;
    // Opened before it is installed, so the init hooks run while the manager still has no
    // notification.
    notification->Init();
    manager->SetUserNotification(notification);
    return notification;
}

void FbxUserNotification::DestroyManagerInstance(FbxSdkManager* manager)
{
    FbxUserNotification* notification = manager ? manager->GetUserNotification() : nullptr;
    if (!notification)
        return;
    // Close must come before destruction: its hooks reach a derived class's overrides only while
    // the object is whole, and the destructor calls no hooks.
    notification->Close();
    DeleteObject(notification);
    manager->SetUserNotification(nullptr);
}

// Only stores its arguments; nothing is opened or registered until Init. Null texts become empty,
// and an empty log file name makes Init skip the file logger.
FbxUserNotification::FbxUserNotification(FbxSdkManager* manager, const char* logFileName, const char* openingText)
    : logFileName_(logFileName ? logFileName : ""), openingText_(openingText ? openingText : ""), manager_(manager)
{
}

FbxUserNotification::~FbxUserNotification()
{
    ClearRecords();
    ClearEntries();
    ReleaseLogger();
    records_.ArrayFree();
    entries_.ArrayFree();
}

// Default location of the log file. Init asks for it through this virtual method, so a derived
// class can choose another folder.
void FbxUserNotification::LogFolder(FbxText& folder)
{
    folder = FbxPathTools::GetTempFolder();
}

void FbxUserNotification::Init()
{
    FbxText folder;
    LogFolder(folder);
    // The emitter is fetched only within this branch. Without a log file name nothing is written
    // to the log unless SetMessageEmitter supplies an emitter.
    if (!logFileName_.IsEmpty()) {
        // A reopened notification replaces its logger rather than leaving one on the emitter.
        ReleaseLogger();
        fileLogger_ = NewObject<FbxFileLogger>();
        if (fileLogger_) {
            FbxText path = FbxPathTools::Clean((folder + "\\" + logFileName_).CStr());
            // The folder comes from the joined path rather than from LogFolder's answer, so a
            // folder part inside logFileName_ counts too.
            FbxPathTools::CreateFolder(FbxPathTools::GetFolderName(path.CStr()).CStr());
            fileLogger_->Open(path.CStr(), false);
            emitter_ = manager_ ? manager_->GetMessageEmitter() : nullptr;
            if (emitter_) {
                // The logger must be listening before the opening text is emitted, or that text
                // would not reach the file.
                emitter_->AddListener(fileLogger_);
                if (FbxLogMsg* message = FbxLogMsg::CreateInfo(openingText_.CStr(), nullptr))
                    emitter_->Emit(message);
            }
        }
    }
    // Opening again starts afresh: earlier records and entries added through AddEntry are dropped,
    // and only the standard ones return.
    ClearRecords();
    ClearEntries();
    RegisterStandardEntries();
    // The hooks run after the standard entries exist, so they can add more, but an identifier
    // already taken keeps its standard texts. initialized_ is still 0 on a first opening, so
    // EntryById gives null and EntryCount gives -1 here, while AddEntry and AddDetail already
    // work.
    InitHook1();
    InitHook2();
    initialized_ = 1;
}

void FbxUserNotification::Close()
{
    if (!initialized_)
        return;
    // These two hooks still see the entries, the records and the logger. OnClose runs after all of
    // them are gone, and its result is not used. A second Close returns at the test above without
    // calling any hook.
    CloseHook1();
    CloseHook2();
    ClearRecords();
    ClearEntries();
    ReleaseLogger();
    OnClose();
    initialized_ = 0;
}

void FbxUserNotification::ReleaseLogger()
{
    if (!fileLogger_)
        return;
    // Taken off the emitter before it is destroyed; otherwise the emitter would keep a pointer to
    // freed memory.
    if (emitter_)
        emitter_->RemoveListener(fileLogger_);
    DeleteObject(fileLogger_);
    fileLogger_ = nullptr;
    // Forgetting the emitter also stops log output until Init or SetMessageEmitter provides one.
    // An emitter set while there is no file logger is kept, because of the early return above.
    emitter_ = nullptr;
}

void FbxUserNotification::ClearRecords()
{
    for (FbxNotificationRecord* record : records_)
        DeleteObject(record);
    records_.Clear();
}

// The list owns the entries and the map only refers to them, so both are emptied together. Call
// ClearRecords first, because records point at these entries.
void FbxUserNotification::ClearEntries()
{
    for (FbxNotificationEntry* entry : entries_)
        DeleteObject(entry);
    entries_.Clear();
    entriesById_.Clear();
}

void FbxUserNotification::RegisterStandardEntries()
{
    for (const StandardEntry& standard : kStandardEntries)
        AddEntry(standard.id, standard.name, standard.description, standard.entryClass);
}

// The first registration of an identifier wins; later names, descriptions and classes for it are
// ignored. An entry ends up in both the list and the map or in neither. The returned id does not
// show whether memory ran out; EntryById can tell once the notification is initialised.
int32_t FbxUserNotification::AddEntry(int32_t id, const char* name, const char* description, int32_t entryClass)
{
    if (entriesById_.Find(Key(id)))
        return id;
    FbxNotificationEntry* entry = NewObject<FbxNotificationEntry>(entryClass, name, description, "", true);
    if (!entry)
        return id;
    if (entries_.Add(entry) < 0) {
        DeleteObject(entry);
        return id;
    }
    if (!entriesById_.Insert(Key(id), entry)) {
        // The entry was just appended, so it is the last one in the list.
        entries_.RemoveAt(entries_.GetCount() - 1);
        DeleteObject(entry);
    }
    return id;
}

// Adds one record for each raise, even when the detail is already known. Raising a fresh entry
// with "a.png", "b.png" and "a.png" again gives records with detail indexes 0, 1 and -1, while the
// entry keeps two details. The -1 also stands for an empty detail or one that could not be stored.
int32_t FbxUserNotification::AddDetail(int32_t id, const char* detail)
{
    if (id < 0)
        return -1;
    auto* entry = static_cast<FbxNotificationEntry*>(entriesById_.Find(Key(id)));
    if (!entry)
        return -1;
    // The entry counts as raised from here on, even if creating the record fails below; log output
    // and filters skip entries that are still unraised.
    entry->SetUnraised(0);
    const char* text = detail ? detail : "";
    int32_t detailIndex = -1;
    if (text[0] && entry->FindDetail(text) < 0)
        detailIndex = entry->AddDetailText(text);
    FbxNotificationRecord* record = NewObject<FbxNotificationRecord>();
    if (!record)
        return -1;
    record->entry = entry;
    record->detailIndex = detailIndex;
    int32_t index = records_.Add(record);
    if (index < 0)
        DeleteObject(record);
    return index;
}

int32_t FbxUserNotification::AddObjectDetail(int32_t id, const FbxObject* object)
{
    return object ? AddDetail(id, object->Name()) : -1;
}

int32_t FbxUserNotification::EntryCount() const
{
    return initialized_ ? entries_.GetCount() : -1;
}

int32_t FbxUserNotification::AccumulatedCount() const
{
    return initialized_ ? records_.GetCount() : -1;
}

FbxNotificationEntry* FbxUserNotification::EntryById(int32_t id)
{
    return initialized_ ? static_cast<FbxNotificationEntry*>(entriesById_.Find(Key(id))) : nullptr;
}

FbxNotificationEntry* FbxUserNotification::EntryAt(int32_t index) const
{
    if (!initialized_ || index < 0 || index >= entries_.GetCount())
        return nullptr;
    return entries_[index];
}

int32_t FbxUserNotification::AccumulatedAt(int32_t index, FbxNotificationEntry*& entry) const
{
    // Cleared first so that callers can tell the cases apart: 0 with a null entry means not
    // initialised, whereas 0 with an entry is the first detail.
    entry = nullptr;
    if (!initialized_)
        return 0;
    // The answer is -2 because -1 is a valid result, meaning a record without a detail of its own.
    if (index < 0 || index >= records_.GetCount())
        return -2;
    entry = records_[index]->entry;
    return records_[index]->detailIndex;
}

// The base version shows nothing and reports success; derived classes override it to display an
// entry. An override must accept a null entry, since Output and OutputById pass on whatever their
// lookup returned.
bool FbxUserNotification::PresentEntry(bool, FbxNotificationEntry*, int32_t)
{
    return true;
}

// Presents every record even after one has failed, and returns true only if all succeeded; an
// empty list counts as success.
bool FbxUserNotification::PresentAccumulated(bool flag, FbxDynArray<FbxNotificationRecord*>& records)
{
    if (!flag)
        return true;
    bool all = true;
    for (FbxNotificationRecord* record : records)
        if (!PresentEntry(flag, record->entry, record->detailIndex))
            all = false;
    return all;
}

// Works like PresentAccumulated but passes each registered entry, raised or not, with all its
// details. An override of PresentEntry that wants only raised ones has to check GetUnraised.
bool FbxUserNotification::PresentEntries(bool flag, FbxDynArray<FbxNotificationEntry*>& entries)
{
    if (!flag)
        return true;
    bool all = true;
    for (FbxNotificationEntry* entry : entries)
        if (!PresentEntry(flag, entry, -1))
            all = false;
    return all;
}

bool FbxUserNotification::Output(int32_t kind, int32_t index, bool withoutLog)
{
    if (!initialized_ || index < -1 || (kind != 0 && kind != 1))
        return false;
    bool result = false;
    if (kind == 0) {
        if (index == -1)
            result = PresentEntries(true, entries_);
        else
            result = PresentEntry(true, EntryAt(index), -1);
    } else if (index == -1) {
        result = PresentAccumulated(true, records_);
    } else {
        if (index >= records_.GetCount())
            return false;
        const FbxNotificationRecord& record = *records_[index];
        // A detail index of -1 passes this test and asks the hook for every detail of the entry.
        if (record.detailIndex >= record.entry->DetailCount())
            return false;
        result = PresentEntry(true, record.entry, record.detailIndex);
    }
    // Logging does not depend on whether the presentation succeeded; only the early returns above
    // skip it.
    if (!withoutLog)
        WriteToLog(kind, index);
    return result;
}

bool FbxUserNotification::OutputById(int32_t id, int32_t kind, bool withoutLog)
{
    if (!initialized_ || kind < 0 || kind > 1)
        return false;
    FbxNotificationEntry* entry = EntryById(id);
    bool result = false;
    if (kind == 0) {
        result = PresentEntry(true, entry, -1);
    } else {
        // Presents each matching record in the order raised, and the result is that of the last
        // one. For an unknown id the entry is null, no record matches and the result stays false.
        for (FbxNotificationRecord* record : records_)
            if (record->entry == entry && record->detailIndex < entry->DetailCount())
                result = PresentEntry(true, entry, record->detailIndex);
    }
    // For both kinds the log gets a single line with all the entry's details, not one line per
    // record.
    if (!withoutLog)
        WriteEntryToLog(entry, -1);
    return result;
}

// Shows and logs a one-off message through a temporary entry that never joins the lists, so the
// counts do not change. The entry is destroyed before returning, so a PresentEntry override must
// not keep the pointer.
bool FbxUserNotification::OutputMessage(const char* name, const char* description, int32_t entryClass,
                                        bool withoutLog)
{
    if (!initialized_)
        return false;
    // Created as already raised, because WriteEntryToLog skips unraised entries.
    FbxNotificationEntry* entry = NewObject<FbxNotificationEntry>(entryClass, name, description, "", false);
    if (!entry)
        return false;
    bool result = PresentEntry(true, entry, -1);
    if (!withoutLog)
        WriteEntryToLog(entry, -1);
    DeleteObject(entry);
    return result;
}

// Moves the filter's own cursor and resets it at the end, so a walk the caller had under way is
// lost. Returns true if at least one entry was presented, unlike PresentEntries, which needs all
// of them.
bool FbxUserNotification::OutputFilter(FbxNotificationFilter& filter, bool withoutLog)
{
    if (!initialized_ || filter.GetCount() == 0)
        return false;
    bool any = false;
    for (FbxNotificationEntry* entry = filter.First(); entry; entry = filter.Next()) {
        if (PresentEntry(true, entry, -1))
            any = true;
        if (!withoutLog)
            WriteEntryToLog(entry, -1);
    }
    filter.Reset();
    return any;
}

void FbxUserNotification::WriteToLog(int32_t kind, int32_t start)
{
    if (!initialized_ || start < -1)
        return;
    if (kind == 0) {
        if (start == -1) {
            for (FbxNotificationEntry* entry : entries_)
                WriteEntryToLog(entry, -1);
        } else {
            WriteEntryToLog(EntryAt(start), -1);
        }
    } else if (kind == 1) {
        int32_t first = start == -1 ? 0 : start;
        // A single start covers one record: start 2 gives the range 2 to 3. With start 5 and only
        // three records, the second loop condition ends the loop at once.
        int32_t end = start == -1 ? records_.GetCount() : start + 1;
        for (int32_t i = first; i < end && i < records_.GetCount(); ++i) {
            const FbxNotificationRecord& record = *records_[i];
            if (record.detailIndex < record.entry->DetailCount())
                WriteEntryToLog(record.entry, record.detailIndex);
        }
    }
}

namespace {

// Details are names read from files: a line break in one (a line feed, a carriage return, or the
// backslash-n pair the file logger turns into a break) is written as a visible escape, so a
// detail can never start a log line of its own.
void AppendDetail(FbxText& line, const FbxText& detail)
{
    line += " ";
    // Only the backslash of a backslash-n pair is replaced; the n is copied on the next pass,
    // giving \x5Cn. Looking one character ahead stays within the text, since the terminator
    // follows the last character.
    for (const char* p = detail.CStr(); *p; ++p) {
        if (*p == '\n')
            line += "\\x0A";
        else if (*p == '\r')
            line += "\\x0D";
        else if (p[0] == '\\' && p[1] == 'n')
            line += "\\x5C";
        else
            line += *p;
    }
}

} // namespace

// With detail indexes 0 and 1 holding a.png and b.png, -1 ends the line with " a.png b.png" and 1
// ends it with " b.png". Any other index without a detail adds nothing after the description.
FbxText FbxUserNotification::LogLine(const FbxNotificationEntry& entry, int32_t detailIndex)
{
    FbxText line = "[";
    line += FbxNotificationEntry::ClassName(entry.GetClass());
    line += "] ";
    line += entry.GetName();
    line += " - ";
    line += entry.GetDescription();
    if (detailIndex == -1) {
        for (const FbxText* detail : entry.GetDetails())
            AppendDetail(line, *detail);
    } else if (const FbxText* detail = entry.DetailAt(detailIndex)) {
        AppendDetail(line, *detail);
    }
    return line;
}

void FbxUserNotification::WriteEntryToLog(const FbxNotificationEntry* entry, int32_t detailIndex)
{
    // Skipping unraised entries lets WriteToLog pass the whole list and still write only what was
    // raised. A null entry from a failed lookup is ignored here too.
    if (!initialized_ || !entry || entry->GetUnraised() || !emitter_)
        return;
    FbxText line = LogLine(*entry, detailIndex);
    FbxLogMsg* message = nullptr;
    // Unknown classes become errors, as in ClassName, so the kind of message agrees with the label
    // in the line.
    switch (entry->GetClass()) {
    case FbxNotificationEntry::ClassWarning:
        message = FbxLogMsg::CreateWarning(line.CStr(), nullptr);
        break;
    case FbxNotificationEntry::ClassInfo:
        message = FbxLogMsg::CreateInfo(line.CStr(), nullptr);
        break;
    default:
        message = FbxLogMsg::CreateError(line.CStr(), nullptr);
        break;
    }
    if (message)
        emitter_->Emit(message);
}

// --- FbxNotificationFilter --------------------------------------------------------------------------

FbxNotificationFilter::FbxNotificationFilter(FbxUserNotification& notification, int32_t classMask, int32_t kind,
                                             bool withoutDetails)
    : classMask_(classMask), withoutDetails_(withoutDetails ? 1 : 0), kind_(kind)
{
    // The mask and kind must already be set, as Fill reads them. During construction this call
    // runs this class's Fill, even when a derived class overrides it.
    Fill(notification);
}

// The entries are the filter's own copies: they outlive a Close of the notification, but pointers
// obtained from First, Next or Previous end with the filter.
FbxNotificationFilter::~FbxNotificationFilter()
{
    for (FbxNotificationEntry* entry : entries_)
        DeleteObject(entry);
    entries_.ArrayFree();
}

void FbxNotificationFilter::Fill(FbxUserNotification& notification)
{
    if (!notification.IsInitialized())
        return;
    // Takes ownership of the copy. One that could not be created or stored is dropped, so the
    // filter may hold fewer entries when memory runs out.
    auto keep = [this](FbxNotificationEntry* copy) {
        if (copy && entries_.Add(copy) < 0)
            DeleteObject(copy);
    };
    // The mask combines class bits: 3 (1 + 2) selects errors and warnings and leaves out
    // information, which is 4.
    if (kind_ == 0) {
        for (FbxNotificationEntry* entry : notification.entries_)
            if ((entry->GetClass() & classMask_) != 0 && !entry->GetUnraised())
                keep(NewObject<FbxNotificationEntry>(*entry, withoutDetails_ != 0));
    } else if (kind_ == 1) {
        for (FbxNotificationRecord* record : notification.records_) {
            const FbxNotificationEntry* entry = record->entry;
            if ((entry->GetClass() & classMask_) == 0 || entry->GetUnraised())
                continue;
            const FbxText* detail = entry->DetailAt(record->detailIndex);
            // Each record becomes an entry holding just the detail it added, so an entry raised
            // three times yields three copies. A record with index -1 gives a copy without
            // details.
            keep(NewObject<FbxNotificationEntry>(entry->GetClass(), entry->GetName().CStr(),
                                                 entry->GetDescription().CStr(), detail ? detail->CStr() : "",
                                                 false));
        }
    }
}

FbxNotificationEntry* FbxNotificationFilter::First()
{
    if (entries_.IsEmpty())
        return nullptr;
    cursor_ = 0;
    return entries_[0];
}

// Stepping back from the first entry leaves the cursor at -1, so both directions return null until
// First is called again.
FbxNotificationEntry* FbxNotificationFilter::Previous()
{
    if (cursor_ == -1 || entries_.IsEmpty())
        return nullptr;
    --cursor_;
    return cursor_ >= 0 ? entries_[cursor_] : nullptr;
}

// Needs First to have been called. Past the end the cursor rests at the count: with three entries
// it stops at 3, further calls keep returning null, and Previous then gives the entry at index 2.
FbxNotificationEntry* FbxNotificationFilter::Next()
{
    if (cursor_ == -1)
        return nullptr;
    if (cursor_ < entries_.GetCount())
        ++cursor_;
    return cursor_ < entries_.GetCount() ? entries_[cursor_] : nullptr;
}
