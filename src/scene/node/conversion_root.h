#pragma once
// Conversion root nodes: a node named "Fbx_Root" between a scene's root node and the root's
// former children, whose transform carries a unit or axis conversion of everything below it.
// These operations recognise such nodes, fold them back into the scene and insert a new one.

#include <cstdint>

class FbxAxes;
class FbxNode;
class FbxScene;
struct FbxUnit;
struct FbxUnitConversionOptions;

// True when the node exists and its name contains "Fbx_Root" (case-sensitive, anywhere).
bool IsFbxRootNode(const FbxNode* node);

// Folds every conversion-root child of the scene's root node back into the scene: its
// children move to the scene's root node in their own order (after the root's other
// children) and the conversion node is destroyed. A node whose children would need an axis
// or unit conversion to keep their place (it is turned by ±90 degrees about X, or scaled) is
// left where it is and the result is false, as the conversions of children are not available
// here. False also without scene or root node.
bool RemoveFbxRootNodes(FbxScene* scene);

// Moves every child of the scene's root node, in order, under a new "Fbx_Root" node made in
// the scene, which becomes the root's only child. Null (nothing changed) without scene or
// root node, or when the node cannot be made.
FbxNode* InsertFbxRootNode(FbxScene* scene);

// Folds existing conversion roots, then converts the scene to the target axis system and unit
// through a new conversion root. True when the scene already has both (nothing more to do);
// false without scene, when folding fails, or when a conversion would be needed, since the
// scene-wide conversions under a root are not available here (the scene is then left as the
// fold made it).
bool ConvertSceneThroughFbxRoot(FbxScene* scene, const FbxAxes& axes, const FbxUnit& unit,
                                const FbxUnitConversionOptions& options);
