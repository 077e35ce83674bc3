#pragma once
// Unit of length: its size in centimetres (scale factor) and a multiplier. A plain value; the
// nine predefined units are constants (no start-up code).
//
// Scene-wide conversion to another unit (unit_conversion.cpp) leaves geometry alone: the factor
// is carried by the transforms of the nodes directly below a root, their animation and the
// poses, and on request by limits, skin clusters, lights and camera clip planes of every node.

#include "foundation/text.h"

#include <cstdint>

class FbxAnimCurveNode;
class FbxNode;
class FbxScene;
struct FbxUnitConversionOptions;

struct FbxUnit {
    double scaleFactor = 1.0;
    double multiplier = 1.0;

    // The centimetre.
    void InitDefault() { Init(1.0, 1.0); }
    void Init(double scale, double mult)
    {
        scaleFactor = scale;
        multiplier = mult;
    }
    void Copy(const FbxUnit& other) { *this = other; }

    double ScaleFactor() const { return scaleFactor; }
    double Multiplier() const { return multiplier; }

    // A unit that conversions accept: a finite scale factor above 0.
    bool IsValid() const;

    // Scale factors and multipliers within 1e-6 (absolute).
    bool Equals(const FbxUnit& other) const;
    bool NotEquals(const FbxUnit& other) const { return !Equals(other); }
    bool operator==(const FbxUnit& other) const { return Equals(other); }
    bool operator!=(const FbxUnit& other) const { return !Equals(other); }

    // Own scale over the target's (lengths in this unit times the factor give lengths in the
    // target). A scale of at most 2^-52 is lifted to 2^-52 before the division. The multiplier
    // takes no part. A unit that is not valid on either side gives 1: no conversion.
    double ConversionFactorTo(const FbxUnit& target) const;
    // The source's scale over this one's, as above.
    double ConversionFactorFrom(const FbxUnit& source) const { return source.ConversionFactorTo(*this); }

    // Short ("cm") or long ("centimeter") name of the first matching predefined unit (tested as
    // mm, cm, m, km, in, ft, yd, mi, dm); "custom unit" when none matches.
    const char* GetName(bool abbreviated) const;
    FbxText ScaleFactorName(bool abbreviated) const { return FbxText(GetName(abbreviated)); }
    // "Millimeters" ... "Decimeters", or "Custom unit".
    FbxText ScaleFactorPluralName() const;

    // --- Scene conversion ------------------------------------------------------------------
    // Every conversion refuses (false, nothing changed) a source or target unit that is not
    // valid or a multiplier that is not finite and above 0. Converting to a unit equal to the
    // source leaves every node, curve and pose bit for bit as it was.

    // Converts the scene from its system unit to this one: the root's children carry the factor
    // (and this unit's multiplier). The scene's unit becomes this one; "OriginalUnitScaleFactor"
    // records the unit it had. False without scene or global settings.
    bool ConvertScene(FbxScene* scene, const FbxUnitConversionOptions& options) const;
    // The same for a scene whose content hangs under a conversion root node (IsFbxRootNode): the
    // root's own transform takes the factor, its children keep theirs. Nothing at all when the
    // scene already has this unit; "OriginalUnitScaleFactor" is not written.
    bool ConvertSceneUnderRoot(FbxScene* scene, FbxNode* root, const FbxUnitConversionOptions& options) const;
    // Re-expresses the children of root, given in the source unit, in this unit (the settings are
    // not touched).
    bool ConvertChildren(FbxNode* root, const FbxUnit& source, const FbxUnitConversionOptions& options) const;
    // The common part: unless the root carries the factor, its direct children get the factor in
    // their translation, scaling, pivots and curves, and the "Rrs" nodes cut off from it get it in
    // their scaling; then the optional rescaling of every node below the root.
    bool ConvertSubtree(FbxNode* root, const FbxUnit& source, bool rootCarriesFactor,
                        const FbxUnitConversionOptions& options) const;
    // Multiplies "Lcl Scaling" by this unit's multiplier: of every direct child of node when
    // children is set, else of node itself. Nothing when the multiplier is exactly 1.
    void ApplyMultiplier(FbxNode* node, bool children) const;
    // x: what lengths of the source unit are multiplied by to be lengths of this one.
    double FactorFrom(const FbxUnit& source) const;
    // Whether a conversion from source to this unit can run at all.
    bool CanConvertFrom(const FbxUnit& source) const;

    // Scales channels 0-2 of each curve node and their first curves (values and tangents) by x;
    // a curve node listed twice is scaled once.
    static void ScaleCurveNodes(FbxAnimCurveNode* const* curveNodes, int32_t count, double x);
    // Moves the node's pivots so that, with translation and scaling already multiplied by x, its
    // local transform is x times the one it had, at every time of its animation.
    static void AdjustPivots(FbxNode* node, double x);
    // Translation and scaling limits times x (of a node whose translation and scaling took x).
    static void ScaleLimits(FbxNode* node, double x);
    static void ScaleClusters(FbxNode* node, double x);
    static void ScaleLightIntensity(FbxNode* node, double x);
    static void ScaleLightAreaProperties(FbxNode* node, double x);
    static void ScaleCameraClipPlanes(FbxNode* node, double x);
    static void ScalePoses(FbxScene* scene, double x);
};

// What a scene-wide unit conversion rescales besides the nodes below the root; every switch is on
// by default.
struct FbxUnitConversionOptions {
    // "Rrs" nodes that leave out a scaling which took the factor get it in their own scaling.
    bool RescaleRrsNodes = true;
    // Translation and scaling limits of the nodes whose values take the factor.
    bool RescaleLimits = true;
    // Skin cluster matrices of every node.
    bool RescaleClusters = true;
    // Intensity animation of lights with linear, quadratic or cubic decay.
    bool RescaleLightIntensity = true;
    // Area light sizes ("disc_radius", "cylinder_axis", ...).
    bool RescaleLightAreas = true;
    // "NearPlane" and "FarPlane" of cameras.
    bool RescaleCameraClipPlanes = true;
};

// The nine predefined units, in this order.
enum class FbxPredefinedUnit : int {
    Millimetre,
    Centimetre,
    Decimetre,
    Metre,
    Kilometre,
    Inch,
    Foot,
    Yard,
    Mile,
    Count
};

inline constexpr int kPredefinedUnitCount = static_cast<int>(FbxPredefinedUnit::Count);

// Named apart from the start-up table of the object code, which carries the same values.
inline constexpr FbxUnit kPredefinedUnits[kPredefinedUnitCount] = {
    {0.1, 1.0},  {1.0, 1.0},   {10.0, 1.0},  {100.0, 1.0},     {100000.0, 1.0},
    {2.54, 1.0}, {30.48, 1.0}, {91.44, 1.0}, {160934.4, 1.0},
};

inline constexpr const FbxUnit& PredefinedUnit(FbxPredefinedUnit unit)
{
    return kPredefinedUnits[static_cast<int>(unit)];
}
