#pragma once
// The default option tree that every IO settings object builds, and the option groups of the
// FBX reader and writer, as data. Each row is one option to create; the IO settings builder
// walks the rows in order and turns each into a CreateTopGroup / CreateGroup / CreateOption /
// CreateRangedOption call. Rows are kept in creation order: within one parent that is also the
// order of the children (and of preset files).
//
// Creation runs in three steps per side: step 1 makes the top group, every group and switch and
// the options of groups that need no check; step 2 fills groups, each block only when its group
// (the row's condition) is found; step 3 adds "FileFormat" under "AdvOptGrp". A condition is an
// option path that must exist before the row is made; it is null when the row is unconditional.

#include <cstdint>
#include <span>

class FbxText;

enum class FbxOptionSide : uint8_t { Import, Export };

enum class FbxOptionRowKind : uint8_t {
    TopGroup, // child of the root property, made with CreateTopGroup
    Group,    // made with CreateGroup
    Option,   // a value option, made with CreateOption (CreateRangedOption when limited)
};

// Option flag bits, the same bits as the property flags the IO settings use.
struct FbxOptionFlags {
    static constexpr uint32_t NotSavable = 0x40;
    static constexpr uint32_t Disabled = 0x8000;
    static constexpr uint32_t Group = 0x10000;
    static constexpr uint32_t Switch = 0x20000;   // Bool option over a sub-tree ("UIBG")
    static constexpr uint32_t Expanded = 0x40000; // "UIX"
    static constexpr uint32_t TopLevelSide = 0x80000;
    static constexpr uint32_t PresetsPanel = 0x100000; // "UIP"
    static constexpr uint32_t AutoConversionSwitch = 0x200000;
    static constexpr uint32_t Hidden = 0x400000; // "UIH"
    // The three that creation takes as its visible / savable / enabled arguments.
    static constexpr uint32_t CreationBits = NotSavable | Disabled | Hidden;
};

enum class FbxOptionDefaultKind : uint8_t { None, Text, Bool, Int, Double };

struct FbxOptionDefault {
    FbxOptionDefaultKind kind = FbxOptionDefaultKind::None;
    bool boolValue = false;
    int32_t intValue = 0;
    double doubleValue = 0.0;
    const char* text = nullptr;
};

// Where the items of an enum option come from.
enum class FbxOptionItemSource : uint8_t {
    Listed,             // the row's own item list (possibly empty)
    WriterVersions,     // the FBX writers' version names, FBX 7 then FBX 6, without duplicates
    WriterLabels,       // their labels, same order
    WriterDescriptions, // their compatibility texts, same order
};

struct FbxDefaultOptionRow {
    const char* parent; // full path of the parent option; "" for a top group
    const char* name;
    FbxOptionRowKind kind;
    const char* dataType; // registered data-type name
    FbxOptionDefault value;
    // The option is made without a value and then given the text value (base type 18).
    bool textAfterCreation;
    const char* label;
    uint32_t flags; // FbxOptionFlags bits; the group bit is implied by the kind, not stored
    const char* const* items;
    int32_t itemCount;
    FbxOptionItemSource itemSource;
    bool hasMinimum;
    double minimum;
    bool hasMaximum;
    double maximum;
    uint8_t step;          // 1, 2 or 3; 0 for the reader/writer groups
    const char* condition; // path that must exist for the row to be made, or null

    bool IsVisible() const { return (flags & FbxOptionFlags::Hidden) == 0; }
    bool IsSavable() const { return (flags & FbxOptionFlags::NotSavable) == 0; }
    bool IsEnabled() const { return (flags & FbxOptionFlags::Disabled) == 0; }
    // Flags to set after creation: those that creation's arguments do not cover.
    uint32_t ExtraFlags() const { return flags & ~FbxOptionFlags::CreationBits; }
    bool IsRanged() const { return hasMinimum || hasMaximum; }
};

// The rows of one side of the default tree, in creation order (steps 1, 2, 3).
std::span<const FbxDefaultOptionRow> FbxDefaultOptionRows(FbxOptionSide side);

// The FBX reader's group ("Import|AdvOptGrp|FileFormat|Fbx") or the FBX writers' group
// ("Export|AdvOptGrp|Fbx") with its options, in creation order; the group row comes first.
std::span<const FbxDefaultOptionRow> FbxFbxFormatOptionRows(FbxOptionSide side);

// Full path of a row: parent, "|", name (the name alone for a top group).
void FbxDefaultOptionPath(const FbxDefaultOptionRow& row, FbxText& path);

// Calls visit for each row of the side's default tree in creation order; stops early and
// returns false when visit returns false.
using FbxDefaultOptionVisitor = bool (*)(const FbxDefaultOptionRow& row, void* user);
bool FbxVisitDefaultOptionTree(FbxOptionSide side, FbxDefaultOptionVisitor visit, void* user);
