#pragma once
// Hooks the import of a whole archive into a scene calls to convert archive objects: the mesh
// builder, the material table and the transform set-up and animation of nodes. The reader owns
// the ones it is given and calls nothing here itself; the scene import does, with the built-in
// ones below for hooks nobody gave.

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
    // Why the last BuildMesh gave null; "" when it did not say.
    virtual const char* GetFailure() const { return ""; }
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

// The built-in hooks (FbxDelete them, or hand them to a reader); null when out of memory.
//
// Mesh: the first sample of the mesh: its points, its faces (each of at least one vertex, every
// vertex naming a point, the sizes adding up to the vertex list; anything else refuses the
// mesh), and normals "N" and UVs "U" (two numbers each) when they come one per face vertex or
// one per point (other counts are left out). Points and normals are read in world space when
// asked.
AlembicMeshBuilder* NewAlembicMeshBuilder();
// Material: an FbxSurfaceLambert named after the object, found again by its full name.
AlembicMaterialTable* NewAlembicMaterialTable();
// Transform: translation, rotation (Euler XYZ, degrees) and scaling of the local matrix at the
// first sample; animation keys the three at every sample inside the range (linear keys), for a
// transform whose matrix changes. A matrix that does not split into finite values is skipped.
AlembicTransformBuilder* NewAlembicTransformBuilder();
