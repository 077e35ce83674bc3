#pragma once
// The console tool's road: load one scene file, move every mesh so that its lowest control
// point lies at Z = 0, write the scene as ASCII FBX to "<path>.tmp" and rename that over the
// input. RunTool is the whole program; main only calls it, so that test programs can run the
// same road with formats of their own registered.
//
// Exit codes: 0 success, -1 no path argument, 1 start-up failed (manager, IO settings or
// scene), 2 the file could not be loaded (or is no regular file), 3 the scene could not be
// saved or the input could not be replaced (also refused before the read: PATH leads through its
// temporary name, or is a link to no file beside a project folder), 4 another run is rewriting
// the same file, 5 PATH no longer leads to the file that was read (the file found there is left
// as it is).

#include <cstdint>

class FbxSdkManager;
class FbxIOSettings;
class FbxScene;
class FbxNode;
class FbxGeometryBase;

// Seams for test programs; a null hook is the library's own behaviour.
struct FbxToolHooks {
    FbxSdkManager* (*createManager)() = nullptr;
    FbxIOSettings* (*createIOSettings)(FbxSdkManager& manager) = nullptr;
    FbxScene* (*createScene)(FbxSdkManager& manager) = nullptr;
    // Runs where the plug-ins are loaded: a test registers its readers and writers here.
    void (*registerFormats)(FbxSdkManager& manager) = nullptr;
    // Stands in for the executable's folder (FbxPathTools::GetApplicationDirectory); "" when
    // it cannot be told.
    const char* (*applicationDirectory)() = nullptr;
    // Runs once the scene is loaded, before it is moved and saved.
    void (*afterLoad)() = nullptr;
};

int RunTool(int argc, char** argv, const FbxToolHooks* hooks = nullptr);

// The steps of the road. SetUpManagerAndScene prints its failure and answers false (the
// manager, if any, is destroyed).
bool SetUpManagerAndScene(FbxSdkManager*& manager, FbxScene*& scene, const FbxToolHooks* hooks = nullptr);
bool LoadSceneWithReport(FbxSdkManager* manager, FbxScene* scene, const char* path);
// Pre-order, children by index; walks with an explicit stack, so the depth of the tree does
// not matter. False only when the stack cannot grow (the walk then stops).
bool WalkNodes(FbxNode* node);
// Lowest Z among the points that are numbers; a mesh without such a point is left alone.
void ShiftMeshToGround(FbxGeometryBase* mesh);
// documentUrl: the name the saved document goes by when path is a temporary name (null: path).
bool SaveSceneAsAscii(FbxSdkManager* manager, FbxScene* scene, const char* path, const char* documentUrl = nullptr);
