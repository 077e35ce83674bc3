/*
 * Keeps an ordered array of pointers to separately allocated items. Items enter through InsertAt,
 * which CopyFrom and SetText also use, and leave through FreeItem, so allocation and release stay
 * matched. Both CopyFrom and SetText clear the list first, so item pointers obtained earlier
 * become invalid.
 */
#include "foundation/text_list.h"

#include "foundation/memory.h"

#include <new>

namespace {

// The destructor is called by hand because InsertAt builds the item with placement new in a block
// from FbxMemAlloc.
void FreeItem(FbxTextListItem* item)
{
    item->~FbxTextListItem();
    FbxMemFree(item);
}

} // namespace

void FbxTextList::CopyFrom(const FbxTextList& other)
{
    Clear();
    for (int i = 0; i < other.GetCount(); ++i)
        InsertAt(GetCount(), other.items_[i]->text.CStr(), other.items_[i]->value);
}

bool FbxTextList::SetAt(int index, const char* text)
{
    FbxTextListItem* item = GetItemAt(index);
    if (!item)
        return false;
    item->text = text; // null gives the empty text
    return true;
}

int FbxTextList::InsertAt(int index, const char* text, intptr_t value)
{
    if (index < 0)
        return -1;
    void* mem = FbxMemAlloc(sizeof(FbxTextListItem));
    if (!mem)
        return -1;
    auto* item = ::new (mem) FbxTextListItem{FbxText(text), value};
    int pos = items_.InsertAt(index, item);
    // The array did not take the pointer, so the item still belongs to this call and would leak.
    if (pos < 0)
        FreeItem(item);
    return pos;
}

bool FbxTextList::RemoveAt(int index)
{
    FbxTextListItem* item = GetItemAt(index);
    if (!item)
        return false;
    items_.RemoveAt(index);
    FreeItem(item);
    return true;
}

void FbxTextList::Clear()
{
    for (FbxTextListItem* item : items_)
        FreeItem(item);
    items_.ArrayFree();
}

void FbxTextList::GetText(FbxText& text) const
{
    for (int i = 0; i < items_.GetCount(); ++i) {
        text.Append(items_[i]->text);
        if (i + 1 < items_.GetCount())
            text.AppendChar('~');
    }
}

int FbxTextList::SetText(const char* text)
{
    Clear();
    if (!text || !*text)
        return 0;
    // A working copy is cut in place: each "~" becomes the end of a piece.
    char* work = FbxStrDup(text);
    if (!work)
        return -1;
    int result = 0;
    char* piece = work;
    for (char* p = work; *p; ++p) {
        if (*p == '~') {
            *p = 0;
            result = InsertAt(GetCount(), piece, 0);
            piece = p + 1;
        }
    }
    // For "a~b" the loop adds "a" and "b" is added here, giving 1; for "a~" the remaining piece is
    // empty and the result stays 0.
    if (*piece)
        result = InsertAt(GetCount(), piece, 0);
    FbxMemFree(work);
    return result;
}

int FbxTextList::Find(const char* text) const
{
    for (int i = 0; i < items_.GetCount(); ++i)
        if (items_[i]->text == (text ? text : ""))
            return i;
    return -1;
}
