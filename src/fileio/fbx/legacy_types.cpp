/*
 * Resolves a type and sub-type to a class by trying ever looser lookups, and registers a new class
 * when all of them fail.
 */
#include "fileio/fbx/legacy_types.h"

#include "foundation/text.h"
#include "manager/manager.h"

#include <cstring>

namespace {

// Legacy type names that name definition classes.
struct LegacyTypeName {
    const char* type;
    const char* className;
};
constexpr LegacyTypeName kLegacyTypeNames[] = {
    {"ROraZazodizivoRiroreza", "DEZEProceduralGeometryDefinition"},
    {"KFbxEnvironment", "DEZEEnvironmentDefinition"},
    {"KFbxSwatchScene", "DEZESwatchSceneDefinition"},
};

} // namespace

FbxClassId RemapLegacyTypeName(FbxSdkManager& manager, const char* type, const char* subType,
                               const FbxClassId& parent)
{
    // Null becomes empty text, which the comparisons and the sub-type test below rely on.
    type = type ? type : "";
    subType = subType ? subType : "";
    for (const LegacyTypeName& legacy : kLegacyTypeNames) {
        if (std::strcmp(type, legacy.type) == 0) {
            FbxClassId id = manager.FindClass(legacy.className);
            if (id.IsValid())
                return id;
            // If the definition class is not found, the type goes on to the ordinary lookups.
            break;
        }
    }
    FbxClassId id = manager.FindClassByFbxType(type, subType);
    // The sub-type is tried before the type, being the more specific name.
    if (!id.IsValid() && *subType)
        id = manager.FindClass(subType);
    if (!id.IsValid())
        id = manager.FindClass(type);
    if (id.IsValid())
        return id;
    // "A" with "B" registers "A_B"; an empty sub-type gives "A_".
    FbxText name(type);
    name += "_";
    name += subType;
    return manager.RegisterRuntimeClass(name.CStr(), parent, parent.GetAllocator(), type, subType);
}
