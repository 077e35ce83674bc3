#include "object/property_name_pool.h"

#include "foundation/memory.h"

#include <cstring>
#include <new>

namespace {

struct Pool {
    FbxPooledNameEntry** buckets = nullptr;
    uint32_t bucketCount = 0; // power of two
    int32_t count = 0;
};

Pool* gPool = nullptr;

uint32_t HashText(const char* s, size_t n)
{
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; ++i) {
        h ^= static_cast<unsigned char>(s[i]);
        h *= 16777619u;
    }
    return h;
}

FbxPooledNameEntry* Lookup(const char* s, size_t n, uint32_t hash)
{
    for (FbxPooledNameEntry* e = gPool->buckets[hash & (gPool->bucketCount - 1)]; e; e = e->next) {
        if (e->hash == hash && e->text.Length() == n && std::memcmp(e->text.CStr(), s, n) == 0)
            return e;
    }
    return nullptr;
}

bool Grow()
{
    uint32_t newCount = gPool->bucketCount ? gPool->bucketCount * 2 : 256;
    auto** buckets = static_cast<FbxPooledNameEntry**>(FbxMemCalloc(newCount, sizeof(FbxPooledNameEntry*)));
    if (!buckets)
        return false;
    for (uint32_t i = 0; i < gPool->bucketCount; ++i) {
        FbxPooledNameEntry* e = gPool->buckets[i];
        while (e) {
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

FbxPooledNameEntry* Insert(const char* s, size_t n, uint32_t hash)
{
    if (static_cast<uint32_t>(gPool->count) >= gPool->bucketCount && !Grow() && gPool->bucketCount == 0)
        return nullptr;
    void* block = FbxMemAlloc(sizeof(FbxPooledNameEntry));
    if (!block)
        return nullptr;
    auto* e = new (block) FbxPooledNameEntry;
    e->text.AssignBuffer(n, s);
    if (e->text.Length() != n) { // the text could not be stored
        e->~FbxPooledNameEntry();
        FbxMemFree(block);
        return nullptr;
    }
    e->hash = hash;
    e->folded = e;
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
        if (n > sizeof(local)) {
            data = static_cast<char*>(FbxMemAlloc(n));
            if (!data) {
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
    if (!Grow()) {
        gPool->~Pool();
        FbxMemFree(block);
        gPool = nullptr;
    }
}

void FbxPropertyNamePool::Destroy()
{
    if (!gPool)
        return;
    for (uint32_t i = 0; i < gPool->bucketCount; ++i) {
        FbxPooledNameEntry* e = gPool->buckets[i];
        while (e) {
            FbxPooledNameEntry* next = e->next;
            e->~FbxPooledNameEntry();
            FbxMemFree(e);
            e = next;
        }
    }
    FbxMemFree(gPool->buckets);
    gPool->~Pool();
    FbxMemFree(gPool);
    gPool = nullptr;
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
    if (!HasUpper(text, n))
        return FbxPooledName(Lookup(text, n, HashText(text, n)));
    FoldBuffer folded;
    if (!folded.Fill(text, n))
        return FbxPooledName();
    return FbxPooledName(Lookup(folded.data, n, HashText(folded.data, n)));
}

int32_t FbxPropertyNamePool::Count() { return gPool ? gPool->count : 0; }
