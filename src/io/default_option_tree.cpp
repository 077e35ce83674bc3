/*
 * Holds the default import and export options as constant tables and hands them out row by row.
 * Small constexpr functions build the rows, so there is no state to set up or change. A row names
 * its parent by path and comes after the row that creates that parent, so going through a table in
 * order finds each parent already made. Steps, conditions and flags are only carried along here;
 * whoever receives the rows acts on them. The FBX format rows are separate tables that attach to
 * the main ones.
 */
#include "io/default_option_tree.h"

#include "foundation/text.h"

#include <iterator>

namespace {

using K = FbxOptionRowKind;
using F = FbxOptionFlags;

// Hiding and not saving are separate bits: PresetSelected is hidden without the NotSavable flag,
// while the FirstTimeRunNotice groups carry NotSavable and are not hidden.
constexpr uint32_t kHidden = F::Hidden;
constexpr uint32_t kNoSave = F::NotSavable;
constexpr uint32_t kHiddenNoSave = F::Hidden | F::NotSavable;

constexpr FbxOptionDefault None() { return {}; }
// This and the next three set the kind and the one value that goes with it, and fill the other
// values with false, 0 or null. Values are matched by position, so their order here has to follow
// the order of the fields in FbxOptionDefault.
constexpr FbxOptionDefault Text(const char* t) { return {FbxOptionDefaultKind::Text, false, 0, 0.0, t}; }
constexpr FbxOptionDefault Bool(bool b) { return {FbxOptionDefaultKind::Bool, b, 0, 0.0, nullptr}; }
constexpr FbxOptionDefault Int(int32_t i) { return {FbxOptionDefaultKind::Int, false, i, 0.0, nullptr}; }
constexpr FbxOptionDefault Dbl(double d) { return {FbxOptionDefaultKind::Double, false, 0, d, nullptr}; }

// Builds the root row of a side. Its parent is empty, so FbxDefaultOptionPath gives its name
// alone, `Import` or `Export`, and every other path of the side starts with that name.
constexpr FbxDefaultOptionRow Top(const char* name, const char* label)
{
    // The row is filled by position, here and in Grp and Opt. A field inserted in
    // FbxDefaultOptionRow has to be inserted at the same place in all three; the other builders
    // start from Opt and change fields by name.
    return {"", name, K::TopGroup, "KString", None(), false, label, F::TopLevelSide, nullptr, 0,
            FbxOptionItemSource::Listed, false, 0.0, false, 0.0, 1, nullptr};
}

constexpr FbxDefaultOptionRow Grp(const char* parent, const char* name, const char* label, uint32_t flags,
                                  uint8_t step = 1, const char* condition = nullptr)
{
    return {parent, name, K::Group, "KString", None(), false, label, flags, nullptr, 0,
            FbxOptionItemSource::Listed, false, 0.0, false, 0.0, step, condition};
}

// The base of every option row. It leaves the items empty, the item source at Listed and both
// limits off; Enum, Ranged and FromWriters then change what they need. `condition` is a path of
// its own and may differ from the parent.
constexpr FbxDefaultOptionRow Opt(const char* parent, const char* name, const char* type, FbxOptionDefault value,
                                  const char* label, uint32_t flags, uint8_t step = 1,
                                  const char* condition = nullptr)
{
    return {parent, name, K::Option, type, value, false, label, flags, nullptr, 0,
            FbxOptionItemSource::Listed, false, 0.0, false, 0.0, step, condition};
}

// An enum option with its listed items (none when items is null).
template <size_t N>
constexpr FbxDefaultOptionRow Enum(const char* parent, const char* name, int32_t value, const char* label,
                                   uint32_t flags, const char* const (&items)[N], uint8_t step = 1,
                                   const char* condition = nullptr)
{
    // N is taken from the array itself, so the count cannot disagree with the list: kMergeModes
    // has three texts and gives itemCount 3. A plain pointer does not bind to the parameter, so
    // the size cannot get lost on the way.
    FbxDefaultOptionRow row = Opt(parent, name, "Enum", Int(value), label, flags, step, condition);
    row.items = items;
    row.itemCount = static_cast<int32_t>(N);
    return row;
}

// An enum row with items null and itemCount 0, which Enum cannot make because it needs an array.
// Step and condition have no defaults here, so each caller states them.
constexpr FbxDefaultOptionRow NoItems(const char* parent, const char* name, int32_t value, const char* label,
                                      uint32_t flags, uint8_t step, const char* condition)
{
    return Opt(parent, name, "Enum", Int(value), label, flags, step, condition);
}

// A text option made without a value and given its text afterwards.
constexpr FbxDefaultOptionRow Late(const char* parent, const char* name, const char* type, const char* text,
                                   const char* label)
{
    FbxDefaultOptionRow row = Opt(parent, name, type, Text(text), label, 0);
    // The text stays in the row's default value, as in other text rows; this flag alone marks the
    // different order of creation.
    row.textAfterCreation = true;
    return row;
}

// Takes the row by value and returns the changed copy, so it can wrap an Opt call inside a table.
// The default is not compared with the limits; whoever edits a row has to keep it inside them.
constexpr FbxDefaultOptionRow Ranged(FbxDefaultOptionRow row, double minimum, double maximum)
{
    row.hasMinimum = true;
    row.minimum = minimum;
    row.hasMaximum = true;
    row.maximum = maximum;
    return row;
}

// Marks a row whose items are to come from the writers. Its items and itemCount stay null and 0,
// so a receiver must look at itemSource before it takes the empty list for an enum without
// choices. NoItems rows keep Listed.
constexpr FbxDefaultOptionRow FromWriters(FbxDefaultOptionRow row, FbxOptionItemSource source)
{
    row.itemSource = source;
    return row;
}

// Both UILIndex rows share this list and start at 0, so changing its order or entries affects
// import and export together.
constexpr const char* kLanguages[] = {"ENU", "DEU", "FRA", "JPN", "KOR", "CHS", "PTB"};
constexpr const char* kMergeModes[] = {"Add", "Add and update animation", "Update animation"};
constexpr const char* kSamplingRates[] = {"Scene", "File", "Custom"};
// Display names of the nine predefined units, in their table order.
constexpr const char* kUnitNames[] = {"Millimeters", "Centimeters", "Decimeters", "Meters", "Kilometers",
                                      "Inches", "Feet", "Yards", "Miles"};
constexpr const char* kAsciiFbxItems[] = {"Binary", "ASCII"};

// The path of the version list is fixed; the server is ours to choose and nothing reads it.
constexpr const char* kVersionsUrl = "http://localhost/us/fbx/versions/fbxversion.xml";

constexpr const char* kWelcome = "*** Welcome! ***";
constexpr const char* kExtensionsWarning = "Add your custom properties here.";

// ---- Import side ----

constexpr const char* kI = "Import";
// Each parent path has to match, letter for letter, what FbxDefaultOptionPath builds from the row
// that creates the parent. Renaming such a row means changing its constant and every longer path
// that runs through it.
constexpr const char* kIFirst = "Import|FirstTimeRunNotice";
constexpr const char* kIPlugIn = "Import|PlugInGrp";
constexpr const char* kIPresets = "Import|PresetsGrp";
constexpr const char* kIStats = "Import|StatisticsGrp";
constexpr const char* kIInclude = "Import|IncludeGrp";
// Animation is an option, not a group, yet it has children, so a receiver must be able to place
// rows beneath an option.
constexpr const char* kIAnim = "Import|IncludeGrp|Animation";
constexpr const char* kIExtra = "Import|IncludeGrp|Animation|ExtraGrp";
constexpr const char* kIDeform = "Import|IncludeGrp|Animation|Deformation";
constexpr const char* kISampling = "Import|IncludeGrp|Animation|SamplingPanel";
constexpr const char* kICamera = "Import|IncludeGrp|CameraGrp";
constexpr const char* kILight = "Import|IncludeGrp|LightGrp";
// On this side the group itself is called EmbedTexture; the export side has a group
// EmbedTextureGrp with an option EmbedTexture inside.
constexpr const char* kIEmbed = "Import|IncludeGrp|EmbedTexture";
constexpr const char* kIAdv = "Import|AdvOptGrp";
constexpr const char* kIUnits = "Import|AdvOptGrp|UnitsGrp";
constexpr const char* kIAxis = "Import|AdvOptGrp|AxisConvGrp";
constexpr const char* kIUI = "Import|AdvOptGrp|UI";
constexpr const char* kICache = "Import|AdvOptGrp|Cache";
constexpr const char* kIExt = "Import|FBXExtentionsSDK";

// Order matters: step 1 makes the groups and switches, step 2 fills them and step 3 adds
// FileFormat. A new row goes after the one that creates its parent, with the step of its section.
// Step 2 conditions repeat the row's parent, except in the two sampling rows, which sit under
// SamplingPanel but name Animation. Names repeat across levels, as FirstTimeRunNotice is both a
// group and the option in it, so rows are told apart by path and not by name.
constexpr FbxDefaultOptionRow kImportRows[] = {
    // Step 1: the side, its groups, switches and the options of unchecked groups.
    Top(kI, "Import"),
    Grp(kI, "FirstTimeRunNotice", "Welcome!", kNoSave | F::Expanded),
    Late(kIFirst, "FirstTimeRunNotice", "Warning", kWelcome, "FirstTimeRunNotice"),
    Grp(kI, "PlugInGrp", "Plugin Information", kHidden),
    Grp(kI, "PresetsGrp", "Presets", F::PresetsPanel),
    Opt(kIPresets, "Presets", "Presets", None(), "Current Preset", 0),
    Grp(kI, "StatisticsGrp", "Statistics", F::Expanded),
    Opt(kIStats, "Statistics", "Statistics", None(), "Statistics", 0),
    Grp(kI, "IncludeGrp", "Include", F::Expanded),
    Enum(kIInclude, "MergeMode", 1, "File content", 0, kMergeModes, 1, kIInclude),
    Opt(kIInclude, "MergeModeDescription", "TextLine", Text("---"), "MergeModeDescription", kNoSave, 1, kIInclude),
    Opt(kIInclude, "OneClickMerge", "Bool", Bool(false), "One Click Merge", kHiddenNoSave, 1, kIInclude),
    Opt(kIInclude, "OneClickMergeTexture", "Bool", Bool(false), "One Click Merge for Texture only", kHiddenNoSave,
        1, kIInclude),
    Grp(kIInclude, "Geometry", "Geometry", 0),
    Opt(kIInclude, "Animation", "Bool", Bool(true), "Animation", F::Switch),
    Grp(kIAnim, "ExtraGrp", "Extra Options", 0),
    Opt(kIAnim, "Deformation", "Bool", Bool(true), "Deformations", F::Switch),
    Grp(kIAnim, "SamplingPanel", "Sampling Rate", kHiddenNoSave),
    Opt(kIAnim, "CurveFilter", "Bool", Bool(false), "Curve Filters", kHidden | F::Switch),
    Grp(kIInclude, "CameraGrp", "Cameras", 0),
    Grp(kIInclude, "LightGrp", "Lights", 0),
    Opt(kIInclude, "Audio", "Bool", Bool(true), "Audio", F::Switch),
    Grp(kIInclude, "EmbedTexture", "Embed Media", kHiddenNoSave),
    Opt(kIEmbed, "ExtractFolder", "KString", Text(""), "Extract Folder", 0),
    Grp(kI, "AdvOptGrp", "Advanced Options", 0),
    Grp(kIAdv, "UnitsGrp", "Units", 0),
    Grp(kIAdv, "AxisConvGrp", "Axis Conversion", kHiddenNoSave),
    Grp(kIAdv, "UI", "UI", 0),
    Grp(kIAdv, "Cache", "Cache", kHiddenNoSave),
    Grp(kI, "FBXExtentionsSDK", "FBX Extensions SDK", kHidden),
    Late(kIExt, "FBXExtentionsSDKWarning", "Warning", kExtensionsWarning, "FBX Extensions SDK Warning"),

    // Step 2: each block fills a group that step 1 made, when it is found.
    Opt(kIPlugIn, "PlugInUIWidth", "Integer", Int(500), "Plugin UI Width", kHidden, 2, kIPlugIn),
    Opt(kIPlugIn, "PlugInUIHeight", "Integer", Int(500), "Plugin UI Height", kHidden, 2, kIPlugIn),
    Opt(kIPlugIn, "PlugInUIXpos", "Integer", Int(100), "Plugin UI X Position", kHidden, 2, kIPlugIn),
    Opt(kIPlugIn, "PlugInUIYpos", "Integer", Int(100), "Plugin UI Y Position", kHidden, 2, kIPlugIn),
    Opt(kIPlugIn, "PresetSelected", "KString", Text(""), "Preset Selected", kHidden, 2, kIPlugIn),
    Enum(kIPlugIn, "UILIndex", 0, "UI language", kHidden, kLanguages, 2, kIPlugIn),
    Opt(kIPlugIn, "PluginProductFamily", "KString", Text(""), "Plugin product family", 0, 2, kIPlugIn),

    Opt(kIUnits, "ScaleConversion", "Bool", Bool(true), "Use Scale Conversion", kHiddenNoSave, 2, kIUnits),
    Opt(kIUnits, "TotalUnitsScale", "TextLine", None(), "Total Units Scale", 0, 2, kIUnits),
    Opt(kIUnits, "DynamicScaleConversion", "Bool", Bool(true), "Automatic", F::AutoConversionSwitch, 2, kIUnits),
    Enum(kIUnits, "UnitsSelector", 0, "File units converted to", F::Disabled, kUnitNames, 2, kIUnits),
    Opt(kIUnits, "MasterScale", "Number", Dbl(1.0), "Additional Scale Factor", kHiddenNoSave, 2, kIUnits),
    Opt(kIUnits, "UnitsScale", "Number", Dbl(1.0), "Units Conversion Factor", kHiddenNoSave, 2, kIUnits),

    Enum(kISampling, "SamplingRateSelector", 0, "Use sampling rate from", 0, kSamplingRates, 2, kIAnim),
    Opt(kISampling, "CurveFilterSamplingRate", "Number", Dbl(30.0), "Convert Animation Curves At: (fps)", 0, 2,
        kIAnim),

    NoItems(kIExtra, "Take", -1, "Animation Take", 0, 2, kIExtra),
    Opt(kIExtra, "KeepFrameRate", "Bool", Bool(false), "Keep file frame", kHiddenNoSave, 2, kIExtra),
    Opt(kIExtra, "TimeLine", "Bool", Bool(false), "Fill Timeline", 0, 2, kIExtra),
    Opt(kIExtra, "TimeLineSpan", "Bool", Bool(false), "Fill Timeline Span", kHiddenNoSave, 2, kIExtra),
    Opt(kIExtra, "BakeAnimationLayers", "Bool", Bool(true), "Bake Animation Layers", 0, 2, kIExtra),
    Opt(kIExtra, "Markers", "Bool", Bool(false), "Optical Markers", 0, 2, kIExtra),

    Opt(kICamera, "Camera", "Bool", Bool(true), "Cameras", 0, 2, kICamera),
    Opt(kILight, "Light", "Bool", Bool(true), "Lights", 0, 2, kILight),

    Opt(kIUI, "ShowWarningsManager", "Bool", Bool(true), "Show Warning Manager", 0, 2, kIUI),
    Opt(kIUI, "GenerateLogData", "Bool", Bool(true), "Generate Log Data", 0, 2, kIUI),
    Opt(kIUI, "PluginVersionsURL", "KString", Text(kVersionsUrl), "Plugin Versions URL", kHidden, 2, kIUI),
    Opt(kIUI, "ShowUIMode", "Bool", Bool(true), "Show UI", kHiddenNoSave, 2, kIUI),

    Opt(kIDeform, "Skins", "Bool", Bool(true), "Skins", 0, 2, kIDeform),
    Opt(kIDeform, "UseMatrixFromPose", "Bool", Bool(false), "Use Matrix From Pose", kHiddenNoSave, 2, kIDeform),

    Opt(kIAxis, "AxisConversion", "Bool", Bool(true), "Axis Conversion", 0, 2, kIAxis),
    Opt(kIAxis, "AutoAxis", "Bool", Bool(true), "Auto Axis Conversion", kHiddenNoSave, 2, kIAxis),

    Opt(kICache, "CacheSize", "Integer", Int(8), "Cache size", kHiddenNoSave, 2, kICache),

    // Step 3: the group under which the readers add their format groups.
    Grp(kIAdv, "FileFormat", "File Format", kHiddenNoSave, 3),
};

// ---- Export side ----

constexpr const char* kE = "Export";
// The export paths follow the same rule as the import ones: the text must equal the path of the
// row that creates the parent.
constexpr const char* kEFirst = "Export|FirstTimeRunNotice";
constexpr const char* kEPlugIn = "Export|PlugInGrp";
constexpr const char* kEPresets = "Export|PresetsGrp";
constexpr const char* kEStats = "Export|StatisticsGrp";
constexpr const char* kEInclude = "Export|IncludeGrp";
constexpr const char* kEAnim = "Export|IncludeGrp|Animation";
constexpr const char* kEExtra = "Export|IncludeGrp|Animation|ExtraGrp";
constexpr const char* kEBake = "Export|IncludeGrp|Animation|BakeComplexAnimation";
constexpr const char* kEDeform = "Export|IncludeGrp|Animation|Deformation";
constexpr const char* kECurve = "Export|IncludeGrp|Animation|CurveFilter";
// The path passes through three switch options, Animation, CurveFilter and
// CurveFilterApplyCstKeyRed, which step 1 creates in that order. Moving one of them after its
// child would leave the child without a parent.
constexpr const char* kEKeyRed = "Export|IncludeGrp|Animation|CurveFilter|CurveFilterApplyCstKeyRed";
constexpr const char* kECamera = "Export|IncludeGrp|CameraGrp";
constexpr const char* kELight = "Export|IncludeGrp|LightGrp";
constexpr const char* kEEmbed = "Export|IncludeGrp|EmbedTextureGrp";
constexpr const char* kEAdv = "Export|AdvOptGrp";
constexpr const char* kEUnits = "Export|AdvOptGrp|UnitsGrp";
constexpr const char* kEUI = "Export|AdvOptGrp|UI";
constexpr const char* kECache = "Export|AdvOptGrp|Cache";
constexpr const char* kEExt = "Export|FBXExtentionsSDK";

// Built in the same three steps as the import table. The rows under CurveFilterApplyCstKeyRed have
// Animation as their condition, while the other step 2 rows repeat their parent. The four
// precision rows have limits, 0 to 1, and their defaults lie within them. UnitsSelector carries no
// items here, whereas the import row lists kUnitNames.
constexpr FbxDefaultOptionRow kExportRows[] = {
    // Step 1.
    Top(kE, "Export"),
    Grp(kE, "FirstTimeRunNotice", "Welcome!", kNoSave | F::Expanded),
    Late(kEFirst, "FirstTimeRunNotice", "Warning", kWelcome, "FirstTimeRunNotice"),
    Grp(kE, "PlugInGrp", "Plugin Information", kHidden),
    Grp(kE, "PresetsGrp", "Presets", F::PresetsPanel),
    Opt(kEPresets, "Presets", "Presets", None(), "Current Preset", 0),
    Grp(kE, "StatisticsGrp", "Statistics", F::Expanded | kHidden),
    Opt(kEStats, "Statistics", "Statistics", None(), "Statistics", 0),
    Grp(kE, "IncludeGrp", "Include", F::Expanded),
    Grp(kEInclude, "Geometry", "Geometry", 0),
    Opt(kEInclude, "Animation", "Bool", Bool(true), "Animation", F::Switch),
    Grp(kEAnim, "ExtraGrp", "Extra Options", 0),
    Opt(kEAnim, "BakeComplexAnimation", "Bool", Bool(false), "Bake Animation", F::Switch),
    Opt(kEAnim, "Deformation", "Bool", Bool(true), "Deformations", F::Switch),
    Opt(kEAnim, "CurveFilter", "Bool", Bool(false), "Curve Filters", F::Switch),
    Opt(kECurve, "CurveFilterApplyCstKeyRed", "Bool", Bool(false), "Constant Key Reducer", F::Switch),
    Grp(kEInclude, "CameraGrp", "Cameras", 0),
    Grp(kEInclude, "LightGrp", "Lights", 0),
    Opt(kEInclude, "Audio", "Bool", Bool(true), "Audio", F::Switch),
    Grp(kEInclude, "EmbedTextureGrp", "Embed Media", 0),
    Grp(kE, "AdvOptGrp", "Advanced Options", 0),
    Grp(kEAdv, "UnitsGrp", "Units", 0),
    Grp(kEAdv, "AxisConvGrp", "Axis Conversion", 0),
    Grp(kEAdv, "UI", "UI", 0),
    Grp(kEAdv, "Cache", "Cache", kHiddenNoSave),
    Grp(kE, "FBXExtentionsSDK", "FBX Extensions SDK", kHidden),
    Late(kEExt, "FBXExtentionsSDKWarning", "Warning", kExtensionsWarning, "FBX Extensions SDK Warning"),

    // Step 2.
    Opt(kEPlugIn, "PlugInUIWidth", "Integer", Int(500), "Plugin UI Width", kHidden, 2, kEPlugIn),
    Opt(kEPlugIn, "PlugInUIHeight", "Integer", Int(500), "Plugin UI Height", kHidden, 2, kEPlugIn),
    Opt(kEPlugIn, "PlugInUIXpos", "Integer", Int(100), "Plugin UI X Position", kHidden, 2, kEPlugIn),
    Opt(kEPlugIn, "PlugInUIYpos", "Integer", Int(100), "Plugin UI Y Position", kHidden, 2, kEPlugIn),
    Enum(kEPlugIn, "UILIndex", 0, "UI language", kHidden, kLanguages, 2, kEPlugIn),
    Opt(kEPlugIn, "PluginProductFamily", "KString", Text(""), "Plugin product family", 0, 2, kEPlugIn),
    Opt(kEPlugIn, "PresetSelected", "KString", Text(""), "Preset Selected", kHidden, 2, kEPlugIn),
    Opt(kEPlugIn, "UseTmpFilePeripheral", "Bool", Bool(false), "Use Offload Peripheral", kHiddenNoSave, 2,
        kEPlugIn),

    Opt(kEUnits, "TotalUnitsScale", "TextLine", None(), "Total Units Scale", 0, 2, kEUnits),
    Opt(kEUnits, "DynamicScaleConversion", "Bool", Bool(true), "Automatic", F::AutoConversionSwitch, 2, kEUnits),
    NoItems(kEUnits, "UnitsSelector", 0, "Scene units converted to", F::Disabled, 2, kEUnits),
    Opt(kEUnits, "UnitsScale", "Number", Dbl(1.0), "Unit Scale Factor", kHiddenNoSave, 2, kEUnits),
    Opt(kEUnits, "MasterScale", "Number", Dbl(1.0), "Additional Scale Factor", kHiddenNoSave, 2, kEUnits),

    Opt(kEKeyRed, "CurveFilterSamplingRate", "Number", Dbl(30.0), "Resampling Rate (fps)", kHiddenNoSave, 2, kEAnim),
    Ranged(Opt(kEKeyRed, "CurveFilterCstKeyRedTPrec", "Number", Dbl(0.00009), "Translation Precision", 0, 2, kEAnim),
           0.0, 1.0),
    Ranged(Opt(kEKeyRed, "CurveFilterCstKeyRedRPrec", "Number", Dbl(0.009), "Rotation Precision", 0, 2, kEAnim),
           0.0, 1.0),
    Ranged(Opt(kEKeyRed, "CurveFilterCstKeyRedSPrec", "Number", Dbl(0.004), "Scaling Precision", 0, 2, kEAnim),
           0.0, 1.0),
    Ranged(Opt(kEKeyRed, "CurveFilterCstKeyRedOPrec", "Number", Dbl(0.009), "Other Precision", 0, 2, kEAnim),
           0.0, 1.0),
    Opt(kEKeyRed, "AutoTangentsOnly", "Bool", Bool(true), "Auto tangents only", 0, 2, kEAnim),

    Opt(kEBake, "BakeFrameStart", "Integer", Int(1), "Start", 0, 2, kEBake),
    Opt(kEBake, "BakeFrameEnd", "Integer", Int(200), "End", 0, 2, kEBake),
    Opt(kEBake, "BakeFrameStep", "Integer", Int(1), "Step", 0, 2, kEBake),
    Opt(kEBake, "ResampleAnimationCurves", "Bool", Bool(false), "Resample All", 0, 2, kEBake),
    Opt(kEBake, "BakeFrameStartNoReset", "Bool", Bool(false), "Bake Frame Start No Reset", kHiddenNoSave, 2, kEBake),
    Opt(kEBake, "BakeFrameEndNoReset", "Bool", Bool(false), "Bake Frame End No Reset", kHiddenNoSave, 2, kEBake),
    Opt(kEBake, "BakeFrameStepNoReset", "Bool", Bool(false), "Bake Frame Step No Reset", kHiddenNoSave, 2, kEBake),

    Opt(kEExtra, "UseSceneName", "Bool", Bool(false), "Use scene name", 0, 2, kEExtra),
    Opt(kEExtra, "RemoveSingleKey", "Bool", Bool(false), "Remove single key", 0, 2, kEExtra),

    Opt(kEInclude, "BindPose", "Bool", Bool(true), "Bind Pose", kHidden, 2, kEInclude),
    Opt(kEInclude, "PivotToNulls", "Bool", Bool(false), "Pivot To Null", kHidden, 2, kEInclude),

    Opt(kEEmbed, "EmbedTexture", "Bool", Bool(false), "Embed Media", 0, 2, kEEmbed),
    Opt(kECamera, "Camera", "Bool", Bool(true), "Cameras", 0, 2, kECamera),
    Opt(kELight, "Light", "Bool", Bool(true), "Lights", 0, 2, kELight),
    Opt(kEDeform, "Skins", "Bool", Bool(true), "Skins", 0, 2, kEDeform),

    Opt(kEUI, "ShowWarningsManager", "Bool", Bool(true), "Show Warning Manager", 0, 2, kEUI),
    Opt(kEUI, "GenerateLogData", "Bool", Bool(true), "Generate Log Data", 0, 2, kEUI),
    Opt(kEUI, "PluginVersionsURL", "KString", Text(kVersionsUrl), "Plugin Versions URL", kHidden, 2, kEUI),
    Opt(kEUI, "ShowUIMode", "Bool", Bool(true), "Show UI", kHiddenNoSave, 2, kEUI),

    Opt(kECache, "CacheSize", "Integer", Int(8), "Cache size", kHiddenNoSave, 2, kECache),

    // Step 3.
    Grp(kEAdv, "FileFormat", "File Format", kHiddenNoSave, 3),
};

// ---- FBX reader and writer groups ----
// The reader's and writers' own options: hidden, left out of presets, read by every FBX reader
// and writer.

constexpr const char* kIFbx = "Import|AdvOptGrp|FileFormat|Fbx";

// Fixes what the plain FBX format options have in common. Step 0 keeps them apart from steps 1 to
// 3 of the main tables, and no condition is set, so the parent path alone says where they belong.
constexpr FbxDefaultOptionRow FbxOpt(const char* parent, const char* name, const char* type, FbxOptionDefault value,
                                     const char* label)
{
    return Opt(parent, name, type, value, label, kHiddenNoSave, 0);
}

// The first row creates the group that kIFbx names, and its parent, FileFormat, comes from the
// last row of kImportRows, so the main import rows have to be applied before these. Some names
// occur in both tables but their paths differ: `Import|IncludeGrp|Animation` there,
// `Import|AdvOptGrp|FileFormat|Fbx|Animation` here.
constexpr FbxDefaultOptionRow kFbxImportRows[] = {
    Grp("Import|AdvOptGrp|FileFormat", "Fbx", "Fbx", 0, 0),
    FbxOpt(kIFbx, "Current_Take_Name", "KString", Text(""), "Current Take Name"),
    FbxOpt(kIFbx, "Model", "Bool", Bool(true), "Model"),
    FbxOpt(kIFbx, "Texture", "Bool", Bool(true), "Texture"),
    FbxOpt(kIFbx, "Material", "Bool", Bool(true), "Material"),
    FbxOpt(kIFbx, "Link", "Bool", Bool(true), "Link"),
    FbxOpt(kIFbx, "Shape", "Bool", Bool(true), "Shape"),
    FbxOpt(kIFbx, "Gobo", "Bool", Bool(true), "Gobo"),
    FbxOpt(kIFbx, "Audio", "Bool", Bool(true), "Audio"),
    FbxOpt(kIFbx, "Animation", "Bool", Bool(true), "Animation"),
    FbxOpt(kIFbx, "Character", "Bool", Bool(true), "Character"),
    FbxOpt(kIFbx, "Global_Settings", "Bool", Bool(true), "Global Settings"),
    FbxOpt(kIFbx, "Pivot", "Bool", Bool(true), "Pivot"),
    FbxOpt(kIFbx, "Merge_Layer_and_Timewarp", "Bool", Bool(false), "Merge Layer and Timewarp"),
    FbxOpt(kIFbx, "Template", "Bool", Bool(false), "Template"),
    FbxOpt(kIFbx, "Constraint", "Bool", Bool(true), "Constraint"),
    FbxOpt(kIFbx, "ExtractEmbeddedData", "Bool", Bool(true), "ExtractEmbeddedData"),
    FbxOpt(kIFbx, "Password_Enable", "Bool", Bool(false), "Password Enable"),
    FbxOpt(kIFbx, "Password", "KString", Text(""), "Password"),
    FbxOpt(kIFbx, "Model_Count", "Integer", Int(0), "Model Count"),
    FbxOpt(kIFbx, "Device_Count", "Integer", Int(0), "Device Count"),
    FbxOpt(kIFbx, "Character_Count", "Integer", Int(0), "Character Count"),
    FbxOpt(kIFbx, "Actor_Count", "Integer", Int(0), "Actor Count"),
    FbxOpt(kIFbx, "Constraint_Count", "Integer", Int(0), "Constraint Count"),
    FbxOpt(kIFbx, "Media_Count", "Integer", Int(0), "Media Count"),
    FbxOpt(kIFbx, "RelaxedFbxCheck", "Bool", Bool(false), "RelaxedFbxCheck"),
};

// Directly under AdvOptGrp, while the import group sits one level lower, in FileFormat, so
// swapping the first name does not turn one path into the other.
constexpr const char* kEFbx = "Export|AdvOptGrp|Fbx";

// Needs AdvOptGrp from the main export rows, not FileFormat. The group, AsciiFbx and
// ExportFileVersion have flags 0 and so are not hidden, unlike the FbxOpt rows. The three
// FromWriters rows each name a different item source. Names go into the path unchanged, so the
// space and capitals of `COLLAPSE EXTERNALS` are part of its path.
constexpr FbxDefaultOptionRow kFbxExportRows[] = {
    Grp(kEAdv, "Fbx", "FBX File Format", 0, 0),
    Enum(kEFbx, "AsciiFbx", 0, "Type", 0, kAsciiFbxItems, 0),
    FromWriters(Opt(kEFbx, "ExportFileVersion", "Alias", Int(0), "Version", 0, 0),
                FbxOptionItemSource::WriterVersions),
    FromWriters(Opt(kEFbx, "VersionsUIAlias", "Enum", Int(0), "Labels", kHiddenNoSave, 0),
                FbxOptionItemSource::WriterLabels),
    FromWriters(Opt(kEFbx, "VersionsCompDescriptions", "Enum", Int(0), "Desc", kHiddenNoSave, 0),
                FbxOptionItemSource::WriterDescriptions),
    FbxOpt(kEFbx, "Model", "Bool", Bool(true), "Model"),
    FbxOpt(kEFbx, "Texture", "Bool", Bool(true), "Texture"),
    FbxOpt(kEFbx, "Material", "Bool", Bool(true), "Material"),
    FbxOpt(kEFbx, "Shape", "Bool", Bool(true), "Shape"),
    FbxOpt(kEFbx, "Gobo", "Bool", Bool(true), "Gobo"),
    FbxOpt(kEFbx, "Audio", "Bool", Bool(true), "Audio"),
    FbxOpt(kEFbx, "Animation", "Bool", Bool(true), "Animation"),
    FbxOpt(kEFbx, "Character", "Bool", Bool(true), "Character"),
    FbxOpt(kEFbx, "Global_Settings", "Bool", Bool(true), "Global settings"),
    FbxOpt(kEFbx, "Pivot", "Bool", Bool(true), "Pivot"),
    FbxOpt(kEFbx, "Template", "Bool", Bool(false), "Template"),
    FbxOpt(kEFbx, "Constraint", "Bool", Bool(true), "Constraint"),
    // Off: media are embedded only when a caller asks for it.
    FbxOpt(kEFbx, "EMBEDDED", "Bool", Bool(false), "Embedded"),
    FbxOpt(kEFbx, "Password_Enable", "Bool", Bool(false), "Password Enable"),
    FbxOpt(kEFbx, "Password", "KString", Text(""), "Password"),
    FbxOpt(kEFbx, "COLLAPSE EXTERNALS", "Bool", Bool(true), "Collapse Externals"),
    FbxOpt(kEFbx, "Compress_Arrays", "Bool", Bool(true), "Compress Arrays"),
    FbxOpt(kEFbx, "Compress_Level", "Integer", Int(1), "Compress Level"),
    FbxOpt(kEFbx, "Compress_Minsize", "Integer", Int(1024), "Compress MinSize"),
    FbxOpt(kEFbx, "Embedded_Skipped_Properties", "KString", Text(""), "Skipped Properties"),
};

} // namespace

// Gives the main rows of a side, without the FBX format rows; a value other than Import gets the
// export rows. The span views a constant table that lasts as long as the program, so a caller may
// keep it and owns nothing.
std::span<const FbxDefaultOptionRow> FbxDefaultOptionRows(FbxOptionSide side)
{
    if (side == FbxOptionSide::Import)
        return {kImportRows, std::size(kImportRows)};
    return {kExportRows, std::size(kExportRows)};
}

// Gives the rows that attach to the tree from FbxDefaultOptionRows. A caller that builds both
// applies the main rows first, since the parent of the Fbx group is made there.
std::span<const FbxDefaultOptionRow> FbxFbxFormatOptionRows(FbxOptionSide side)
{
    if (side == FbxOptionSide::Import)
        return {kFbxImportRows, std::size(kFbxImportRows)};
    return {kFbxExportRows, std::size(kFbxExportRows)};
}

// Builds the text by which child rows name this one as their parent. Parent `Import|AdvOptGrp` and
// name `UnitsGrp` give `Import|AdvOptGrp|UnitsGrp`, the text of kIUnits. What `path` held before
// is replaced, so one text can be reused over many rows.
void FbxDefaultOptionPath(const FbxDefaultOptionRow& row, FbxText& path)
{
    path = row.parent;
    // A Top row has an empty parent. Without the test its path would begin with a bar, `|Import`,
    // and match no parent constant.
    if (!path.IsEmpty())
        path += '|';
    path += row.name;
}

// Hands the main rows of a side to the visitor in table order, with `user` passed on unchanged.
// Parents come before children, so the visitor can build the tree in one pass. The FBX format rows
// are not part of the walk.
bool FbxVisitDefaultOptionTree(FbxOptionSide side, FbxDefaultOptionVisitor visit, void* user)
{
    if (!visit)
        return false;
    for (const FbxDefaultOptionRow& row : FbxDefaultOptionRows(side)) {
        // The visitor ends the walk by returning false. Nothing is undone for the rows already
        // visited, and the caller gets the same false as for a null visitor, so the result alone
        // does not tell the two apart.
        if (!visit(row, user))
            return false;
    }
    return true;
}
