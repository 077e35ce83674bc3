/*
 * Gives each test a fresh manager and scene, and helpers to fill the scene and read results back.
 * The Make helpers create objects in the scene, AddUserData hangs tagged values on a mesh, and the
 * static readers copy arrays into vectors that can be compared with literals. A test builds its
 * input, runs a conversion, then compares the vectors or the object count.
 */
#pragma once
// A manager with one scene and small hand-made meshes for the geometry conversion tests.

#include "manager/manager.h"
#include "object/object_filter.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/layer_element.h"
#include "scene/geometry/mesh.h"
#include "scene/node/node.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

class ConversionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = FbxSdkManager::Create();
        ASSERT_NE(manager_, nullptr);
        scene_ = FbxScene::Create(manager_, "scene");
        ASSERT_NE(scene_, nullptr);
    }
    // Only the manager is destroyed here. Tests don't destroy the scene or the objects the helpers
    // return one by one.
    void TearDown() override { manager_->Destroy(); }

    // A mesh in the scene with the points and polygons given.
    FbxMesh* MakeMesh(const char* name, std::initializer_list<FbxVec4> points,
                      std::initializer_list<std::initializer_list<int32_t>> polygons)
    {
        FbxMesh* mesh = FbxMesh::Create(scene_, name);
        EXPECT_NE(mesh, nullptr);
        // The point array is sized first because the loop below writes by index.
        mesh->InitControlPoints(int32_t(points.size()));
        int32_t i = 0;
        for (const FbxVec4& p : points)
            mesh->SetControlPointAt(p, i++);
        for (auto polygon : polygons) {
            mesh->BeginPolygon(-1, -1, -1, false);
            // Despite its name, AddPolygon adds one corner, a control point index, to the polygon
            // that BeginPolygon opened.
            for (int32_t c : polygon)
                mesh->AddPolygon(c);
            mesh->EndPolygon();
        }
        return mesh;
    }
    // A node under the root holding the attribute (none when null).
    FbxNode* MakeNode(const char* name, FbxNodeAttribute* attribute = nullptr, FbxNode* parent = nullptr)
    {
        // With a parent given, the node goes under that parent and not under the root.
        FbxNode* node = FbxNode::Create(scene_, name);
        EXPECT_NE(node, nullptr);
        (parent ? parent : scene_->RootNode())->AddChild(node);
        if (attribute)
            node->AddNodeAttribute(attribute);
        return node;
    }

    // A one-field user-data element of Integer values on layer 0.
    static LayerElementUserData* AddUserData(FbxMesh* mesh, int32_t mapping, std::initializer_list<int32_t> values)
    {
        // Types and names run in parallel, one entry per field. The single entry in each makes
        // field 0, which is filled below.
        FbxDynArray<FbxPropertyType> types;
        types.Add(FbxBuiltinDataType(FbxDataTypeIndex::Integer));
        FbxDynArray<const char*> names;
        names.Add("tag");
        LayerElementUserData* data = LayerElementUserData::Create(mesh, "extra", 7, types, names);
        EXPECT_NE(data, nullptr);
        data->SetMappingMode(mapping);
        // Direct means no index array, so values must hold one entry per mapped item, in mapping
        // order.
        data->SetReferenceMode(LayerElement::Direct);
        for (int32_t v : values)
            data->GetFieldArray(0)->AddValue(v);
        // The mesh must already have a layer 0 at this point.
        mesh->GetLayer(0)->SetUserDataElement(data);
        return data;
    }
    // Copies the array out. A null array and an array with no items both give an empty vector.
    static std::vector<int32_t> Ints(FbxLayerDataArray* array)
    {
        std::vector<int32_t> out;
        if (!array)
            return out;
        const int32_t n = array->GetCount();
        for (int32_t i = 0; i < n; ++i)
            out.push_back(array->ValueAt<int32_t>(i));
        return out;
    }
    // Corners of all polygons in one flat list: triangles (0, 1, 2) and (0, 2, 3) give 0, 1, 2, 0,
    // 2, 3. It is empty when the mesh has no such array.
    static std::vector<int32_t> Corners(const FbxMesh* mesh)
    {
        const int32_t* v = mesh->GetPolygonVertices();
        return v ? std::vector<int32_t>(v, v + mesh->GetPolygonVertexCount()) : std::vector<int32_t>{};
    }
    // The edge entries just as the mesh stores them, not turned into pairs of points.
    static std::vector<int32_t> Edges(FbxMesh* mesh)
    {
        const int32_t* e = mesh->GetMeshEdges();
        return e ? std::vector<int32_t>(e, e + mesh->GetMeshEdgeCount()) : std::vector<int32_t>{};
    }
    // Counts objects of the class connected as sources to the scene's root property, so a test can
    // tell whether a conversion left objects behind or removed them.
    int32_t SceneCount(const FbxClassId& classId) const
    {
        return scene_->RootProperty().SourceObjectCount(FbxObjectFilter::ByClass(classId));
    }

    FbxSdkManager* manager_ = nullptr;
    FbxScene* scene_ = nullptr;
};
