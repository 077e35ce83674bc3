// A program of another project: writes a one-mesh scene, reads it back, checks the mesh.
#include "io/exporter.h"
#include "io/importer.h"
#include "io/io_settings.h"
#include "io/plugin_registry.h"
#include "manager/manager.h"
#include "scene/geometry/mesh.h"
#include "scene/node/node.h"
#include "scene/scene.h"

#include <cstdio>

// Exits with 2 when the output path is missing, 1 when writing, reading or comparing fails, and 0
// when the mesh comes back as expected.
int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    FbxSdkManager* manager = FbxSdkManager::Create();
    // The settings are attached to the manager first because both the export and the import below
    // fetch them from it.
    manager->SetIOSettings(FbxIOSettings::Create(manager, "IOSRoot"));
    FbxScene* scene = FbxScene::Create(manager, "Out");
    FbxNode* node = FbxNode::Create(scene, "Block");
    scene->RootNode()->AddChild(node);
    FbxMesh* mesh = FbxMesh::Create(scene, "BlockMesh");
    node->SetNodeAttribute(mesh);
    mesh->InitControlPoints(3);
    // Point 2 becomes (2, -1, 1, 1); its third value, 0.5 * 2 = 1.0, is the one compared after the
    // read.
    for (int i = 0; i < 3; ++i)
        mesh->SetControlPointAt(FbxVec4(i, 1.0 - i, 0.5 * i, 1.0), i);
    mesh->BeginPolygon();
    for (int i = 0; i < 3; ++i)
        mesh->AddPolygon(i);
    mesh->EndPolygon();

    FbxExporter* exporter = FbxExporter::Create(manager, "");
    const int writer = manager->GetPluginRegistry()->FindWriterByDescription("FBX binary (*.fbx)");
    const bool written = exporter->Initialize(argv[1], writer, manager->GetIOSettings()) && exporter->Export(scene);

    FbxScene* back = FbxScene::Create(manager, "In");
    FbxImporter* importer = FbxImporter::Create(manager, "");
    // Nothing is read unless the write succeeded, so an older file at that path cannot make the
    // check pass.
    const bool read = written && importer->Initialize(argv[1], -1, manager->GetIOSettings()) && importer->Import(back);
    // Each failed step leaves a null pointer, which makes the final comparison false without
    // touching a missing node or mesh.
    FbxNode* block = read ? back->RootNode()->FindChild("Block") : nullptr;
    FbxMesh* got = block ? block->GetMesh() : nullptr;
    const bool same = got && got->GetControlPointsCount() == 3 && got->GetPolygonCount() == 1 &&
                      got->GetControlPointAt(2)[2] == 1.0;
    std::printf("consumer: written %d, read %d, mesh %s\n", written, read, same ? "as written" : "differs");
    // The comparison is already stored in a bool, so no scene object is needed after this call.
    manager->Destroy();
    return same ? 0 : 1;
}
