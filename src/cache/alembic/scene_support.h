#pragma once
// Hooks the import of a whole archive into a scene calls to convert archive objects: the mesh
// builder, the material table and the transform set-up and animation of nodes. The reader owns
// the ones it is given and calls nothing here itself; the scene import does.

#include "cache/alembic/schema_reader.h"
#include "foundation/time.h"

class FbxAnimLayer;
class FbxMesh;
class FbxNode;
class FbxScene;
class FbxSurfaceMaterial;

class AlembicMeshBuilder {
public:
    virtual ~AlembicMeshBuilder() = default;
    // A mesh made in the scene from a poly mesh (its world matrix applied when asked), or null.
    virtual FbxMesh* BuildMesh(FbxScene* scene, const AlembicSchemaReader& mesh, bool applyWorldMatrix) = 0;
};

class AlembicMaterialTable {
public:
    virtual ~AlembicMaterialTable() = default;
    // A surface material made in the scene from a material object and kept under its full name.
    virtual FbxSurfaceMaterial* MakeMaterial(FbxScene* scene, const AlembicSchemaReader& material) = 0;
    // The material kept under a material object's full name, or null.
    virtual FbxSurfaceMaterial* FindMaterial(const char* fullName) const = 0;
};

class AlembicTransformBuilder {
public:
    virtual ~AlembicTransformBuilder() = default;
    // Sets the node's transform from a transform object.
    virtual void SetupTransform(FbxNode* node, const AlembicSchemaReader& transform) = 0;
    // Animates the node from a transform object over the range into the layer.
    virtual void AnimateTransform(FbxNode* node, const AlembicSchemaReader& transform, FbxTimeValue start,
                                  FbxTimeValue stop, FbxAnimLayer* layer) = 0;
};
