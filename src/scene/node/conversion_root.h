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
// children are converted from the system the node stands for (read from its X rotation: -90
// degrees the Z-up system, 0 the scene's own, any other the Y-up system) and from the unit its
// X scaling names, into the scene's axis system and unit; they then move to the scene's root
// node in their own order (after the root's other children) and the conversion node is
// destroyed. A node whose scaling names no usable unit (negative, not finite) is left where it
// is, untouched, and the result is false. False also without scene or root node.
bool RemoveFbxRootNodes(FbxScene* scene);

// Moves every child of the scene's root node, in order, under a new "Fbx_Root" node made in
// the scene, which becomes the root's only child. Null (nothing changed) without scene or
// root node, or when the node cannot be made.
FbxNode* InsertFbxRootNode(FbxScene* scene);

// Folds existing conversion roots, then, unless the scene already has the target axis system
// and unit, moves the root's children under a new "Fbx_Root" node whose transform carries the
// conversion and sets the scene's axis system and unit to the targets. False without scene,
// when folding fails, or for a target unit no conversion accepts (the scene is then left as
// the fold made it).
bool ConvertSceneThroughFbxRoot(FbxScene* scene, const FbxAxes& axes, const FbxUnit& unit,
                                const FbxUnitConversionOptions& options);
