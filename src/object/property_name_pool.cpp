/*
 * Keeps one copy of each distinct text in a chained hash table and hands out handles to the
 * entries. Interning hashes the text, walks its bucket and, on a miss, carves an entry from the
 * current block, links it in and ties it to the pooled lower-case form; the Find calls make the
 * same search without adding. All state hangs off one file-level pointer, so handles are null
 * until Create has succeeded. The pool also records the allocation handlers it was made under,
 * which Renew compares with the installed ones and Destroy uses to give the memory back.
 */
#include "object/property_name_pool.h"

#include "foundation/memory.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

struct Pool {
    // Blocks of entries, chained through their first bytes; the newest one is filled.
    char* block = nullptr;
    // Offset of the next free byte in the newest block; it starts past the header that holds the
    // chain link.
    size_t blockUsed = 0;
    size_t blockSize = 0;
    FbxPooledNameEntry** buckets = nullptr;
    uint32_t bucketCount = 0; // power of two
    int32_t count = 0;
    // The handlers in force when the pool was made: its blocks belong to them.
    FbxMallocProc mallocProc = nullptr;
    FbxCallocProc callocProc = nullptr;
    FbxReallocProc reallocProc = nullptr;
    FbxFreeProc freeProc = nullptr;
};

Pool* gPool = nullptr;

// Eight bytes per step: look-ups by name hash every property name a class builds.
uint32_t HashText(const char* s, size_t n)
{
    constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
    // Starting from the length separates texts whose last bytes look the same once padded with
    // zeros.
    uint64_t h = n * kMul;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, s + i, 8);
        h = (h ^ w) * kMul;
        h ^= h >> 29;
    }
    // The last 0 to 7 bytes, padded with zeros: 11 characters take one full step and leave 3 here.
    uint64_t tail = 0;
    std::memcpy(&tail, s + i, n - i);
    h = (h ^ tail) * kMul;
    // Buckets are picked by the low bits, so the well-mixed high half is folded down into them.
    h ^= h >> 32;
    return static_cast<uint32_t>(h);
}

// The mask needs a power-of-two table that is not empty: with 256 buckets, hash 0x1234 goes to
// bucket 0x34. Hash and length are compared first so that the characters are read just for likely
// matches.
FbxPooledNameEntry* Lookup(const char* s, size_t n, uint32_t hash)
{
    for (FbxPooledNameEntry* e = gPool->buckets[hash & (gPool->bucketCount - 1)]; e; e = e->next) {
        if (e->hash == hash && e->length == n && std::memcmp(e->text, s, n) == 0)
            return e;
    }
    return nullptr;
}

// Relinks the entries by their stored hashes without moving them, so handles stay valid. When the
// new table cannot be allocated the old one is left as it was.
bool Grow()
{
    uint32_t newCount = gPool->bucketCount ? gPool->bucketCount * 2 : 256;
    auto** buckets = static_cast<FbxPooledNameEntry**>(FbxMemCalloc(newCount, sizeof(FbxPooledNameEntry*)));
    if (!buckets)
        return false;
    for (uint32_t i = 0; i < gPool->bucketCount; ++i) {
        FbxPooledNameEntry* e = gPool->buckets[i];
        while (e) {
            // Saved first, because relinking overwrites the entry's chain pointer.
            FbxPooledNameEntry* next = e->next;
            uint32_t b = e->hash & (newCount - 1);
            e->next = buckets[b];
            buckets[b] = e;
            e = next;
        }
    }
    FbxMemFree(gPool->buckets);
    gPool->buckets = buckets;
    gPool->bucketCount = newCount;
    return true;
}

constexpr size_t kBlockSize = 16384;
constexpr size_t kBlockHeader = alignof(std::max_align_t); // the link to the previous block

// Room for an entry and its n characters plus the terminator, from the current block or a
// new one (a text too long for a block gets a block of its own).
FbxPooledNameEntry* AllocateEntry(size_t n)
{
    constexpr size_t align = alignof(FbxPooledNameEntry);
    // Rounded up so that the next entry is aligned too: a 32-byte entry with 5 characters and
    // alignment 8 takes 40 bytes, not 38.
    size_t size = (sizeof(FbxPooledNameEntry) + n + 1 + align - 1) / align * align;
    if (!gPool->block || gPool->blockUsed + size > gPool->blockSize) {
        size_t blockSize = size + kBlockHeader > kBlockSize ? size + kBlockHeader : kBlockSize;
        auto* block = static_cast<char*>(FbxMemAlloc(blockSize));
        if (!block)
            return nullptr;
        // The oldest block stores null here, which ends the walk in Destroy.
        std::memcpy(block, &gPool->block, sizeof(char*));
        gPool->block = block;
        gPool->blockUsed = kBlockHeader;
        gPool->blockSize = blockSize;
    }
    void* at = gPool->block + gPool->blockUsed;
    gPool->blockUsed += size;
    return new (at) FbxPooledNameEntry;
}

FbxPooledNameEntry* Insert(const char* s, size_t n, uint32_t hash)
{
    if (n > UINT32_MAX)
        return nullptr;
    // Grows at one entry per bucket. A failed growth is tolerated while a table exists; the chains
    // just get longer.
    if (static_cast<uint32_t>(gPool->count) >= gPool->bucketCount && !Grow() && gPool->bucketCount == 0)
        return nullptr;
    FbxPooledNameEntry* e = AllocateEntry(n);
    if (!e)
        return nullptr;
    char* text = reinterpret_cast<char*>(e + 1);
    std::memcpy(text, s, n);
    text[n] = '\0';
    e->text = text;
    e->hash = hash;
    e->length = static_cast<uint32_t>(n);
    // Right for texts without capitals; InternText redirects the others.
    e->folded = e;
    // Taken after Grow, which may have changed the mask.
    uint32_t b = hash & (gPool->bucketCount - 1);
    e->next = gPool->buckets[b];
    gPool->buckets[b] = e;
    ++gPool->count;
    return e;
}

bool HasUpper(const char* s, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (s[i] >= 'A' && s[i] <= 'Z')
            return true;
    return false;
}

// Lower-cases ASCII letters of s into buffer (heap when long); returns the buffer used.
struct FoldBuffer {
    char local[128];
    char* data = local;
    ~FoldBuffer()
    {
        if (data != local)
            FbxMemFree(data);
    }
    bool Fill(const char* s, size_t n)
    {
        // Exactly 128 characters still fit, since no terminator is written; users of the buffer
        // must pass the length along.
        if (n > sizeof(local)) {
            data = static_cast<char*>(FbxMemAlloc(n));
            if (!data) {
                // Keeps the destructor from freeing a buffer that was never obtained.
                data = local;
                return false;
            }
        }
        for (size_t i = 0; i < n; ++i)
            data[i] = (s[i] >= 'A' && s[i] <= 'Z') ? static_cast<char>(s[i] + ('a' - 'A')) : s[i];
        return true;
    }
};

FbxPooledNameEntry* InternText(const char* s)
{
    if (!gPool)
        return nullptr;
    if (!s)
        s = "";
    size_t n = std::strlen(s);
    uint32_t hash = HashText(s, n);
    if (FbxPooledNameEntry* e = Lookup(s, n, hash))
        return e;
    FbxPooledNameEntry* e = Insert(s, n, hash);
    // Interning "Size" first adds "Size" and then "size"; a later "SIZE" adds one entry and links
    // to the same "size".
    if (!e || !HasUpper(s, n))
        return e;
    // Link the entry to its lower-case form, pooling that form too.
    FoldBuffer folded;
    if (!folded.Fill(s, n))
        return e;
    uint32_t fhash = HashText(folded.data, n);
    FbxPooledNameEntry* f = Lookup(folded.data, n, fhash);
    if (!f)
        f = Insert(folded.data, n, fhash);
    if (f)
        e->folded = f;
    return e;
}

} // namespace

void FbxPropertyNamePool::Create()
{
    if (gPool)
        return;
    void* block = FbxMemAlloc(sizeof(Pool));
    if (!block)
        return;
    gPool = new (block) Pool;
    gPool->mallocProc = FbxGetMallocHandler();
    gPool->callocProc = FbxGetCallocHandler();
    gPool->reallocProc = FbxGetReallocHandler();
    gPool->freeProc = FbxGetFreeHandler();
    // Lookup and Insert rely on a bucket table being there, so a pool without one is dropped at
    // once.
    if (!Grow()) {
        gPool->~Pool();
        FbxMemFree(block);
        gPool = nullptr;
    }
}

void FbxPropertyNamePool::Renew()
{
    if (gPool && (gPool->mallocProc != FbxGetMallocHandler() || gPool->callocProc != FbxGetCallocHandler() ||
                  gPool->reallocProc != FbxGetReallocHandler() || gPool->freeProc != FbxGetFreeHandler()))
        Destroy();
    Create();
}

void FbxPropertyNamePool::Destroy()
{
    if (!gPool)
        return;
    // Blocks go back to the handler that gave them, whatever is installed now.
    FbxFreeProc current = FbxGetFreeHandler();
    // Must stay in force until the buckets and the pool itself are freed as well.
    FbxSetFreeHandler(gPool->freeProc);
    while (char* block = gPool->block) {
        // The link lies inside the block, so it is read before the block is freed.
        std::memcpy(&gPool->block, block, sizeof(char*));
        FbxMemFree(block);
    }
    FbxMemFree(gPool->buckets);
    gPool->~Pool();
    FbxMemFree(gPool);
    gPool = nullptr;
    FbxSetFreeHandler(current);
}

bool FbxPropertyNamePool::Exists() { return gPool != nullptr; }

FbxPooledName FbxPropertyNamePool::Intern(const char* text) { return FbxPooledName(InternText(text)); }

FbxPooledName FbxPropertyNamePool::InternOrNull(const char* text)
{
    return text ? FbxPooledName(InternText(text)) : FbxPooledName();
}

FbxPooledName FbxPropertyNamePool::Find(const char* text)
{
    if (!gPool)
        return FbxPooledName();
    if (!text)
        text = "";
    size_t n = std::strlen(text);
    return FbxPooledName(Lookup(text, n, HashText(text, n)));
}

FbxPooledName FbxPropertyNamePool::FindFolded(const char* text)
{
    if (!gPool)
        return FbxPooledName();
    if (!text)
        text = "";
    size_t n = std::strlen(text);
    // Without capitals the text is its own lower-case form, and no buffer is needed.
    if (!HasUpper(text, n))
        return FbxPooledName(Lookup(text, n, HashText(text, n)));
    FoldBuffer folded;
    if (!folded.Fill(text, n))
        return FbxPooledName();
    return FbxPooledName(Lookup(folded.data, n, HashText(folded.data, n)));
}

int32_t FbxPropertyNamePool::Count() { return gPool ? gPool->count : 0; }
