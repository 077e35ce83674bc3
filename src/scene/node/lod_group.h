#pragma once
// FbxLODGroup: marks a node whose children are the levels of detail of one object. The switching
// thresholds and the display level of each child are dynamic child properties "Level<i>" of the
// compounds "Thresholds" and "DisplayLevels".

#include "object/distance.h"
#include "scene/node/node_attribute.h"

class FbxLODGroup : public FbxNodeAttribute {
    FBX_OBJECT_DECLARE(FbxLODGroup, FbxNodeAttribute)
public:
    enum EDisplayLevel : int32_t { eUseLOD, eShow, eHide };

    FbxObject& Copy(const FbxObject& source) override;
    void Construct(const FbxObject* source) override;
    void ConstructProperties(bool forTemplate) override;
    FbxTextList* GetTypeFlags() const override;
    int32_t GetAttributeType() const override { return FbxAttributeLODGroup; }

    // Number of children of "Thresholds", counted once and then kept up by the additions.
    int32_t GetNumThresholds() const;
    bool AddThreshold(const FbxDistance& distance);
    bool AddThresholdPercentage(double percentage);
    // Writes level i (0 <= i <= count; i == count appends). Distances only while thresholds are
    // not percentages, percentages only while they are.
    bool SetThreshold(int32_t level, const FbxDistance& distance);
    bool SetThresholdPercentage(int32_t level, double percentage);
    // False for a level outside 0 .. count - 1, a missing child, or the other threshold mode.
    bool GetThreshold(int32_t level, FbxDistance& distance) const;
    bool GetThresholdPercentage(int32_t level, double& percentage) const;

    int32_t GetNumDisplayLevels() const;
    bool AddDisplayLevel(int32_t value);
    bool SetDisplayLevel(int32_t level, int32_t value);
    bool GetDisplayLevel(int32_t level, int32_t& value) const;

    FbxPropertyT<bool> thresholdsUsedAsPercentage;
    FbxPropertyT<bool> minMaxDistance;
    FbxPropertyT<double> minDistance;
    FbxPropertyT<double> maxDistance;
    FbxPropertyT<bool> worldSpace;

protected:
    FbxLODGroup(FbxSdkManager* manager, const char* name) : FbxNodeAttribute(manager, name) {}

private:
    // One list of "Level<i>" children under a compound, with its lazily counted size.
    struct LevelList {
        FbxPropertyRef parent;
        int32_t count = 0;
    };
    static int32_t CountLevels(LevelList& list);
    static FbxPropertyRef FindLevel(const LevelList& list, int32_t level);
    // The child of the level, created when level is the count; invalid when it cannot be had.
    static FbxPropertyRef LevelForWrite(LevelList& list, int32_t level, FbxDataTypeIndex type);
    bool WriteThreshold(int32_t level, const FbxDistance& distance);
    bool ReadThreshold(int32_t level, FbxDistance& distance) const;

    mutable LevelList thresholds_;
    mutable LevelList displayLevels_;
};
