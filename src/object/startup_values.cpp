/*
 * Defines the start-up values that need a source file: the texture channel names, plus an identity
 * matrix and triangulation tolerances that are built on the first call.
 */
#include "object/startup_values.h"

#include <cmath>

const char* const TextureChannelNames[kFbxTextureChannelCount] = {
    "DiffuseColor",     "DiffuseFactor",      "EmissiveColor",   "EmissiveFactor",   "AmbientColor",
    "AmbientFactor",    "SpecularColor",      "SpecularFactor",  "ShininessExponent", "NormalMap",
    "Bump",             "TransparentColor",   "TransparencyFactor", "ReflectionColor", "ReflectionFactor",
    "DisplacementColor", "VectorDisplacementColor",
};

const FbxMatrix44& IdentityMatrix44()
{
    static const FbxMatrix44 identity;
    return identity;
}

const FbxTriangulationTolerances& TriangulationTolerances()
{
    static const FbxTriangulationTolerances tolerances = [] {
        const double a = 1.7453292519943297e-7; // 1e-5 degree in radians
        const double s = std::sin(a);
        // For this angle sin^2 is about 3.05e-14 and the cosine about 1 - 1.5e-14, which a double
        // still tells from 1.
        return FbxTriangulationTolerances{1e-12, 1e-24, s * s, std::cos(a)};
    }();
    return tolerances;
}
