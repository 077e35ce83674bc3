// A program of another project: builds a one-mesh scene, writes it as a binary file with a
// password, then reads it back without the password (refused) and with it (the mesh as built).
// Usage: password_scene OUT.fbx PASSWORD
#include "io/exporter.h"
#include "io/importer.h"
#include "io/io_settings.h"
#include "io/plugin_registry.h"
#include "manager/manager.h"
#include "scene/geometry/mesh.h"
#include "scene/node/node.h"
#include "scene/scene.h"

#include <clocale>
#include <cstdio>

namespace {

// Reads PATH into a new scene, with PASSWORD (or none); the mesh of its node "Triangle", or null.
FbxMesh* ReadTriangle(FbxSdkManager* manager, const char* path, const char* password)
{
    FbxIOSettings* settings = manager->GetIOSettings();
    settings->SetBool("Import|AdvOptGrp|FileFormat|Fbx|Password_Enable", password != nullptr);
    settings->SetString("Import|AdvOptGrp|FileFormat|Fbx|Password", FbxText(password ? password : ""));
    FbxScene* scene = FbxScene::Create(manager, "Read");
    FbxImporter* importer = FbxImporter::Create(manager, "");
    if (!importer->Initialize(path, -1, settings) || !importer->Import(scene)) {
        std::printf("password_scene: read %s a password: %s\n", password ? "with" : "without",
                    importer->GetStatus().Message());
        return nullptr;
    }
    FbxNode* node = scene->RootNode()->FindChild("Triangle");
    return node ? node->GetMesh() : nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const char* path = argv[1];
    const char* password = argv[2];
    // The user's locale (a decimal comma, say) changes no number in the files.
    std::setlocale(LC_ALL, "");

    FbxSdkManager* manager = FbxSdkManager::Create();
    manager->SetIOSettings(FbxIOSettings::Create(manager, "IOSRoot"));
    FbxScene* scene = FbxScene::Create(manager, "Scene");
    FbxNode* node = FbxNode::Create(scene, "Triangle");
    scene->RootNode()->AddChild(node);
    FbxMesh* mesh = FbxMesh::Create(scene, "TriangleMesh");
    node->SetNodeAttribute(mesh);
    mesh->InitControlPoints(3);
    mesh->SetControlPointAt(FbxVec4(0.0, 0.0, 0.0), 0);
    mesh->SetControlPointAt(FbxVec4(1.5, 0.0, 0.0), 1);
    mesh->SetControlPointAt(FbxVec4(0.0, 2.5, 0.25), 2);
    mesh->BeginPolygon();
    for (int i = 0; i < 3; ++i)
        mesh->AddPolygon(i);
    mesh->EndPolygon();

    // Only binary files carry a password.
    FbxIOSettings* settings = manager->GetIOSettings();
    settings->SetBool("Export|AdvOptGrp|Fbx|Password_Enable", true);
    settings->SetString("Export|AdvOptGrp|Fbx|Password", FbxText(password));
    FbxExporter* exporter = FbxExporter::Create(manager, "");
    const int writer = manager->GetPluginRegistry()->FindWriterByDescription("FBX binary (*.fbx)");
    const bool written = exporter->Initialize(path, writer, settings) && exporter->Export(scene);
    if (!written)
        std::printf("password_scene: write: %s\n", exporter->GetStatus().Message());

    const bool refused = written && !ReadTriangle(manager, path, nullptr);
    FbxMesh* got = written ? ReadTriangle(manager, path, password) : nullptr;
    const bool same = got && got->GetControlPointsCount() == 3 && got->GetPolygonCount() == 1 &&
                      got->GetControlPointAt(1)[0] == 1.5 && got->GetControlPointAt(2)[1] == 2.5 &&
                      got->GetControlPointAt(2)[2] == 0.25;
    std::printf("password_scene: written %d, refused without the password %d, mesh %s (node \"%s\")\n", written,
                refused, same ? "as built" : "differs", got ? got->GetNode()->Name() : "");
    manager->Destroy();
    return written && refused && same ? 0 : 1;
}
