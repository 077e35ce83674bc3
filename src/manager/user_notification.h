#pragma once
// User notification: problems worth telling a user about while files are read and written.
// Code that meets a problem raises a registered entry (by identifier) with a detail text such
// as a node or media name; the collected entries can be presented through overridable hooks
// and written as log messages through the manager's message emitter, to a log file in the log
// folder (opened for appending) when a log file name was given.
//
// A manager has at most one notification; code that raises entries asks the manager for it
// and does nothing when there is none.

#include "foundation/dyn_array.h"
#include "foundation/ordered_map.h"
#include "foundation/sorted_map.h"
#include "foundation/text.h"

#include <cstdint>

class FbxFileLogger;
class FbxMessageEmitter;
class FbxObject;
class FbxSdkManager;

class FbxNotificationEntry {
public:
    static constexpr int32_t ClassError = 1;
    static constexpr int32_t ClassWarning = 2;
    static constexpr int32_t ClassInfo = 4;

    // The first detail is added only when it is not empty.
    FbxNotificationEntry(int32_t entryClass, const char* name, const char* description, const char* firstDetail,
                         bool unraised);
    FbxNotificationEntry(const FbxNotificationEntry& other, bool withoutDetails);
    FbxNotificationEntry(const FbxNotificationEntry&) = delete;
    FbxNotificationEntry& operator=(const FbxNotificationEntry&) = delete;
    ~FbxNotificationEntry();

    int32_t GetClass() const { return class_; }
    FbxText GetName() const { return name_; }
    FbxText GetDescription() const { return description_; }
    int32_t DetailCount() const { return details_.GetCount(); }
    // Null outside 0 .. count - 1.
    const FbxText* DetailAt(int32_t index) const;
    uint8_t GetUnraised() const { return unraised_; }
    void SetUnraised(uint8_t unraised) { unraised_ = unraised; }
    const FbxDynArray<FbxText*>& GetDetails() const { return details_; }

    // Appends a copy; its index, -1 when memory runs out.
    int32_t AddDetailText(const char* text);
    // The index of a detail equal byte for byte to the text, -1 when none is.
    int32_t FindDetail(const char* text) const;

    // Seven characters: "ERROR  ", "WARNING", "INFO   "; any other class gives the first.
    static const char* ClassName(int32_t entryClass);

private:
    uint8_t unraised_ = 0;
    int32_t class_ = ClassError;
    FbxText name_;
    FbxText description_;
    FbxDynArray<FbxText*> details_;
    // Each distinct detail text (the detail's own characters) to its first index.
    FbxOrderedMap<const char*, int32_t, FbxTextOrder> detailIndex_;
};

// One raise: the entry and the index of the detail it added (-1 when it added none).
struct FbxNotificationRecord {
    FbxNotificationEntry* entry = nullptr;
    int32_t detailIndex = -1;
};

class FbxNotificationFilter;

class FbxUserNotification {
public:
    // Standard entry identifiers.
    static constexpr int32_t kInvalidBindPose = 0;
    static constexpr int32_t kInvalidBindPoseArgument = 1;
    static constexpr int32_t kIncompleteBindPoseParents = 2;
    static constexpr int32_t kIncompleteBindPoseLinks = 3;
    static constexpr int32_t kIncompleteBindPoseLinkParents = 4;
    static constexpr int32_t kMismatchedBindPoseMatrices = 5;
    static constexpr int32_t kEmbedMedia = 6;
    static constexpr int32_t kReadingWritingFile = 7;

    // The manager's notification; when it has none, a new one with these texts is opened and
    // installed. Null when the manager is null or memory runs out.
    static FbxUserNotification* GetOrCreate(FbxSdkManager* manager, const char* logFileName, const char* openingText);
    // Closes and destroys the manager's notification, if any, and installs null.
    static void DestroyManagerInstance(FbxSdkManager* manager);

    FbxUserNotification(FbxSdkManager* manager, const char* logFileName, const char* openingText);
    FbxUserNotification(const FbxUserNotification&) = delete;
    FbxUserNotification& operator=(const FbxUserNotification&) = delete;
    // Frees what an open notification holds and takes its log file off the emitter (no hooks).
    virtual ~FbxUserNotification();

    // Opens: the log file (when named), then the standard entries, all unraised.
    void Init();
    // Closes: hooks, entries and records cleared, the log file taken off the emitter.
    void Close();
    bool IsInitialized() const { return initialized_ != 0; }

    // Registers an unraised entry when none has the id; returns the id in every case.
    int32_t AddEntry(int32_t id, const char* name, const char* description, int32_t entryClass);
    // Raises the entry with a detail (a repeated or empty detail adds none). The new record's
    // index, -1 when no entry has the id.
    int32_t AddDetail(int32_t id, const char* detail);
    int32_t Raise(int32_t id) { return AddDetail(id, ""); }
    // The object's current name as detail; -1 for a null object.
    int32_t AddObjectDetail(int32_t id, const FbxObject* object);

    // -1 when not initialised.
    int32_t EntryCount() const;
    int32_t AccumulatedCount() const;
    FbxNotificationEntry* EntryById(int32_t id);
    FbxNotificationEntry* EntryAt(int32_t index) const;
    // The record's detail index and entry; 0 and null when not initialised, -2 and null
    // outside the list.
    int32_t AccumulatedAt(int32_t index, FbxNotificationEntry*& entry) const;

    // kind 0: entries, 1: accumulated records; index -1 for all.
    bool Output(int32_t kind, int32_t index = -1, bool withoutLog = false);
    bool OutputById(int32_t id, int32_t kind, bool withoutLog = false);
    bool OutputMessage(const char* name, const char* description, int32_t entryClass, bool withoutLog = false);
    bool OutputFilter(FbxNotificationFilter& filter, bool withoutLog = false);

    void SetMessageEmitter(FbxMessageEmitter* emitter) { emitter_ = emitter; }
    FbxMessageEmitter* GetMessageEmitter() const { return emitter_; }
    FbxFileLogger* GetFileLogger() const { return fileLogger_; }
    FbxSdkManager* GetManager() const { return manager_; }

    void WriteToLog(int32_t kind, int32_t start = -1);
    // Detail -1 writes every detail.
    void WriteEntryToLog(const FbxNotificationEntry* entry, int32_t detailIndex);
    // "[" class name "] " name " - " description, then " " and each detail written.
    static FbxText LogLine(const FbxNotificationEntry& entry, int32_t detailIndex);

protected:
    virtual void LogFolder(FbxText& folder);
    virtual bool OnClose() { return true; }
    virtual void InitHook1() {}
    virtual void CloseHook2() {}
    virtual void InitHook2() {}
    // Detail -1 asks for every detail.
    virtual bool PresentEntry(bool flag, FbxNotificationEntry* entry, int32_t detailIndex);
    virtual bool PresentAccumulated(bool flag, FbxDynArray<FbxNotificationRecord*>& records);
    virtual bool PresentEntries(bool flag, FbxDynArray<FbxNotificationEntry*>& entries);
    virtual void CloseHook1() {}

private:
    void ClearRecords();
    void ClearEntries();
    void RegisterStandardEntries();
    void ReleaseLogger();

    FbxText logFileName_;
    FbxFileLogger* fileLogger_ = nullptr;
    FbxMessageEmitter* emitter_ = nullptr;
    uint8_t initialized_ = 0;
    FbxText openingText_;
    FbxSortedPtrMap entriesById_;
    FbxDynArray<FbxNotificationEntry*> entries_;
    FbxDynArray<FbxNotificationRecord*> records_;
    FbxSdkManager* manager_ = nullptr;

    friend class FbxNotificationFilter;
};

// Copies of the raised entries (kind 0) or of the accumulated records (kind 1) whose class
// has a bit in common with the mask.
class FbxNotificationFilter {
public:
    FbxNotificationFilter(FbxUserNotification& notification, int32_t classMask, int32_t kind, bool withoutDetails);
    FbxNotificationFilter(const FbxNotificationFilter&) = delete;
    FbxNotificationFilter& operator=(const FbxNotificationFilter&) = delete;
    virtual ~FbxNotificationFilter();

    int32_t GetCount() const { return entries_.GetCount(); }
    void Reset() { cursor_ = -1; }
    FbxNotificationEntry* First();
    FbxNotificationEntry* Previous();
    FbxNotificationEntry* Next();

protected:
    virtual void Fill(FbxUserNotification& notification);

private:
    int32_t cursor_ = -1;
    int32_t classMask_ = 0;
    uint8_t withoutDetails_ = 0;
    int32_t kind_ = 0;
    FbxDynArray<FbxNotificationEntry*> entries_;
};
