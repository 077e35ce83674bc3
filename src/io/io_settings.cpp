/*
 * Builds and serves a tree of import and export options, kept as properties below one root and
 * addressed by paths such as "Import|AdvOptGrp". Construct fills the tree from the default rows of
 * both sides, lets an optional hook add more, and copies values over when cloning. Access by path
 * goes through FindOption, which resolves one component at a time. Label records hang off the
 * properties' user data: a shared marker stands in until OptionInfo makes the real one, and
 * Destruct frees them before the base is torn down. The motion base records at the end store frame
 * rate and ownership in the same tree.
 */
#include "io/io_settings.h"

#include "foundation/memory.h"
#include "object/property_type.h"

#include <cstring>

FBX_OBJECT_IMPLEMENT(FbxIOSettings);

namespace {

// One hook for the whole process. BuildOptionTree reads it while a settings object is constructed,
// so setting it later does not alter trees that already exist.
FbxIOSettingsOptionsHook gOptionsHook = nullptr;

// The user data of an option whose info record is not made yet.
char gPendingInfo;

// The data types options use, by the names the option rows give.
struct OptionTypeName {
    const char* name;
    FbxDataTypeIndex index;
};
constexpr OptionTypeName kOptionTypes[] = {
    {"KString", FbxDataTypeIndex::KString}, {"Bool", FbxDataTypeIndex::Bool},
    {"Integer", FbxDataTypeIndex::Integer}, {"Number", FbxDataTypeIndex::Number},
    {"Enum", FbxDataTypeIndex::Enum},       {"Time", FbxDataTypeIndex::Time},
    {"TextLine", FbxDataTypeIndex::TextLine}, {"Alias", FbxDataTypeIndex::Alias},
    {"Presets", FbxDataTypeIndex::Presets}, {"Statistics", FbxDataTypeIndex::Statistics},
    {"Units", FbxDataTypeIndex::Units},     {"Warning", FbxDataTypeIndex::Warning},
};

// OptionDataType hands this out by reference, so it has to outlive the call.
const FbxPropertyType kNoType;

constexpr const char* kMergeModeDescriptions[] = {
    "Adds content to the scene.",
    "Adds new content and updates only animation on matching objects in the scene.",
    "Updates only animation on matching objects in the scene.",
};

// Folds only ASCII A to Z; other bytes must match exactly. Neither pointer may be null. A shorter
// string differs at its terminator, so the loop does not run past either end.
bool EqualsNoCase(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        unsigned char ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
        if (ca >= 'A' && ca <= 'Z')
            ca = static_cast<unsigned char>(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z')
            cb = static_cast<unsigned char>(cb - 'A' + 'a');
        if (ca != cb)
            return false;
        if (ca == 0)
            return true;
    }
}

// Answers whether the option exists, not whether the conversion worked, so a getter's default
// value covers a missing option only. T must be the C++ type that belongs to code, because
// GetValue writes through an untyped pointer.
template <class T>
bool ReadOption(const FbxPropertyRef& option, FbxValueType code, T& out)
{
    if (!option.IsValid())
        return false;
    option.GetValue(&out, code); // an unconvertible value leaves out at its zero
    return true;
}

// A row's default as a value of the data type's base type; null when the row has none.
struct RowValue {
    bool boolValue = false;
    int32_t intValue = 0;
    double doubleValue = 0.0;
    FbxText text;

    // The result points into this object, which must therefore outlive its use. Numbers convert by
    // type: an Int default of 3 becomes 3.0 for a Number option, a Double default of 2.7 is cut to
    // 2 for an Integer one, and a nonzero number is true for a Bool.
    const void* From(const FbxOptionDefault& value, FbxValueType code)
    {
        if (value.kind == FbxOptionDefaultKind::None)
            return nullptr;
        double number = value.kind == FbxOptionDefaultKind::Double ? value.doubleValue
                        : value.kind == FbxOptionDefaultKind::Int  ? value.intValue
                                                                   : (value.boolValue ? 1.0 : 0.0);
        switch (code) {
        case FbxValueType::Bool: boolValue = number != 0.0; return &boolValue;
        case FbxValueType::Integer:
        case FbxValueType::Enum: intValue = static_cast<int32_t>(number); return &intValue;
        case FbxValueType::Number: doubleValue = number; return &doubleValue;
        case FbxValueType::KString: text = value.text ? value.text : ""; return &text;
        // Other type codes, Time among them, get no initial value from a row.
        default: return nullptr;
        }
    }
};

} // namespace

void FbxSetIOSettingsOptionsHook(FbxIOSettingsOptionsHook hook) { gOptionsHook = hook; }

// Gives each label a slot up front. Slot 0 is the base label, and a language slot left empty makes
// LocalizedLabel fall back to it.
ManagerTextHolder::ManagerTextHolder()
{
    for (int i = 0; i < kLabelCount; ++i)
        labels.Add("");
}

// --- Object life ---------------------------------------------------------------------------------

FbxIOSettings* FbxIOSettings::CreateInContainer(FbxObject* container, const char* name)
{
    return Create(container, name);
}

void FbxIOSettings::Construct(const FbxObject* source)
{
    // The base builds (or instances) the class template with our ConstructProperties skipped,
    // so the template stays empty and every option below is defined in this object's own table.
    const auto* settingsSource = source && source->Is<FbxIOSettings>() ? static_cast<const FbxIOSettings*>(source) : nullptr;
    // The base gets null instead of the source: a clone first builds its own options and takes the
    // values at the end.
    FbxObject::Construct(nullptr);
    SetFlags(FbxSystemObjectFlag, true);
    uiLanguage_ = 0;
    importMotionBase = FbxMotionBaseOptions(this, 0);
    exportMotionBase = FbxMotionBaseOptions(this, 1);
    if (!RootProperty().IsValid())
        return;
    ownTree_ = true;
    RootProperty().GetCore().BeginNameIndex();
    ConstructProperties(false);
    RootProperty().GetCore().EndNameIndex();
    if (settingsSource) {
        // A clone takes the source's values, option by option.
        const FbxPropertyRef& from = settingsSource->RootProperty();
        for (FbxPropertyRef option = from.FirstDescendant(); option.IsValid(); option = from.NextDescendant(option)) {
            FbxText path = option.GetHierarchicalName();
            // Options are paired by hierarchical name; one that exists only in the source is
            // skipped, not created here.
            FbxPropertyRef mine = FindChildOption(RootProperty(), path.CStr());
            if (mine.IsValid())
                mine.CopyValue(option);
        }
    }
}

void FbxIOSettings::ConstructProperties(bool forTemplate)
{
    FbxObject::ConstructProperties(forTemplate);
    // ownTree_ is still false while the base constructs, so a call made then adds no options.
    // Construct sets it and calls again to fill this object's tree.
    if (!ownTree_)
        return;
    BuildOptionTree();
}

void FbxIOSettings::BuildOptionTree()
{
    const FbxPropertyRef& root = RootProperty();
    root.ModifyFlag(FbxOptionFlags::Group | FbxOptionFlags::Hidden, true);
    // Order matters: a row finds its parent and its condition only among options that already
    // exist. The hook runs last and so sees the complete default tree.
    AddOptionRows(FbxDefaultOptionRows(FbxOptionSide::Import));
    AddOptionRows(FbxDefaultOptionRows(FbxOptionSide::Export));
    if (gOptionsHook)
        gOptionsHook(*this);
}

void FbxIOSettings::Destruct(bool recursive)
{
    // Must come before the base Destruct, since the walk needs the properties alive and the
    // records are reachable only through their user data.
    ReleaseAllOptionInfo(RootProperty());
    FbxObject::Destruct(recursive);
}

// --- Tree building -------------------------------------------------------------------------------

const FbxPropertyType& FbxIOSettings::OptionDataType(const char* name)
{
    // The match is exact, so "bool" is as unknown as a null name, and both give kNoType.
    if (!name)
        return kNoType;
    for (const OptionTypeName& entry : kOptionTypes) {
        if (std::strcmp(entry.name, name) == 0)
            return FbxBuiltinDataType(entry.index);
    }
    return kNoType;
}

void FbxIOSettings::CreateTopGroup(FbxPropertyRef& out, const char* name, const FbxPropertyType& type,
                                   const char* label)
{
    // A failed creation shows only as an invalid out, which AddOptionRows tests before it goes on
    // with the row.
    out = FbxPropertyRef::Create(RootProperty(), type, name, label, true);
    if (!out.IsValid())
        return;
    out.ModifyFlag(FbxOptionFlags::Group, true);
    AttachOptionInfo(out);
}

void FbxIOSettings::CreateGroup(FbxPropertyRef& out, const FbxPropertyRef& parent, const char* name,
                                const FbxPropertyType& type, const char* label, bool visible, bool savable,
                                bool enabled)
{
    out = FbxPropertyRef::Create(parent, type, name, label, true);
    if (!out.IsValid())
        return;
    out.ModifyFlag(FbxOptionFlags::Group, true);
    // The flags mean the opposite of the arguments, so each is written inverted: visible = true
    // clears Hidden.
    out.ModifyFlag(FbxOptionFlags::Hidden, !visible);
    out.ModifyFlag(FbxOptionFlags::NotSavable, !savable);
    out.ModifyFlag(FbxOptionFlags::Disabled, !enabled);
    AttachOptionInfo(out);
}

void FbxIOSettings::CreateOption(FbxPropertyRef& out, const FbxPropertyRef& parent, const char* name,
                                 const FbxPropertyType& type, const char* label, const void* defaultValue,
                                 bool visible, bool savable, bool enabled)
{
    CreateRangedOption(out, parent, name, type, label, defaultValue, nullptr, nullptr, visible, savable, enabled);
}

void FbxIOSettings::CreateRangedOption(FbxPropertyRef& out, const FbxPropertyRef& parent, const char* name,
                                       const FbxPropertyType& type, const char* label, const void* defaultValue,
                                       const double* minimum, const double* maximum, bool visible, bool savable,
                                       bool enabled)
{
    out = FbxPropertyRef::Create(parent, type, name, label, true);
    if (!out.IsValid())
        return;
    // defaultValue must point to a value of the type's own base type, because the type code alone
    // tells SetValue how to read it. Null skips the write.
    if (defaultValue)
        out.SetValue(defaultValue, type.GetTypeCode(), true);
    if (minimum)
        out.SetMinLimit(*minimum);
    if (maximum)
        out.SetMaxLimit(*maximum);
    out.ModifyFlag(FbxOptionFlags::Hidden, !visible);
    out.ModifyFlag(FbxOptionFlags::NotSavable, !savable);
    out.ModifyFlag(FbxOptionFlags::Disabled, !enabled);
    AttachOptionInfo(out);
}

void FbxIOSettings::AttachOptionInfo(const FbxPropertyRef& option)
{
    if (!option.IsValid())
        return;
    // Releasing first keeps a record attached earlier from leaking when its pointer is
    // overwritten.
    ReleaseOptionInfo(option);
    // Made on first use: a record costs a dozen blocks and few options are ever asked for one.
    option.SetUserData(&gPendingInfo);
}

void FbxIOSettings::ReleaseOptionInfo(const FbxPropertyRef& option)
{
    void* data = option.GetUserData();
    if (!data)
        return;
    // Cleared before the memory goes, so the property holds no dangling pointer and a second
    // release finds null and does nothing.
    option.SetUserData(nullptr);
    // The marker is a static shared by many options, not a heap block, so it must not reach the
    // destructor or FbxMemFree below.
    if (data == &gPendingInfo)
        return;
    auto* info = static_cast<ManagerTextHolder*>(data);
    // The record was made by placement new in an FbxMemAlloc block, hence the explicit destructor
    // call followed by FbxMemFree rather than delete.
    info->~ManagerTextHolder();
    FbxMemFree(info);
}

void FbxIOSettings::ReleaseAllOptionInfo(const FbxPropertyRef& option)
{
    if (!option.IsValid())
        return;
    ReleaseOptionInfo(option);
    for (FbxPropertyRef child = option.FirstDescendant(); child.IsValid(); child = option.NextDescendant(child))
        ReleaseOptionInfo(child);
}

void FbxIOSettings::AddOptionRows(std::span<const FbxDefaultOptionRow> rows, const FbxOptionRowItems& items)
{
    // Rows come in runs under one parent and one condition: a path found stays the same option
    // while rows are added (options are only added here), so the last look-up is kept.
    const char* lastCondition = nullptr;
    const char* lastParentPath = nullptr;
    FbxPropertyRef lastParent;
    for (const FbxDefaultOptionRow& row : rows) {
        // A row without a condition always passes. Only a condition that was found is remembered;
        // a missing one is looked up again for each row, so an option added in between can still
        // satisfy it.
        if (row.condition && !(lastCondition && std::strcmp(row.condition, lastCondition) == 0)) {
            if (!FindOption(row.condition).IsValid())
                continue;
            lastCondition = row.condition;
        }
        const FbxPropertyType& type = OptionDataType(row.dataType);
        FbxPropertyRef option;
        if (row.kind == FbxOptionRowKind::TopGroup) {
            CreateTopGroup(option, row.name, type, row.label);
        } else {
            // lastParentPath is null after a failed look-up, which forces a fresh search for the
            // next row even if it names the same parent.
            if (!row.parent || !lastParentPath || std::strcmp(row.parent, lastParentPath) != 0) {
                lastParent = FindOption(row.parent);
                lastParentPath = lastParent.IsValid() ? row.parent : nullptr;
            }
            const FbxPropertyRef& parent = lastParent;
            if (row.kind == FbxOptionRowKind::Group) {
                CreateGroup(option, parent, row.name, type, row.label, row.IsVisible(), row.IsSavable(),
                            row.IsEnabled());
            } else {
                // value owns the storage initial points to, so it has to live until the option is
                // created. A row with textAfterCreation passes no initial value and gets its text
                // through SetString afterwards.
                RowValue value;
                const void* initial = row.textAfterCreation ? nullptr : value.From(row.value, type.GetTypeCode());
                CreateRangedOption(option, parent, row.name, type, row.label, initial,
                                   row.hasMinimum ? &row.minimum : nullptr, row.hasMaximum ? &row.maximum : nullptr,
                                   row.IsVisible(), row.IsSavable(), row.IsEnabled());
                if (option.IsValid() && row.textAfterCreation)
                    option.SetString(row.value.text ? row.value.text : "");
            }
        }
        // A row that could not be created is dropped and the loop goes on with the next one.
        if (!option.IsValid())
            continue;
        if (row.ExtraFlags())
            option.ModifyFlag(row.ExtraFlags(), true);
        // Items keep the order in which they are added, and that order is their index. An Enum
        // default was stored earlier as a bare number: a default of 2 selects the third text added
        // here. A Listed row with null items adds none.
        std::span<const char* const> texts;
        switch (row.itemSource) {
        case FbxOptionItemSource::Listed: texts = std::span<const char* const>(row.items, row.items ? row.itemCount : 0); break;
        case FbxOptionItemSource::WriterVersions: texts = items.writerVersions; break;
        case FbxOptionItemSource::WriterLabels: texts = items.writerLabels; break;
        case FbxOptionItemSource::WriterDescriptions: texts = items.writerDescriptions; break;
        }
        for (const char* text : texts)
            option.AddEnumValue(text);
    }
}

// --- Access by path ------------------------------------------------------------------------------

FbxPropertyRef FbxIOSettings::FindOption(const char* path) const
{
    if (!path)
        return FbxPropertyRef();
    static constexpr char kRoot[] = "IOSRoot";
    if (std::strcmp(path, kRoot) == 0)
        return RootProperty();
    // The prefix with its bar is 8 characters, so "IOSRoot|Import" looks up "Import". A bare
    // "IOSRoot|" is not stripped and ends as an invalid option, because nothing follows the bar.
    if (std::strncmp(path, "IOSRoot|", 8) == 0 && path[8] != '\0')
        path += 8;
    return FindChildOption(RootProperty(), path);
}

FbxPropertyRef FbxIOSettings::FindChildOption(const FbxPropertyRef& option, const char* relativePath) const
{
    if (!option.IsValid() || !relativePath)
        return FbxPropertyRef();
    // One pass over the path; each component is one hashed child look-up by exact name.
    size_t length = std::strlen(relativePath);
    // Components are copied out to be zero-terminated, as the path itself is const. No component
    // is longer than the whole path, so length + 1 bytes are enough; paths of up to 255 characters
    // need no allocation.
    char local[256];
    char* buffer = length < sizeof(local) ? local : static_cast<char*>(FbxMemAlloc(length + 1));
    if (!buffer)
        return FbxPropertyRef();
    FbxPropertyRef current = option;
    const char* cursor = relativePath;
    for (;;) {
        const char* end = std::strchr(cursor, '|');
        size_t size = end ? static_cast<size_t>(end - cursor) : std::strlen(cursor);
        // An empty path, a leading or trailing bar and a doubled one, as in "A||B", give an
        // invalid option instead of the last one found.
        if (size == 0) {
            current = FbxPropertyRef();
            break;
        }
        std::memcpy(buffer, cursor, size);
        buffer[size] = '\0';
        current = current.FindChild(buffer, true);
        // Either way current is the answer: invalid when a component is missing, the option itself
        // after the last one. Leaving by break, not return, lets a heap buffer be freed below.
        if (!current.IsValid() || !end)
            break;
        cursor = end + 1;
    }
    if (buffer != local)
        FbxMemFree(buffer);
    return current;
}

bool FbxIOSettings::GetBool(const char* path, bool defaultValue) const
{
    bool value = false;
    return ReadOption(FindOption(path), FbxValueType::Bool, value) ? value : defaultValue;
}

// The setters do not create options: an unknown path answers false and changes nothing.
bool FbxIOSettings::SetBool(const char* path, bool value)
{
    FbxPropertyRef option = FindOption(path);
    return option.IsValid() && option.SetValue(&value, FbxValueType::Bool, true);
}

int32_t FbxIOSettings::GetInt(const char* path, int32_t defaultValue) const
{
    int32_t value = 0;
    return ReadOption(FindOption(path), FbxValueType::Integer, value) ? value : defaultValue;
}

bool FbxIOSettings::SetInt(const char* path, int32_t value)
{
    FbxPropertyRef option = FindOption(path);
    return option.IsValid() && option.SetValue(&value, FbxValueType::Integer, true);
}

double FbxIOSettings::GetDouble(const char* path, double defaultValue) const
{
    double value = 0.0;
    return ReadOption(FindOption(path), FbxValueType::Number, value) ? value : defaultValue;
}

bool FbxIOSettings::SetDouble(const char* path, double value)
{
    FbxPropertyRef option = FindOption(path);
    return option.IsValid() && option.SetValue(&value, FbxValueType::Number, true);
}

FbxTimeValue FbxIOSettings::GetTime(const char* path, FbxTimeValue defaultValue) const
{
    FbxTimeValue value;
    return ReadOption(FindOption(path), FbxValueType::Time, value) ? value : defaultValue;
}

bool FbxIOSettings::SetTime(const char* path, FbxTimeValue value)
{
    FbxPropertyRef option = FindOption(path);
    return option.IsValid() && option.SetValue(&value, FbxValueType::Time, true);
}

FbxText FbxIOSettings::GetString(const char* path, FbxText defaultValue) const
{
    FbxText value;
    return ReadOption(FindOption(path), FbxValueType::KString, value) ? value : defaultValue;
}

// Unlike the other setters this one has no result, so an unknown path is ignored silently.
void FbxIOSettings::SetString(const char* path, FbxText value)
{
    FbxPropertyRef option = FindOption(path);
    if (option.IsValid())
        option.SetValue(&value, FbxValueType::KString, true);
}

// --- Enumerations --------------------------------------------------------------------------------

int32_t FbxIOSettings::GetEnumIndex(const char* path, int32_t defaultValue) const
{
    return GetInt(path, defaultValue);
}

// The index is stored without a check against the item count; GetEnumText deals with one that is
// out of range.
bool FbxIOSettings::SetEnumIndex(const char* path, int32_t index) { return SetInt(path, index); }

FbxText FbxIOSettings::GetEnumText(const char* path, FbxText defaultValue) const
{
    FbxPropertyRef option = FindOption(path);
    int32_t index = 0;
    // A missing option and a stored -1 both mean no selection and give the default. Another index
    // outside the list, such as 3 with three items, gives an empty text instead.
    if (!ReadOption(option, FbxValueType::Integer, index) || index == -1)
        return defaultValue;
    if (index < 0 || index >= option.GetEnumCount())
        return FbxText();
    const char* text = option.GetEnumValue(index);
    return FbxText(text ? text : "");
}

int32_t FbxIOSettings::FindEnumText(const char* path, const char* text) const
{
    // This search respects case, while selecting, removing and HasEnumText ignore it: "fbx"
    // selects an item "FBX" but is not found here.
    return IndexOfEnumText(FindOption(path), text, false);
}

void FbxIOSettings::SelectEnumText(const char* path, const char* text)
{
    FbxPropertyRef option = FindOption(path);
    int32_t index = IndexOfEnumText(option, text, true);
    // A text that is not in the list leaves the selection as it was.
    if (index >= 0)
        option.SetValue(&index, FbxValueType::Integer, true);
}

void FbxIOSettings::RemoveEnumText(const char* path, const char* text)
{
    FbxPropertyRef option = FindOption(path);
    int32_t index = IndexOfEnumText(option, text, true);
    if (index < 0)
        return;
    int32_t selected = 0;
    option.GetValue(&selected, FbxValueType::Integer);
    if (!option.RemoveEnumValue(index))
        return;
    // The selection follows its item: removing an earlier item moves it down by one.
    int32_t next = selected == index ? 0 : (index < selected ? selected - 1 : selected);
    // With items A, B, C and C selected (2), removing A gives 1, which is still C, and removing C
    // gives 0. With A selected, removing C leaves 0 and writes nothing.
    if (next != selected)
        option.SetValue(&next, FbxValueType::Integer, true);
}

bool FbxIOSettings::ClearEnum(const char* path)
{
    FbxPropertyRef option = FindOption(path);
    if (!option.IsValid())
        return false;
    // Runs from the end because each removal shifts the later items down; counting upwards would
    // skip every second one.
    for (int32_t i = option.GetEnumCount() - 1; i >= 0; --i)
        option.RemoveEnumValue(i);
    // The list is empty now, so GetEnumText reads index 0 as out of range and gives an empty text.
    int32_t zero = 0;
    return option.SetValue(&zero, FbxValueType::Integer, true);
}

bool FbxIOSettings::HasEnumText(const FbxPropertyRef& option, const char* text)
{
    return IndexOfEnumText(option, text, true) >= 0;
}

// Gives the first match. Null items are passed over but still count, so the result is a valid
// index into the option's own list.
int32_t FbxIOSettings::IndexOfEnumText(const FbxPropertyRef& option, const char* text, bool ignoreCase)
{
    if (!option.IsValid() || !text)
        return -1;
    int32_t count = option.GetEnumCount();
    for (int32_t i = 0; i < count; ++i) {
        const char* item = option.GetEnumValue(i);
        if (!item)
            continue;
        if (ignoreCase ? EqualsNoCase(item, text) : std::strcmp(item, text) == 0)
            return i;
    }
    return -1;
}

// The flag is taken in its own sense, without the inversion the Create methods do: to show an
// option, pass Hidden with on = false.
bool FbxIOSettings::SetOptionFlag(const char* path, uint32_t flag, bool on)
{
    FbxPropertyRef option = FindOption(path);
    if (!option.IsValid())
        return false;
    option.ModifyFlag(flag, on);
    return true;
}

void FbxIOSettings::SetVisibleRecursive(const FbxPropertyRef& option, bool recursive, bool visible)
{
    if (!option.IsValid())
        return;
    option.ModifyFlag(FbxOptionFlags::Hidden, !visible);
    if (!recursive)
        return;
    // Overwrites the flag of each descendant, so hiding a group and showing it again also reveals
    // options that had been hidden one by one.
    for (FbxPropertyRef child = option.FirstDescendant(); child.IsValid(); child = option.NextDescendant(child))
        child.ModifyFlag(FbxOptionFlags::Hidden, !visible);
}

// --- Labels --------------------------------------------------------------------------------------

ManagerTextHolder* FbxIOSettings::OptionInfo(const FbxPropertyRef& option)
{
    // User data has three states: null for no record, the marker for one not made yet, or the
    // record itself. Null is returned as it is, so callers must test the result.
    void* data = option.GetUserData();
    if (data != &gPendingInfo)
        return static_cast<ManagerTextHolder*>(data);
    // When this fails the marker stays in place, and a later call tries again.
    void* block = FbxMemAlloc(sizeof(ManagerTextHolder));
    if (!block)
        return nullptr;
    auto* info = new (block) ManagerTextHolder;
    FbxText label = option.GetLabel();
    // The base slot starts with the property's label, or its name when the label is empty, so
    // there is a text to fall back on.
    info->labels.SetAt(0, label.IsEmpty() ? option.GetNameCStr() : label.CStr());
    option.SetUserData(info);
    return info;
}

FbxText FbxIOSettings::LocalizedLabel(const FbxPropertyRef& option) const
{
    // No record, or one not made yet (its base label would be this): the property's own label,
    // else its name.
    if (option.GetUserData() == &gPendingInfo)
        return option.GetLabel(true);
    // The marker was dealt with above, so this returns an existing record or null and makes
    // nothing new.
    ManagerTextHolder* info = OptionInfo(option);
    if (!info)
        return option.GetLabel(true);
    // A language index out of range is treated like a language without a text: both end at the
    // base label in slot 0.
    const char* label = uiLanguage_ >= 0 && uiLanguage_ < kUILanguageCount ? info->labels.GetStringAt(uiLanguage_) : nullptr;
    if (!label || !*label)
        label = info->labels.GetStringAt(0);
    return FbxText(label ? label : "");
}

void FbxIOSettings::SetBaseLabel(const FbxPropertyRef& option, const char* text)
{
    // Both copies have to change: LocalizedLabel reads the record once there is one, and the
    // property's own label otherwise. Asking for the record here also turns a pending marker into
    // a real one.
    if (ManagerTextHolder* info = OptionInfo(option))
        info->labels.SetAt(0, text ? text : "");
    option.SetLabel(text);
}

const char* FbxIOSettings::MergeModeDescription(int32_t index)
{
    // The bound must match the number of entries in kMergeModeDescriptions; other indices give an
    // empty text, not null.
    return index >= 0 && index < 3 ? kMergeModeDescriptions[index] : "";
}

// --- Motion_Base records -------------------------------------------------------------------------

const char* FbxMotionBaseOptions::FrameRatePath() const
{
    // Direction 0 is the import side; any other value uses the export branch. OwnershipPath
    // follows the same rule.
    return direction_ == 0 ? "Import|AdvOptGrp|FileFormat|Motion_Base|MotionFrameRate"
                           : "Export|AdvOptGrp|FileFormat|Motion_Base|MotionFrameRate";
}

const char* FbxMotionBaseOptions::OwnershipPath() const
{
    return direction_ == 0 ? "Import|AdvOptGrp|FileFormat|Motion_Base|MotionASFSceneOwned"
                           : "Export|AdvOptGrp|FileFormat|Motion_Base|MotionASFSceneOwned";
}

void FbxMotionBaseOptions::Init(int32_t direction)
{
    direction_ = direction;
    timeMode_ = FbxTimeValue::GetGlobalTimeMode();
    if (!settings_)
        return;
    settings_->SetDouble(FrameRatePath(), FbxTimeValue::GetFrameRate(timeMode_));
    // A missing ownership option counts as owned, so the held object is disposed of then too. An
    // object that is not owned is left alone and stays referenced.
    if (settings_->GetBool(OwnershipPath(), true) && object_) {
        object_->Dispose();
        object_ = nullptr;
    }
}

// A nonzero time mode wins over frameRate, and with both zero the global mode applies. A given
// rate is stored exactly as passed, while the mode is the one looked up for it within 0.001. The
// mode changes even when the result is false.
bool FbxMotionBaseOptions::SetFrameRate(int32_t timeMode, double frameRate)
{
    double rate;
    if (timeMode != 0) {
        timeMode_ = timeMode;
        rate = FbxTimeValue::GetFrameRate(timeMode);
    } else if (frameRate != 0.0) {
        timeMode_ = FbxTimeValue::GetTimeModeForRate(frameRate, 0.001);
        rate = frameRate;
    } else {
        timeMode_ = FbxTimeValue::GetGlobalTimeMode();
        rate = FbxTimeValue::GetFrameRate(timeMode_);
    }
    return settings_ && settings_->SetDouble(FrameRatePath(), rate);
}

FbxTimeValue FbxMotionBaseOptions::FramePeriod() const
{
    FbxTimeValue period;
    if (timeMode_ != 0) {
        // One frame of the current mode. The mode takes precedence, so writing the frame rate
        // option directly does not alter the period while a mode is set.
        period.SetTime(0, 0, 0, 1, 0, timeMode_);
        return period;
    }
    // Without a mode the stored rate decides: 25 frames per second gives a period of 0.04 seconds.
    double rate = settings_ ? settings_->GetDouble(FrameRatePath(), 0.0) : 0.0;
    if (rate > 0.0) // no rate: a zero period
        period.SetSecondDouble(1.0 / rate);
    return period;
}

bool FbxMotionBaseOptions::SetSceneOwnership(FbxObject* object, bool owned)
{
    object_ = object;
    // Ownership is kept in the settings, not in this record, so Init follows later changes of the
    // option. The object is held even when this answers false.
    return settings_ && settings_->SetBool(OwnershipPath(), owned);
}
