// The FBX 6 renaming strategy: decoding after a read is the common one; encoding adds the
// "SCENE" rule and keeps shape names.
#include "fileio/fbx/v6/renaming_strategy.h"

#include "fileio/fbx/v6/reader.h"

#include "object/object.h"
#include "scene/deformation/constraint.h"
#include "scene/deformation/deformer.h"
#include "scene/deformation/pose.h"
#include "scene/deformation/sub_deformer.h"
#include "scene/geometry/shape.h"
#include "scene/global_settings.h"
#include "scene/node/node.h"
#include "scene/node/node_attribute.h"
#include "scene/scene.h"
#include "scene/shading/surface_material.h"
#include "scene/shading/texture.h"
#include "scene/shading/video.h"

#include <atomic>
#include <climits>

namespace {

// Shared by every write of the process, as the numbers must differ between writes.
std::atomic<int32_t> gSceneCounter{1};

bool IsSceneName(const FbxText& name)
{
    static constexpr char kScene[] = "SCENE";
    if (name.Length() != sizeof(kScene) - 1)
        return false;
    for (size_t i = 0; i < sizeof(kScene) - 1; ++i) {
        char c = name.CharAt(static_cast<int>(i));
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c != kScene[i])
            return false;
    }
    return true;
}

const FbxClassId* const kRenamedClasses[] = {
    &FbxNode::ClassId,            &FbxNodeAttribute::ClassId, &FbxPose::ClassId,  &FbxGlobalSettings::ClassId,
    &FbxSurfaceMaterial::ClassId, &FbxTexture::ClassId,       &FbxVideo::ClassId, &FbxDeformer::ClassId,
    &FbxSubDeformer::ClassId,     &FbxConstraint::ClassId,
};

} // namespace

int32_t Fbx6RenamingStrategy::PeekSceneCounter() { return gSceneCounter.load(); }

bool Fbx6RenamingStrategy::EncodeName(FbxObjectName& record, bool skipSceneRule)
{
    FbxText name(record.GetName());
    FbxText nameSpace(record.GetNameSpace());
    bool renamed = false;
    if (!skipSceneRule && IsSceneName(name)) {
        int32_t number = gSceneCounter.fetch_add(1);
        if (number == INT32_MAX)
            gSceneCounter.store(1);
        AppendClashSuffix(name, number);
        renamed = true;
    }
    // The common rule also moves on past a suffixed name that is already taken, so the
    // "SCENE" suffix cannot land on another object's name either.
    renamed = FbxNameClashStrategy::EncodeName(name, nameSpace) || renamed;
    record.SetName(name.CStr());
    record.SetNameSpace(nameSpace.CStr());
    return renamed;
}

bool Fbx6RenamingStrategy::EncodeScene(FbxScene* scene)
{
    if (!scene)
        return false;
    bool changed = false;
    for (const FbxClassId* classId : kRenamedClasses) {
        if (!classId->IsValid())
            continue;
        for (int32_t i = 0; i < scene->SourceObjectCount(); ++i) {
            FbxObject* object = scene->SourceObjectAt(i);
            if (!object || !object->RuntimeIsA(*classId) || object->Is<FbxShape>())
                continue;
            FbxObjectName record(object->Name());
            changed = EncodeName(record, false) || changed;
            object->Rename(record.GetName());
            object->SetNameSpace(record.GetNameSpace());
        }
    }
    return changed;
}

bool Fbx6FileReader::DecodeSceneNames(FbxScene* scene)
{
    Fbx6RenamingStrategy strategy;
    return strategy.DecodeScene(scene);
}
