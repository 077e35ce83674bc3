#pragma once
// FbxIOSettings: every import and export option as a tree of typed properties below the
// object's root property, addressed by "|"-separated paths ("Import|AdvOptGrp|Cache|CacheSize").
//
// Design
// - Reads take a default that is returned only when the option does not exist; writes return
//   false when it does not exist and never create one. Options are made only by the tree
//   builders (the default tree at construction, then the readers' and writers' option groups).
// - Each object builds its tree in a property table of its own rather than an instance of the
//   class template: labels, enum items, limits and the option info records live in property
//   definitions, and a shared definition would let one settings object edit (or free) what
//   another one holds.
// - An option's info record (its labels) is made on first use (OptionInfo), from the option's
//   label at that time; until then the option's user data marks it as pending.
// - Path look-up walks the components once, each a hashed child look-up by exact name.
// - Preset files (io_settings_presets.cpp) save and load sub-trees as XML.
// - No locking: used by one thread at a time.

#include "foundation/text.h"
#include "foundation/text_list.h"
#include "foundation/time.h"
#include "io/default_option_tree.h"
#include "object/object.h"

#include <cstdint>
#include <span>

#include <libxml/tree.h>

class FbxIOSettings;

// An option's info record: its labels, one per UI language (label 0 is the base label).
struct ManagerTextHolder {
    static constexpr int kLabelCount = 7;
    void* reserved[3] = {nullptr, nullptr, nullptr};
    FbxTextList labels;

    ManagerTextHolder();
};

// The motion-capture formats' frame rate and scene ownership for one direction.
class FbxMotionBaseOptions {
public:
    FbxMotionBaseOptions(FbxIOSettings* settings, int32_t direction) : direction_(direction), settings_(settings) {}

    void Init(int32_t direction);
    bool SetFrameRate(int32_t timeMode, double frameRate);
    FbxTimeValue FramePeriod() const;
    bool SetSceneOwnership(FbxObject* object, bool owned);

    int32_t TimeMode() const { return timeMode_; }
    FbxObject* OwnedObject() const { return object_; }
    int32_t Direction() const { return direction_; }

private:
    const char* FrameRatePath() const;
    const char* OwnershipPath() const;

    int32_t timeMode_ = 0;
    FbxObject* object_ = nullptr;
    int32_t direction_ = 0;
    FbxIOSettings* settings_ = nullptr;
};

// Item texts for the rows whose items come from the registered writers.
struct FbxOptionRowItems {
    std::span<const char* const> writerVersions;
    std::span<const char* const> writerLabels;
    std::span<const char* const> writerDescriptions;
};

class FbxIOSettings : public FbxObject {
    FBX_OBJECT_DECLARE(FbxIOSettings, FbxObject)
public:
    static constexpr int32_t kUILanguageCount = 7;

    // A new object in the container's manager, linked as a source of the container.
    static FbxIOSettings* CreateInContainer(FbxObject* container, const char* name);

    // --- Preset files (io_settings_presets.cpp) ---------------------------------------------
    virtual bool ReadPresetFile(const FbxText& path);
    virtual bool WritePresetFile(const FbxText& path);
    bool WriteOptionPresetFile(const FbxText& path, const char* optionPath);
    bool ReadDocumentsPreset(const char* folder, const char* fileName);
    bool WriteDocumentsPreset(const char* folder, const char* fileName, const char* optionPath);
    static FbxText UserDocumentsFolder();
    static bool MachineKeyExists(const char* keyPath);
    // New texts owned by the caller (FbxMemFree), null when missing.
    static char* PresetAttribute(xmlNodePtr element, const char* name);
    static char* ElementText(xmlNodePtr element);
    static xmlAttrPtr FindAttributeNode(xmlNodePtr element, const char* name);
    static xmlNodePtr AddTextChild(xmlNodePtr element, const char* name, const char* text);
    static xmlAttrPtr AddAttribute(xmlNodePtr element, const char* name, const char* value);
    void WritePresetTree(xmlDocPtr document, xmlNodePtr parent, const FbxPropertyRef& option);
    xmlNodePtr MakePresetElement(const FbxPropertyRef& option);
    void ReadPresetElement(xmlNodePtr element, const FbxPropertyRef& parent);
    // Options whose value never goes into a preset file (passwords).
    static bool IsSecretOption(const FbxPropertyRef& option);

    // --- Tree building ----------------------------------------------------------------------
    void CreateTopGroup(FbxPropertyRef& out, const char* name, const FbxPropertyType& type, const char* label);
    void CreateGroup(FbxPropertyRef& out, const FbxPropertyRef& parent, const char* name, const FbxPropertyType& type,
                     const char* label, bool visible = true, bool savable = true, bool enabled = true);
    void CreateOption(FbxPropertyRef& out, const FbxPropertyRef& parent, const char* name, const FbxPropertyType& type,
                      const char* label, const void* defaultValue = nullptr, bool visible = true, bool savable = true,
                      bool enabled = true);
    void CreateRangedOption(FbxPropertyRef& out, const FbxPropertyRef& parent, const char* name,
                            const FbxPropertyType& type, const char* label, const void* defaultValue,
                            const double* minimum, const double* maximum, bool visible = true, bool savable = true,
                            bool enabled = true);
    static void AttachOptionInfo(const FbxPropertyRef& option);
    static void ReleaseOptionInfo(const FbxPropertyRef& option);
    static void ReleaseAllOptionInfo(const FbxPropertyRef& option);

    // Makes the rows in order (rows whose condition is not found are skipped); items of writer
    // rows come from items. Used for the default tree and by the readers' and writers' option
    // callbacks for their format groups.
    void AddOptionRows(std::span<const FbxDefaultOptionRow> rows, const FbxOptionRowItems& items = {});
    // The data type of an option data-type name ("KString", "Warning", ...); invalid when unknown.
    static const FbxPropertyType& OptionDataType(const char* name);

    // --- Access by path ---------------------------------------------------------------------
    FbxPropertyRef FindOption(const char* path) const;
    FbxPropertyRef FindChildOption(const FbxPropertyRef& option, const char* relativePath) const;

    bool GetBool(const char* path, bool defaultValue) const;
    bool SetBool(const char* path, bool value);
    int32_t GetInt(const char* path, int32_t defaultValue) const;
    bool SetInt(const char* path, int32_t value);
    double GetDouble(const char* path, double defaultValue) const;
    bool SetDouble(const char* path, double value);
    FbxTimeValue GetTime(const char* path, FbxTimeValue defaultValue) const;
    bool SetTime(const char* path, FbxTimeValue value);
    FbxText GetString(const char* path, FbxText defaultValue) const;
    void SetString(const char* path, FbxText value);

    int32_t GetEnumIndex(const char* path, int32_t defaultValue) const;
    bool SetEnumIndex(const char* path, int32_t index);
    FbxText GetEnumText(const char* path, FbxText defaultValue) const;
    int32_t FindEnumText(const char* path, const char* text) const;
    void SelectEnumText(const char* path, const char* text);
    void RemoveEnumText(const char* path, const char* text);
    bool ClearEnum(const char* path);
    static bool HasEnumText(const FbxPropertyRef& option, const char* text);
    static int32_t IndexOfEnumText(const FbxPropertyRef& option, const char* text, bool ignoreCase);

    bool SetOptionFlag(const char* path, uint32_t flag, bool on);
    static void SetVisibleRecursive(const FbxPropertyRef& option, bool recursive, bool visible);

    // --- Labels and information -------------------------------------------------------------
    static ManagerTextHolder* OptionInfo(const FbxPropertyRef& option);
    FbxText LocalizedLabel(const FbxPropertyRef& option) const;
    static void SetBaseLabel(const FbxPropertyRef& option, const char* text);
    static const char* MergeModeDescription(int32_t index);

    int32_t UILanguage() const { return uiLanguage_; }
    void SetUILanguage(int32_t index) { uiLanguage_ = index; }

    FbxMotionBaseOptions importMotionBase{this, 0};
    FbxMotionBaseOptions exportMotionBase{this, 1};

protected:
    FbxIOSettings(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}

    void Construct(const FbxObject* source) override;
    void ConstructProperties(bool forTemplate) override;
    void Destruct(bool recursive) override;

private:
    void BuildOptionTree();

    int32_t uiLanguage_ = 0;
    bool ownTree_ = false;
};

// The options' readers' and writers' callbacks run after the default tree is built (the
// manager installs one that asks its reader/writer registry); null when none.
using FbxIOSettingsOptionsHook = void (*)(FbxIOSettings& settings);
void FbxSetIOSettingsOptionsHook(FbxIOSettingsOptionsHook hook);
