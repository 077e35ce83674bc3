#pragma once
// Flat associative arrays of (key, value) pairs kept in key order, searched by bisection:
// FbxSortedPtrMap keyed by pointers (unsigned address order), FbxSortedNameMap keyed by names
// (case-insensitive by default). Storage grows one block of pairs at a time (the library uses
// blocks of 20). A dirty flag says the pairs may be out of order; look-ups sort first when it is
// set, so even look-ups change the map. Not synchronised.

#include <cstdint>

class FbxSortedPtrMap {
public:
    struct Pair {
        const void* key;
        void* value;
    };

    // A block size below 2 becomes 1.
    explicit FbxSortedPtrMap(int blockSize = 20);
    FbxSortedPtrMap(const FbxSortedPtrMap& other);
    FbxSortedPtrMap& operator=(const FbxSortedPtrMap& other) { return Assign(other); }
    ~FbxSortedPtrMap() { Destroy(); }

    // Copies the other's storage and counters; left empty when the copy cannot be allocated.
    FbxSortedPtrMap& Assign(const FbxSortedPtrMap& other);
    void Destroy() { Clear(); }
    void Clear();

    // False (and nothing changed) when the storage cannot grow.
    bool Insert(const void* key, void* value);
    // Value of a pair with the key (and its index); null and -1 when absent.
    void* Find(const void* key, int* index = nullptr);
    Pair* FindNoSort(const void* key);
    // Null outside 0 .. count - 1, leaving *key untouched.
    void* GetAt(int index, const void** key = nullptr);
    bool SetValue(const void* key, void* value);
    bool Remove(const void* key);
    bool RemoveAt(int index); // does not sort first
    bool RemoveValue(void* value);
    void SwapKeysAndValues();
    void Sort();

    int GetCount() const { return count_; }
    int GetBlockCount() const { return blocks_; }
    int GetBlockSize() const { return blockSize_; }
    int GetCapacity() const { return blocks_ * blockSize_; }
    bool IsDirty() const { return dirty_ != 0; }

    // Keys that are integers (ids) rather than addresses.
    static const void* IntKey(intptr_t id) { return reinterpret_cast<const void*>(id); }

private:
    bool Grow();

    Pair* pairs_ = nullptr;
    int32_t count_ = 0;
    int32_t blocks_ = 0;
    int32_t blockSize_ = 1;
    uint8_t dirty_ = 0;
};

// Case-insensitive comparison folds ASCII letters only, whatever the locale.
int CompareNamesNoCase(const char* a, const char* b);
int CompareNamesCase(const char* a, const char* b);

class FbxSortedNameMap {
public:
    struct Pair {
        char* name; // owned copy from FbxStrDup
        void* value;
    };

    // A block size below 1 becomes 1.
    explicit FbxSortedNameMap(int blockSize = 20);
    FbxSortedNameMap(const FbxSortedNameMap&) = delete;
    FbxSortedNameMap& operator=(const FbxSortedNameMap&) = delete;
    ~FbxSortedNameMap() { Destroy(); }

    void Destroy() { Clear(); }
    void Clear();

    // False (and nothing added) when the storage or the name copy cannot be allocated.
    bool Insert(const char* name, void* value);
    void* Find(const char* name, int* index = nullptr);
    Pair* FindNoSort(const char* name);
    void* GetAt(int index, const char** name = nullptr);
    // Address of the value slot at the index; null outside 0 .. count - 1.
    void** ValueRefAt(int index);
    bool Remove(const char* name);
    // Frees the name at the index and closes the gap; false outside 0 .. count - 1.
    bool RemoveAt(int index);
    void Sort();

    // Set right after construction. Changing it on a filled map marks the map for re-sorting.
    void SetCaseSensitive(bool caseSensitive);
    bool IsCaseSensitive() const { return caseSensitive_ != 0; }

    int GetCount() const { return count_; }
    int GetBlockCount() const { return blocks_; }
    int GetBlockSize() const { return blockSize_; }
    int GetCapacity() const { return blocks_ * blockSize_; }
    bool IsDirty() const { return dirty_ != 0; }

private:
    bool Grow();
    int Compare(const char* a, const char* b) const
    {
        return caseSensitive_ ? CompareNamesCase(a, b) : CompareNamesNoCase(a, b);
    }
    int BinarySearch(const char* name) const;
    void RemoveIndex(int index);

    Pair* pairs_ = nullptr;
    int32_t count_ = 0;
    int32_t blocks_ = 0;
    int32_t blockSize_ = 1;
    uint8_t dirty_ = 0;
    uint8_t caseSensitive_ = 0;
};
