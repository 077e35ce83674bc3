#pragma once
// BindingEntry: one row of a binding table, joining a source to a destination. Each side has a
// name and a type string saying what the name designates (a property of the bound object, a
// constant of the implementation, another operator, a shader semantic). The user data is the
// caller's: never owned, never persisted.
//
// Entry views are small typed accessors over one side of an entry: a view reads and writes the
// side's name only while the side carries the view's type string, and can stamp that type on
// the side. A view owns nothing; it is valid only while its entry lives (an append to the table
// may move the entries).

#include "foundation/text.h"

#include <cstdint>

// The type strings of an entry side, compared byte for byte.
inline constexpr char kFbxUnknownEntry[] = "FbxUnknownEntry";
inline constexpr char kFbxPropertyEntry[] = "FbxPropertyEntry";
inline constexpr char kFbxConstantEntry[] = "FbxConstantEntry";
inline constexpr char kFbxOperatorEntry[] = "FbxOperatorEntry";
inline constexpr char kFbxSemanticEntry[] = "FbxSemanticEntry";

class BindingEntry {
public:
    BindingEntry();
    BindingEntry(const BindingEntry& other) = default;
    BindingEntry& operator=(const BindingEntry& other) = default;

    // Null texts set "".
    void SetSourceName(const char* name) { source_ = name ? name : ""; }
    const char* GetSourceName() const { return source_.CStr(); }
    void SetDestinationName(const char* name) { destination_ = name ? name : ""; }
    const char* GetDestinationName() const { return destination_.CStr(); }
    // sourceSide true: the source's type string; false: the destination's.
    void SetEntryType(const char* type, bool sourceSide);
    const char* GetEntryType(bool sourceSide) const { return (sourceSide ? sourceType_ : destinationType_).CStr(); }
    void SetUserDataPtr(void* data) { userData_ = data; }
    void* GetUserDataPtr() const { return userData_; }
    BindingEntry& Assign(const BindingEntry& other) { return *this = other; }

    // The side's name.
    const char* GetName(bool sourceSide) const { return sourceSide ? GetSourceName() : GetDestinationName(); }
    void SetName(const char* name, bool sourceSide)
    {
        if (sourceSide)
            SetSourceName(name);
        else
            SetDestinationName(name);
    }

private:
    FbxText source_;
    FbxText destination_;
    FbxText sourceType_;
    FbxText destinationType_;
    void* userData_ = nullptr;
};

class BindingEntryView {
public:
    // With create, an entry side gets "FbxUnknownEntry".
    BindingEntryView(BindingEntry* entry, bool sourceSide, bool create = false);
    virtual ~BindingEntryView() = default;

    // The entry is present and its side carries this view's type string.
    virtual bool IsValid() const;
    // Writes this view's type string on the entry's side; false without an entry.
    virtual bool StampEntry();
    virtual const char* TypeName() const { return kFbxUnknownEntry; }

    BindingEntry* GetEntry() const { return entry_; }
    bool IsSourceSide() const { return sourceSide_; }

protected:
    struct NoStamp {};
    BindingEntryView(BindingEntry* entry, bool sourceSide, NoStamp) : sourceSide_(sourceSide), entry_(entry) {}
    // For derived views: stamp the side unless it already carries the view's type.
    void StampUnlessValid(bool create)
    {
        if (create && !IsValid())
            StampEntry();
    }
    // The side's name when the view is valid, else "".
    const char* ValidName() const { return IsValid() ? entry_->GetName(sourceSide_) : ""; }
    // Writes the side's name only when the view is valid.
    void SetValidName(const char* name)
    {
        if (IsValid())
            entry_->SetName(name, sourceSide_);
    }

    bool sourceSide_;
    BindingEntry* entry_;
};

class ConstantEntryView : public BindingEntryView {
public:
    ConstantEntryView(BindingEntry* entry, bool sourceSide, bool create = false)
        : BindingEntryView(entry, sourceSide, NoStamp{})
    {
        StampUnlessValid(create);
    }
    const char* TypeName() const override { return kFbxConstantEntry; }
    const char* GetConstantName() const { return ValidName(); }
    void SetConstantName(const char* name) { SetValidName(name); }
};

class OperatorEntryView : public BindingEntryView {
public:
    OperatorEntryView(BindingEntry* entry, bool sourceSide, bool create = false)
        : BindingEntryView(entry, sourceSide, NoStamp{})
    {
        StampUnlessValid(create);
    }
    const char* TypeName() const override { return kFbxOperatorEntry; }
    const char* GetOperatorName() const { return ValidName(); }
    void SetOperatorName(const char* name) { SetValidName(name); }
};

class PropertyEntryView : public BindingEntryView {
public:
    PropertyEntryView(BindingEntry* entry, bool sourceSide, bool create = false)
        : BindingEntryView(entry, sourceSide, NoStamp{})
    {
        StampUnlessValid(create);
    }
    const char* TypeName() const override { return kFbxPropertyEntry; }
    const char* GetPropertyName() const { return ValidName(); }
    void SetPropertyName(const char* name) { SetValidName(name); }
};

class SemanticEntryView : public BindingEntryView {
public:
    SemanticEntryView(BindingEntry* entry, bool sourceSide, bool create = false)
        : BindingEntryView(entry, sourceSide, NoStamp{})
    {
        StampUnlessValid(create);
    }
    const char* TypeName() const override { return kFbxSemanticEntry; }
    // Writes the side's name whatever its type; nothing without an entry.
    void SetSemantic(const char* name);
    // The side's name ("" without an entry). Without the index, a trailing run of digits is cut
    // off when something other than digits precedes it ("TEXCOORD12" -> "TEXCOORD", while "T5"
    // and "123" stay whole).
    FbxText GetSemantic(bool withIndex = true) const;
    // The digits that follow the name without its index; 0 when there are none.
    int32_t GetSemanticIndex() const;
};
