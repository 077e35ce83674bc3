/*
 * Resets, copies and releases take records. Copy assigns the texts, time spans and plain values
 * first, then hands the pair list, the one part whose failure is reported, to CopyPairs. Init is
 * Destroy followed by the starting values.
 */
#include "io/take_record.h"

void FbxTakeRecord::Init()
{
    Destroy();
    selected = true;
    localTimeSpan = FbxTimeRange(FbxTimeValue(0), FbxTimeValue(0));
    referenceTimeSpan = FbxTimeRange(FbxTimeValue(0), FbxTimeValue(0));
    extraValue64 = 0;
    extraValue32 = 1;
    currentPair = -1;
}

bool FbxTakeRecord::CopyPairs(const FbxTakeRecord& other)
{
    if (&other == this)
        return true;
    // Built aside so a failed copy leaves no half list behind.
    FbxDynArray<FbxTakeRecordPair> copy;
    if (!copy.Append(other.pairs.GetData(), other.pairs.GetCount())) {
        // The old pairs go too: kept, they would belong to a different take than the fields Copy
        // has just assigned.
        pairs.ArrayFree();
        currentPair = -1;
        return false;
    }
    pairs.Swap(copy);
    currentPair = other.currentPair;
    return true;
}

bool FbxTakeRecord::Copy(const FbxTakeRecord& other)
{
    if (&other == this)
        return true;
    name = other.name;
    importName = other.importName;
    description = other.description;
    selected = other.selected;
    localTimeSpan = other.localTimeSpan;
    referenceTimeSpan = other.referenceTimeSpan;
    extraValue64 = other.extraValue64;
    extraValue32 = other.extraValue32;
    return CopyPairs(other);
}

bool FbxTakeRecord::Assign(const FbxTakeRecord& other)
{
    if (&other == this)
        return true;
    return Copy(other);
}

// Leaves the selection, time spans and extra values alone; Init is the full reset.
void FbxTakeRecord::Destroy()
{
    name.Clear();
    importName.Clear();
    description.Clear();
    pairs.ArrayFree();
    currentPair = -1;
}
