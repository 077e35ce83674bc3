#pragma once
// The "Takes" section pieces the FBX 5 and FBX 6 writers share: the take list, the section's
// opening with the current take, and a take's file name, spans and comments.

#include "fileio/fbx/take_files.h"
#include "foundation/dyn_array.h"
#include "foundation/text.h"

#include <string>
#include <unordered_map>

class FbxAnimLayer;
class FbxAnimStack;
class FbxDocument;
class FbxFieldStream;
class FbxScene;
class FbxTakeRecord;

// The scene's animation stack names, deleted when the list ends.
class AnimStackNameList {
public:
    explicit AnimStackNameList(FbxScene* scene);
    ~AnimStackNameList();
    AnimStackNameList(const AnimStackNameList&) = delete;
    AnimStackNameList& operator=(const AnimStackNameList&) = delete;

    const FbxDynArray<FbxText*>& Names() const { return names_; }

private:
    FbxDynArray<FbxText*> names_;
};

// The document's take records by name, as FbxDocument::FindTakeRecord finds them (the first of a
// name), looked up without a walk of the list per take.
class FbxTakeRecordIndex {
public:
    explicit FbxTakeRecordIndex(const FbxDocument& document);
    FbxTakeRecord* Find(const char* name) const;
    // A record the document gained since, unless its name has one already.
    void Add(FbxTakeRecord* record);

private:
    std::unordered_map<std::string, FbxTakeRecord*> byName_;
};

// The takes a writer writes, in the order of the scene's stack names: "Default" and takes not
// selected are passed over; each other comes with its stack, the stack's first layer and its
// take record (a stack without one is given one). A stack that cannot be found or has no layer
// is left out (and gets no take record), the takes after it still come, and Skipped() names
// those left out.
class FbxTakesToWrite {
public:
    struct Take {
        const FbxText* name = nullptr;
        FbxTakeRecord* record = nullptr;
        FbxAnimStack* stack = nullptr;
        FbxAnimLayer* layer = nullptr;
    };
    explicit FbxTakesToWrite(FbxScene* scene);
    // The next take to write; false after the last.
    bool Next(Take& take);
    const FbxText& Skipped() const { return skipped_; }

private:
    FbxScene* scene_;
    AnimStackNameList names_;
    FbxTakeStacks stacks_;
    FbxTakeRecordIndex records_;
    int32_t next_ = 0;
    FbxText skipped_;
};

// The take record a written stack without one gets in the scene, found again; null when the
// scene refuses it. It carries the stack's own description and spans: the scene resets the
// stack from the record it is given, and a blank record would clear them.
FbxTakeRecord* GiveStackTakeRecord(FbxScene* scene, FbxAnimStack* stack, const FbxText& name);

// The section's banner, then "Takes" opened (field and block) with its "Current" record.
void BeginTakesSection(FbxFieldStream& stream, FbxScene* scene);

// The take's file name: the stack's name with blanks and tabs as "_", then ".tak".
FbxText TakeFileName(const char* stackName);

// "LocalTime", "ReferenceTime" and "Comments" of a take. An unset span (0 to 0) is first set to
// the animation interval of the camera switcher and the scene's nodes on the stack, or to the
// first second when nothing is animated; the reference span of a stack that holds a 0 to 0
// local span as its own is written as the stack holds it.
void WriteTakeSpans(FbxFieldStream& stream, FbxScene* scene, FbxAnimStack* stack, FbxTakeRecord& take);
