/*
 * Carries the shading letter and the culling name of the current record over to a node. Both
 * functions set a value in every case, so nothing the node held before survives a read.
 */
#include "fileio/fbx/model_fields.h"

#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v7/record_names.h"
#include "scene/node/node.h"

void FbxReadModelShading(FbxFieldStream& s, FbxNode* node)
{
    // Set before the look-up, so that the early return and an unlisted letter both leave mode 0.
    node->SetShadingMode(0);
    if (!s.FindField(fbx7::kShading))
        return;
    switch (s.ReadCharValue()) {
    case 'W': node->SetShadingMode(1); break;
    case 'F': node->SetShadingMode(2); break;
    case 'Y': node->SetShadingMode(3); break;
    case 'T': node->SetShadingMode(4); break;
    case 'U': node->SetShadingMode(5); break;
    default: break;
    }
    s.EndField();
}

void FbxReadModelCulling(FbxFieldStream& s, FbxNode* node)
{
    // A missing field reads as "", which matches neither name and so gives kCullingOff.
    const FbxText culling(s.ReadStringField(fbx7::kCulling, ""));
    node->cullingMode = culling == fbx7::kCullingOnCCW ? FbxNode::kCullingOnCCW
                        : culling == fbx7::kCullingOnCW ? FbxNode::kCullingOnCW
                                                        : FbxNode::kCullingOff;
}
