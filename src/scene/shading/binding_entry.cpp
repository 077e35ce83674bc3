/*
 * Reads and writes one side of a binding entry through typed views, with the side's type string
 * telling which view applies. A view keeps a bare pointer and no copy of the name, so a change
 * made through it lands in the entry at once.
 */
#include "scene/shading/binding_entry.h"

#include <charconv>

BindingEntry::BindingEntry() : sourceType_(kFbxUnknownEntry), destinationType_(kFbxUnknownEntry) {}

void BindingEntry::SetEntryType(const char* type, bool sourceSide)
{
    (sourceSide ? sourceType_ : destinationType_) = type ? type : "";
}

// While this constructor runs, the virtual TypeName still gives the base answer, so derived views
// go through the NoStamp constructor and stamp in their own body. Here create overwrites whatever
// type the side had; a derived view leaves a matching one alone.
BindingEntryView::BindingEntryView(BindingEntry* entry, bool sourceSide, bool create)
    : sourceSide_(sourceSide), entry_(entry)
{
    if (create && entry_)
        entry_->SetEntryType(kFbxUnknownEntry, sourceSide_);
}

bool BindingEntryView::IsValid() const
{
    return entry_ && FbxText::Cmp(entry_->GetEntryType(sourceSide_), TypeName()) == 0;
}

bool BindingEntryView::StampEntry()
{
    if (!entry_)
        return false;
    entry_->SetEntryType(TypeName(), sourceSide_);
    return true;
}

void SemanticEntryView::SetSemantic(const char* name)
{
    if (entry_)
        entry_->SetName(name, sourceSide_);
}

FbxText SemanticEntryView::GetSemantic(bool withIndex) const
{
    FbxText name(entry_ ? entry_->GetName(sourceSide_) : "");
    if (withIndex)
        return name;
    size_t end = name.Length();
    while (end > 0 && name[int(end - 1)] >= '0' && name[int(end - 1)] <= '9')
        --end;
    // end is one past the last non-digit: cut only when that character is not the first.
    if (end >= 2 && end < name.Length())
        return name.Left(end);
    return name;
}

int32_t SemanticEntryView::GetSemanticIndex() const
{
    FbxText rest(entry_ ? entry_->GetName(sourceSide_) : "");
    FbxText base = GetSemantic(false);
    // For "TEXCOORD12" the base "TEXCOORD" is removed and "12" is left; "T5" is its own base, so
    // nothing is left and the index is 0.
    rest.FindAndReplace(base.CStr(), "", 0);
    const char* digits = rest.CStr();
    const char* end = digits;
    while (*end >= '0' && *end <= '9')
        ++end;
    int32_t value = 0;
    // More digits than an int holds read as 0, like no digits.
    auto result = std::from_chars(digits, end, value);
    return result.ec == std::errc() ? value : 0;
}
