#pragma once
// FbxSceneCheck: says whether a scene that was just read is sound. The readers run the
// node-graph check (mask 1) and fail the read on a cycle; further mask bits check animation,
// geometry and layer elements, and the global settings. Each problem sets code 8 on the
// optional status and, with a detail list, appends one text (owned by the caller).

#include "foundation/dyn_array.h"
#include "foundation/text.h"

#include <cstdint>

class FbxScene;
class FbxReturnStatus;
class FbxGeometry;
class FbxMesh;
class LayerElement;

class FbxSceneCheck {
public:
    enum Mask : int32_t {
        kCycles = 1,
        kAnimLayers = 2, // empty animation layers; global settings
        kAnimKeys = 4,   // animation curve keys; global settings
        kGeometry = 8,   // meshes and NURBS
    };

    FbxSceneCheck(FbxScene* scene, FbxReturnStatus* status = nullptr, FbxDynArray<FbxText*>* details = nullptr)
    {
        Init(scene, status, details);
    }
    void Init(FbxScene* scene, FbxReturnStatus* status, FbxDynArray<FbxText*>* details);

    // True when no problem was found.
    bool Validate(int32_t mask);

    // True when the node graph under the root node holds a cycle.
    bool CheckCycles();
    // True when any selected check found a problem.
    bool CheckContent(int32_t mask);
    bool CheckAnimation(int32_t mask);
    bool CheckEmptyAnimLayers();
    bool CheckAnimCurveKeys();
    bool CheckGlobalSettings();
    // Polygon-vertex indexes, layer elements and polygon groups of a mesh; nothing for other
    // geometries. label names the mesh in the reports.
    bool CheckMesh(FbxGeometry* geometry, const FbxText& label);
    bool CheckLayerElements(FbxMesh* mesh, const FbxText& prefix);
    // Surface display mode (0..4) and the U and V forms (0..2) of an FbxNurbs; nothing for
    // other geometries.
    bool CheckNurbs(FbxGeometry* geometry, const FbxText& label);
    // One element against the count its mapping mode expects; rule 1 requires direct
    // reference, rule 2 index-to-direct, 0 any.
    bool CheckLayerElementData(LayerElement* element, int32_t expected, const char* name, const FbxText& label,
                               int32_t rule);

    const FbxText& LastMessage() const { return message_; }

private:
    void Report(const FbxText& message);
    void AppendDetail(const FbxText& message);

    FbxScene* scene_ = nullptr;
    FbxReturnStatus* status_ = nullptr;
    FbxDynArray<FbxText*>* details_ = nullptr;
    FbxText message_;
};
