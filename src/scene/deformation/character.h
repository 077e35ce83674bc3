#pragma once
// FbxCharacter: binds scene nodes to 241 named body slots (links), carries the solver settings as
// properties and owns one control set. The library stores, copies, clones, reads and writes
// characters; it solves nothing.
//
// Links follow connections: connecting a node to the link property of id i ("<name>Link", user
// tag 1000 + i) binds link i, disconnecting unbinds it. Every bound node knows the slot through
// its character links, so destroying the node clears the slot (ForgetNode).
//
// Roll convention: four roll properties are kept inverted (100 - v, or negated) by characters
// whose version is below 460 — that is how files without a "Version" hold them. A reader stores
// the file's version and calls UpgradeRollProperties once after reading. Writers of current files
// don't invert the live scene: they write RollValueForFile / RollKeyForFile of what they output.
// Writers of FBX 2012 and older files convert the character (ConvertForLegacyWrite) and put it
// back afterwards (RestoreAfterLegacyWrite) from saved values, so nothing drifts through float
// round trips.

#include "foundation/text.h"
#include "foundation/vector.h"
#include "scene/deformation/character_tables.h"
#include "scene/deformation/constraint.h"
#include "scene/object_graph_cloner.h"

#include <cstdint>

class FbxNode;
class FbxControlSetPlug;
class ControlSet;

// One link slot. Copying copies every field except the link property.
struct CharacterLinkRecord {
    FbxNode* node = nullptr; // not owned
    FbxText name;            // a template link's name (set without node)
    FbxVec4 tOffset{0.0, 0.0, 0.0, 1.0};
    FbxVec4 rOffset{0.0, 0.0, 0.0, 1.0};
    FbxVec4 sOffset{1.0, 1.0, 1.0, 1.0};
    FbxVec4 parentROffset{0.0, 0.0, 0.0, 1.0};
    bool hasRotationSpace = false;
    FbxLimitsRecord rotationLimits;
    FbxVec4 preRotation{0.0, 0.0, 0.0, 1.0};
    FbxVec4 postRotation{0.0, 0.0, 0.0, 1.0};
    int32_t rotationOrder = 0;
    double axisLength = 1.0;
    FbxPropertyRef linkProperty;

    CharacterLinkRecord() = default;
    CharacterLinkRecord(const CharacterLinkRecord& other) { CopyValues(other); }
    CharacterLinkRecord& operator=(const CharacterLinkRecord& other)
    {
        CopyValues(other);
        return *this;
    }
    // Defaults, node null, name empty, link property invalid.
    void Reset()
    {
        *this = CharacterLinkRecord();
        linkProperty = FbxPropertyRef();
    }
    void CopyValues(const CharacterLinkRecord& other);
    bool IsSet() const { return node != nullptr || !name.IsEmpty(); }
};

class FbxCharacter : public FbxConstraint {
    FBX_OBJECT_DECLARE(FbxCharacter, FbxConstraint)
public:
    using CloneMap = FbxCloneMap;

    static constexpr int32_t kCurrentVersion = 201650;
    // Characters below this version hold the four roll properties inverted.
    static constexpr int32_t kFirstUninvertedVersion = 460;
    static constexpr int32_t kLinkTagBase = 1000;
    // Input types.
    static constexpr int32_t kInputCharacter = 1;
    static constexpr int32_t kInputControlSetPlug = 2;
    static constexpr int32_t kInputNone = 4;

    static FbxCharacter* CreateInContainer(FbxObject* container, const char* name)
    {
        return Create(container, name);
    }

    ~FbxCharacter() override;
    FbxObject& Copy(const FbxObject& source) override;
    FbxObject* Clone(int32_t cloneType, FbxObject* container = nullptr) const override;
    FbxObject* Clone(int32_t cloneType, FbxObject* container, CloneMap* map) const;
    void Construct(const FbxObject* source) override;
    void ConstructProperties(bool forTemplate) override;
    void Destruct(bool recursive) override;
    FbxTextList* GetTypeFlags() const override;
    bool ConnectNotify(const FbxConnectEvent& event) override;
    int32_t GetConstraintType() const override { return eCharacter; }

    // --- Links ---------------------------------------------------------------------------------
    // Null for an id above 240 (negative ids included).
    CharacterLinkRecord* GetLinkRecord(int32_t id);
    const CharacterLinkRecord* GetLinkRecord(int32_t id) const;
    // False for a bad id or an unset link; else copies the record into out (when given).
    bool GetLink(int32_t id, CharacterLinkRecord* out) const;
    // Stores the record (the node registrations follow); with updateProperty the link property's
    // only source becomes the new node. False for a bad id.
    bool SetLink(int32_t id, const CharacterLinkRecord& record, bool updateProperty = true);
    // A node being destroyed forgets its slots here: kind 0 a link, 1 to 3 control-set slots.
    // Only the pointer is cleared; the node drops its own registrations.
    void ForgetNode(int32_t kind, int32_t id, int32_t subId);

    // The owned control set; null only when it could not be allocated.
    ControlSet* GetControlSet() const { return controlSet_; }

    // --- Input ---------------------------------------------------------------------------------
    // Type 1 takes a character, 2 a control-set plug; anything else changes nothing.
    void SetInput(int32_t type, FbxObject* object);
    int32_t GetInputType() const;
    FbxObject* GetInputObject() const;
    // The same, under the name the object-graph cloner uses.
    FbxObject* InputObject() const { return GetInputObject(); }

    // --- Version and rolls ---------------------------------------------------------------------
    int32_t GetVersion() const { return version_; }
    void SetVersion(int32_t version) { version_ = version; }
    bool HasInvertedRolls() const { return version_ < kFirstUninvertedVersion; }
    // After a read: inverts the rolls of an old character; the version becomes current.
    void UpgradeRollProperties();
    // Sets the version and inverts the rolls whatever the old version was. Writers don't use it
    // (see the header comment).
    void DowngradeRollProperties(int32_t version);
    // Inverts one property's value and its curves in every layer of the character's scene.
    bool InvertRollProperty(const FbxPropertyRef& property);
    // Before an older file is written: the version becomes mode (below 460: the file holds the
    // rolls inverted) and the four rolls, their curve-node values and their keys hold what such a
    // file stores. A character that holds them inverted already keeps them. False when the
    // character is converted already or memory runs out (then nothing changed).
    bool ConvertForLegacyWrite(int32_t mode);
    // Puts back exactly the values, keys, inheritance and version saved by the conversion;
    // nothing when the character is not converted.
    void RestoreAfterLegacyWrite();
    bool IsConvertedForLegacyWrite() const { return legacyWrite_ != nullptr; }

    static constexpr int32_t kRollPropertyCount = 4;
    static const char* const RollPropertyNames[kRollPropertyCount];
    // True for a property of a character that is one of the four roll properties.
    static bool IsRollProperty(const FbxPropertyRef& property);
    // What a writer outputs for a roll property whose file holds inverted rolls: 100 - v for a
    // number, the negation for a boolean (as 0/1). Pure functions: the scene is not touched.
    static double RollValueForFile(double value) { return 100.0 - value; }
    static bool RollValueForFile(bool value) { return !value; }
    static float RollKeyForFile(float value) { return 100.0f - value; }
    static float RollBoolKeyForFile(float value) { return value == 0.0f ? 1.0f : 0.0f; }

    // --- Link table (class level) ------------------------------------------------------------
    static int32_t GetGroupLinkCount(int32_t group);
    static int32_t GetGroupLinkId(int32_t group, int32_t index);
    static const char* GetGroupLinkName(int32_t group, int32_t index);
    static int32_t GetGroupLinkVersion(int32_t group, int32_t index);
    // Searches groups 0..12, or 0..group when limited; stores the group and index found.
    static bool FindGroupLink(const char* name, bool limited, int32_t* group, int32_t* index);
    static bool FindGroupLinkById(int32_t id, int32_t* group, int32_t* index);
    static bool GetLinkVersion(int32_t id, int32_t* version);
    static bool GetLinkName(int32_t id, const char** name);
    static bool GetLinkIdByName(const char* name, int32_t* id);

    // --- Parameter table of the oldest layout (class level) -----------------------------------
    static int32_t GetParameterCount() { return kFbxCharacterParameterCount; }
    // The caller keeps index in range; absent names come out null.
    static void GetParameter(int32_t index, const char** name, const char** modeProperty,
                             const char** valueProperty, int32_t* component);
    // Outputs untouched when no entry has that name.
    static bool FindParameter(const char* name, const char** modeProperty, const char** valueProperty,
                              int32_t* component);

    // The character's own properties in creation order.
    FbxPropertyRef GetCharacterProperty(int32_t index) const;

protected:
    FbxCharacter(FbxSdkManager* manager, const char* name) : FbxConstraint(manager, name) {}

private:
    // Stores a record's values (not its link property) with the node registrations.
    void StoreLink(int32_t id, const CharacterLinkRecord& record);
    void ReferenceInput(const char* propertyName, FbxObject* object);
    struct LegacyWriteState;
    // Walks the curve nodes of the property in every layer of every stack of the character's scene.
    template <class Visit>
    void ForEachRollCurveNode(const FbxPropertyRef& property, Visit&& visit) const;

    FbxPropertyRef properties_[kFbxCharacterPropertyCount];
    int32_t version_ = kCurrentVersion;
    CharacterLinkRecord links_[kFbxCharacterLinkCount];
    ControlSet* controlSet_ = nullptr;
    LegacyWriteState* legacyWrite_ = nullptr; // between ConvertForLegacyWrite and its restoration
};
