// Cluster fields shared by the FBX 5, FBX 6 and FBX 7 readers.

#include "fileio/fbx/cluster_records.h"
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v6/record_names.h"
#include "scene/deformation/cluster.h"

#include <algorithm>
#include <cstring>

void ReadClusterInfluences(FbxFieldStream* s, FbxCluster* cluster)
{
    cluster->SetLinkMode(FbxCluster::kLinkNormalize);
    if (s->FindField(fbx6::kMode)) {
        const FbxText mode = s->ReadStringText();
        cluster->SetLinkMode(FbxCluster::LinkModeFromName(mode.CStr()));
        s->EndField();
    }
    if (s->FindField(fbx6::kUserData)) {
        const FbxText id = s->RemainingValueCount() > 0 ? s->ReadStringText() : FbxText();
        const FbxText data = s->RemainingValueCount() > 0 ? s->ReadStringText() : FbxText();
        cluster->SetUserData(id.CStr(), data.CStr());
        s->EndField();
    }
    // The index count decides; weights without indexes mean nothing. Both counts are values
    // the records hold.
    cluster->SetControlPointCount(0);
    int32_t n = 0;
    if (s->FindField(fbx6::kIndexes)) {
        n = std::max(s->ValueCount(), 0);
        if (n > 0 && !cluster->SetControlPointCount(n)) {
            s->MarkFailureHere(true);
            n = 0;
        }
        int32_t* indices = cluster->GetControlPointIndices();
        for (int32_t i = 0; i < n; ++i)
            indices[i] = s->ReadIntValue();
        s->EndField();
    }
    if (n > 0 && s->FindField(fbx6::kWeights)) {
        // Weights the record lacks stay 0.
        const int32_t m = std::min(n, std::max(s->ValueCount(), 0));
        double* weights = cluster->GetControlPointWeights();
        for (int32_t i = 0; i < m; ++i)
            weights[i] = s->ReadDoubleValue();
        s->EndField();
    }
}

// Up to 16 values of the current record, row by row; what the record lacks is 0.
FbxMatrix44 MatrixHere(FbxFieldStream* s)
{
    FbxMatrix44 m;
    double* out = m.Data();
    const int32_t n = std::clamp(s->ValueCount(), 0, 16);
    for (int32_t i = 0; i < 16; ++i)
        out[i] = i < n ? s->ReadDoubleValue() : 0.0;
    return m;
}

// The named matrix of the current block; the identity when it is absent.
FbxMatrix44 MatrixField(FbxFieldStream* s, const char* name)
{
    if (!s->FindField(name))
        return FbxMatrix44();
    const FbxMatrix44 m = MatrixHere(s);
    s->EndField();
    return m;
}

// The cluster setters take the affine type but keep all 16 values as given.
FbxAffineMatrix44 AsAffine(const FbxMatrix44& m)
{
    FbxAffineMatrix44 a;
    std::memcpy(a.Data(), m.DataConst(), 16 * sizeof(double));
    return a;
}

void ReadClusterMatrices(FbxFieldStream* s, FbxCluster* cluster, ClusterMatrixReader readMatrix)
{
    auto field = [&](const char* name) {
        if (!s->FindField(name))
            return FbxMatrix44();
        const FbxMatrix44 m = readMatrix(s);
        s->EndField();
        return m;
    };
    const FbxMatrix44 f = field(fbx6::kTransform);
    const FbxMatrix44 l = field(fbx6::kTransformLink);
    // The link first: the relative forms are undone with it and kept for writing back.
    cluster->SetTransformLinkMatrix(AsAffine(l));
    cluster->SetTransformMatrixFromFile(f);
    if (s->FindField(fbx6::kAssociateModel)) {
        if (s->EnterBlock()) {
            if (s->FindField(fbx6::kTransform)) {
                const FbxMatrix44 a = readMatrix(s);
                s->EndField();
                cluster->SetAssociateModelMatrixFromFile(a);
            }
            s->LeaveBlock();
        }
        s->EndField();
    }
    if (s->FindField(fbx6::kTransformParent)) {
        cluster->SetTransformParentMatrix(AsAffine(readMatrix(s)));
        s->EndField();
    }
}

void ReadLinkClusterAssociate(FbxFieldStream* s, FbxCluster* cluster, const FbxAffineMatrix44& link,
                              const char* (*nameOf)(const char* name))
{
    if (s->FindField(fbx6::kAssociateModel)) {
        const FbxText associate(s->RemainingValueCount() > 0 ? s->ReadStringValue() : "");
        cluster->SetAssociateModelName(nameOf(associate.CStr()));
        if (s->EnterBlock()) {
            if (s->FindField(fbx6::kTransform)) {
                cluster->SetAssociateModelMatrix(AsAffine(MatrixHere(s)));
                s->EndField();
                FbxAffineMatrix44 matrix;
                cluster->GetAssociateModelMatrix(matrix);
                cluster->SetAssociateModelMatrix(link.Multiply(matrix));
            }
            s->LeaveBlock();
        }
        s->EndField();
    }
    if (s->FindField(fbx6::kTransformParent)) {
        cluster->SetTransformParentMatrix(AsAffine(MatrixHere(s)));
        s->EndField();
    }
}
