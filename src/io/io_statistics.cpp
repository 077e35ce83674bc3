/*
 * Keeps names and counts in two arrays where one index describes one item, so every append, reset
 * or copy must change both together.
 */
#include "io/io_statistics.h"

bool FbxIOStatistics::AddItem(const FbxText&, int32_t)
{
    return false;
}

bool FbxIOStatistics::GetItem(int index, FbxText& name, int32_t& count) const
{
    if (index < 0 || index >= names_.GetCount())
        return false;
    name = names_[index];
    count = counts_[index];
    return true;
}

void FbxIOStatistics::Reset()
{
    names_.ArrayFree();
    counts_.ArrayFree();
}

bool FbxIOStatistics::AppendItem(const FbxText& name, int32_t count)
{
    // Both arrays must grow, or neither: they stay parallel.
    if (names_.Add(name) < 0)
        return false;
    if (counts_.Add(count) < 0) {
        // The name just added is taken back, so a failed append leaves the item count as before.
        names_.RemoveAt(names_.GetCount() - 1);
        return false;
    }
    return true;
}

bool FbxIOStatistics::Assign(const FbxIOStatistics& other)
{
    if (&other == this)
        return true;
    Reset();
    for (int i = 0; i < other.names_.GetCount(); ++i) {
        if (!AppendItem(other.names_[i], other.counts_[i]))
            return false;
    }
    return true;
}

int64_t FbxIOStatistics::TotalCount() const
{
    // The sum is 64-bit because two counts of 2000000000 already exceed an int32_t.
    int64_t total = 0;
    for (int32_t count : counts_)
        total += count;
    return total;
}
