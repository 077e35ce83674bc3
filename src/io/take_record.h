#pragma once
// FbxTakeRecord: one take (animation stack) of a file as the readers list it. The readers fill
// it from the file's take list, the importer hands copies to its caller, documents keep arrays of
// them and the writers skip takes whose record is not selected.

#include "foundation/dyn_array.h"
#include "foundation/text.h"
#include "foundation/time.h"

#include <cstdint>

// A named value carried with a take record; copied with it, read by nothing in the library.
struct FbxTakeRecordPair {
    using FbxRelocatable = void;
    FbxText name;
    int32_t value = 0;
};

class FbxTakeRecord {
public:
    FBX_HANDLER_ALLOCATED
    FbxTakeRecord() = default;
    FbxTakeRecord(const FbxTakeRecord& other) { Copy(other); }
    FbxTakeRecord& operator=(const FbxTakeRecord& other)
    {
        Assign(other);
        return *this;
    }
    virtual ~FbxTakeRecord() = default;

    // Back to the initial values.
    void Init();
    // Every field; the pair list becomes an independent copy. False when the pair list could
    // not be allocated (it is then empty and the current pair -1; the other fields are copied).
    bool Copy(const FbxTakeRecord& other);
    // As Copy, and nothing when other is this record.
    bool Assign(const FbxTakeRecord& other);
    // Releases the texts and the pair list.
    void Destroy();

    bool CopyPairs(const FbxTakeRecord& other);

    FbxText name;        // the take's name
    FbxText importName;  // the name under which the take is imported
    FbxText description; // from the take's comments
    bool selected = true; // imported and written
    FbxTimeRange localTimeSpan{FbxTimeValue(0), FbxTimeValue(0)};
    FbxTimeRange referenceTimeSpan{FbxTimeValue(0), FbxTimeValue(0)};
    int64_t extraValue64 = 0;
    int32_t extraValue32 = 1;
    FbxDynArray<FbxTakeRecordPair> pairs;
    int32_t currentPair = -1;
};
