#pragma once
// FbxTextPairId: a small number for each distinct pair of texts (a name within a category),
// stable for the life of the process. Numbers are handed out from 1 in the order pairs are
// first asked for and never reused. The process-wide table has no lock: use it from one
// thread at a time.

#include "foundation/ordered_map.h"
#include "foundation/text.h"

#include <cstdint>

class TextPairIdTable {
public:
    TextPairIdTable() = default;
    ~TextPairIdTable() { Clear(); }
    TextPairIdTable(const TextPairIdTable&) = delete;
    TextPairIdTable& operator=(const TextPairIdTable&) = delete;

    // The table behind FbxTextPairId::Get; emptied at process exit.
    static TextPairIdTable& Instance();

    // The pair's number, handing out the next one for a new pair. Null texts read as "".
    // 0 (never a valid number) when memory runs out or the numbers are exhausted.
    int32_t Get(const char* first, const char* second);
    // Destroys every pair. Numbers already handed out are not given again.
    void Clear() { pairs_.Clear(); }
    int GetCount() const { return pairs_.GetCount(); }
    int32_t GetNextId() const { return nextId_; }

private:
    struct Key {
        FbxText first;
        FbxText second;
    };
    // Second texts first, then first texts; bytes compared unsigned.
    struct KeyOrder {
        int operator()(const Key& a, const Key& b) const
        {
            const int c = FbxText::Cmp(a.second.CStr(), b.second.CStr());
            return c ? c : FbxText::Cmp(a.first.CStr(), b.first.CStr());
        }
    };

    FbxOrderedMap<Key, int32_t, KeyOrder> pairs_;
    int32_t nextId_ = 1;
};

class FbxTextPairId {
public:
    FbxTextPairId() = default;
    explicit FbxTextPairId(int32_t value) : value_(value) {}

    // The pair's number in the process-wide table.
    static FbxTextPairId Get(const char* first, const char* second)
    {
        return FbxTextPairId(TextPairIdTable::Instance().Get(first, second));
    }

    int32_t Value() const { return value_; }
    bool operator==(const FbxTextPairId& other) const { return value_ == other.value_; }
    bool operator!=(const FbxTextPairId& other) const { return value_ != other.value_; }

private:
    int32_t value_ = 0;
};
