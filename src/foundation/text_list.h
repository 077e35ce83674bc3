#pragma once
// FbxTextList: a list of named entries, each a text with a pointer-sized value (option lists,
// type flags, enumeration names). The list owns its items and their texts. It turns into one
// text with the items joined by "~" (GetText) and is rebuilt from such a text (SetText).

#include "foundation/dyn_array.h"
#include "foundation/text.h"

#include <cstdint>

struct FbxTextListItem {
    FbxText text;
    intptr_t value;
};

class FbxTextListBase {
public:
    virtual ~FbxTextListBase() = default;
    // False when index is outside 0 .. count - 1; a null text gives the empty text.
    virtual bool SetAt(int index, const char* text) = 0;
    // Position of the new item (an index beyond the end appends); -1 for a negative index or a
    // failed allocation.
    virtual int InsertAt(int index, const char* text, intptr_t value) = 0;
    // False (nothing removed) outside 0 .. count - 1.
    virtual bool RemoveAt(int index) = 0;
    virtual void Clear() = 0;
    // Appends every item text to text, joined by "~".
    virtual void GetText(FbxText& text) const = 0;
    // Clears, then adds one item (value 0) per "~"-separated piece; a trailing empty piece is
    // dropped. Position of the last item added, or 0 (-1 when the pieces could not be copied).
    virtual int SetText(const char* text) = 0;
};

class FbxTextList : public FbxTextListBase {
public:
    FbxTextList() = default;
    FbxTextList(const FbxTextList& other) { CopyFrom(other); }
    FbxTextList& operator=(const FbxTextList& other) { return Assign(other); }
    ~FbxTextList() override { Clear(); }

    void CopyFrom(const FbxTextList& other);
    FbxTextList& Assign(const FbxTextList& other)
    {
        if (&other != this)
            CopyFrom(other);
        return *this;
    }

    bool SetAt(int index, const char* text) override;
    int InsertAt(int index, const char* text, intptr_t value) override;
    bool RemoveAt(int index) override;
    void Clear() override;
    void GetText(FbxText& text) const override;
    int SetText(const char* text) override;

    bool SetAt(int index, const FbxText& text) { return SetAt(index, text.CStr()); }
    int InsertAt(int index, const FbxText& text, intptr_t value) { return InsertAt(index, text.CStr(), value); }
    int SetText(const FbxText& text) { return SetText(text.CStr()); }
    int Add(const char* text, intptr_t value = 0) { return InsertAt(items_.GetCount(), text, value); }
    int Add(const FbxText& text, intptr_t value = 0) { return Add(text.CStr(), value); }

    int GetCount() const { return items_.GetCount(); }
    // Null outside 0 .. count - 1.
    FbxTextListItem* GetItemAt(int index) const
    {
        return index >= 0 && index < items_.GetCount() ? items_[index] : nullptr;
    }
    const char* GetStringAt(int index) const
    {
        FbxTextListItem* item = GetItemAt(index);
        return item ? item->text.CStr() : nullptr;
    }
    intptr_t GetValueAt(int index) const
    {
        FbxTextListItem* item = GetItemAt(index);
        return item ? item->value : 0;
    }
    // Position of the first item whose text equals text byte for byte, or -1.
    int Find(const char* text) const;

private:
    FbxDynArray<FbxTextListItem*> items_;
};
