#pragma once
// The object types one write of the FBX 6 or FBX 7 writer counts for its definitions: one
// entry a type name, in first-seen order, with an index by exact name. Entry holds at least
// typeName (FbxText), classId, count and runtimeClassDiffers.

#include "object/class_id.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

template <class Entry>
class FbxObjectTypeCounts {
public:
    // Counts one object under the name (ignored when empty); the first object counted under a
    // name gives its entry the class.
    void Add(const char* typeName, const FbxClassId& classId, bool runtimeClassDiffers)
    {
        if (!typeName || !*typeName)
            return;
        auto found = index_.find(typeName);
        if (found == index_.end()) {
            Entry entry;
            entry.typeName = typeName;
            entry.classId = classId;
            entry.count = 1;
            entry.runtimeClassDiffers = runtimeClassDiffers;
            index_.emplace(typeName, entries_.size());
            entries_.push_back(std::move(entry));
        } else {
            ++entries_[found->second].count;
        }
        ++total_;
    }

    const Entry* Find(const char* typeName) const
    {
        if (!typeName)
            return nullptr;
        auto found = index_.find(typeName);
        return found == index_.end() ? nullptr : &entries_[found->second];
    }

    std::vector<Entry>& Entries() { return entries_; }
    const std::vector<Entry>& Entries() const { return entries_; }
    int32_t TotalCount() const { return total_; }

    void Clear()
    {
        entries_.clear();
        index_.clear();
        total_ = 0;
    }

protected:
    // The index again after entries moved.
    void Reindex()
    {
        index_.clear();
        for (size_t i = 0; i < entries_.size(); ++i)
            index_.emplace(entries_[i].typeName.CStr(), i);
    }

    std::vector<Entry> entries_;
    std::unordered_map<std::string, size_t> index_;

private:
    int32_t total_ = 0;
};
