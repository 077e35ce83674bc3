#pragma once
// The "PoseNode" records of a bind or rest pose, read alike by the FBX 5 and FBX 6 readers; each
// names its node in its own way, so the reader gives the look-up.

#include "fileio/fbx/cluster_records.h"
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v6/record_names.h"
#include "scene/deformation/pose.h"

#include <algorithm>

// findNode(name) gives the node a record names, or null to skip the record. A bind pose has no
// local matrices.
template <class FindNode>
void ReadPoseNodeRecords(FbxFieldStream* s, FbxPose* pose, bool bindPose, FindNode&& findNode)
{
    // The count only bounds the loop: never more records than are present.
    const int32_t declared = s->ReadIntField(fbx6::kNbPoseNodes, 0);
    const int32_t n = std::min(std::max(declared, 0), s->FieldInstanceCount(fbx6::kPoseNode));
    for (int32_t i = 0; i < n; ++i) {
        if (!s->FindField(fbx6::kPoseNode))
            break;
        if (!s->EnterBlock()) {
            s->EndField();
            continue;
        }
        const FbxText name(s->ReadStringField(fbx6::kPoseNodeNode, ""));
        const FbxMatrix44 matrix = MatrixField(s, fbx6::kMatrix);
        const bool local = !bindPose && s->ReadIntField(fbx6::kLocal, 0) != 0;
        if (FbxNode* node = findNode(name.CStr()))
            (void)pose->Add(node, matrix, local, true);
        s->LeaveBlock();
        s->EndField();
    }
}
