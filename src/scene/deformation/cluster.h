#pragma once
// FbxCluster: the sub-deformer of a skin. It ties a set of the geometry's control points, each
// with a weight, to one link node (a bone), and keeps the matrices captured when the geometry
// was bound to that node.
//
// Relations are connections: the link node is a source of the cluster, the associate model is
// the source of the "SrcModelReference" property, and the cluster is a source of its skin.
//
// Matrices: the transform matrix is the geometry's global matrix at bind time, the transform
// link matrix the link node's. Files store the transform and the associate model matrix
// relative to the link: stored = inverse(link) x matrix; the *ForFile / *FromFile pairs do
// that conversion so readers and writers share it. The 16 values given or read are kept
// as they are (the getters rebuild them from their parts, the *AsStored ones do not), and the
// relative form read from a file is kept too and written back while the matrices it came with
// are unchanged, so a cluster nobody touched goes out with the values it came in with.
//
// Influences: indices may come from a file, so a deformation reads them through
// GetInfluence, which skips pairs whose index names no control point.

#include "foundation/matrix.h"
#include "foundation/text.h"
#include "object/property_ref.h"
#include "scene/deformation/control_point_weights.h"
#include "scene/deformation/sub_deformer.h"

#include <cstdint>

class FbxNode;

class FbxCluster : public FbxSubDeformer {
    FBX_OBJECT_DECLARE(FbxCluster, FbxSubDeformer)
public:
    // Link modes.
    static constexpr int32_t kLinkNormalize = 0;
    static constexpr int32_t kLinkAdditive = 1;
    static constexpr int32_t kLinkTotalOne = 2;
    // "Additive", "Total1"; null for normalize (written as no record) and unknown modes.
    static const char* LinkModeName(int32_t mode);
    // The mode of a name compared without regard to case; normalize for anything else.
    static int32_t LinkModeFromName(const char* name);

    FbxObject& Copy(const FbxObject& source) override;
    void Construct(const FbxObject* source) override;
    void ConstructProperties(bool forTemplate) override;
    FbxTextList* GetTypeFlags() const override;
    int32_t GetSubDeformerType() const override { return kTypeCluster; }

    // Empties user data, names and influences; link mode additive; identity matrices, no
    // parent matrix; disconnects the link node (the first) and the associate model.
    void Reset();

    void SetLinkMode(int32_t mode) { linkMode_ = mode; }
    int32_t GetLinkMode() const { return linkMode_; }

    // Connects the node as a link (an earlier link stays connected) and keeps its name. Null
    // does nothing.
    void SetLink(FbxNode* node);
    // The first node source, or null.
    FbxNode* GetLink();
    const FbxNode* GetLink() const;
    // The link node's name as last set or read from a file.
    const char* GetLinkName() const { return linkName_.CStr(); }
    void SetLinkName(const char* name) { linkName_ = name ? name : ""; }

    // The node becomes the one source of "SrcModelReference" (null clears it).
    void SetAssociateModel(FbxNode* node);
    FbxNode* GetAssociateModel() const;
    const char* GetAssociateModelName() const { return associateModelName_.CStr(); }
    void SetAssociateModelName(const char* name) { associateModelName_ = name ? name : ""; }

    // Appends an influence; a negative index is ignored; the weight is kept as given.
    void AddControlPointIndex(int32_t index, double weight);
    int32_t GetControlPointIndexCount() const { return influences_.GetCount(); }
    // First elements (null when empty); readers fill them through these after sizing.
    int32_t* GetControlPointIndices() { return influences_.Indices(); }
    const int32_t* GetControlPointIndices() const { return influences_.Indices(); }
    double* GetControlPointWeights() { return influences_.Weights(); }
    const double* GetControlPointWeights() const { return influences_.Weights(); }
    // Resizes both arrays (new influences zero, 0 frees them).
    bool SetControlPointCount(int32_t count);
    // The k-th influence when k is in range and its index names one of controlPointCount
    // points; false otherwise (index and weight untouched).
    bool GetInfluence(int32_t k, int32_t controlPointCount, int32_t& index, double& weight) const;

    // Setters store all 16 values; the parent setter also marks the parent matrix as set. A
    // relative form kept from a file that depends on the matrix set is dropped.
    void SetTransformMatrix(const FbxAffineMatrix44& matrix);
    void SetTransformLinkMatrix(const FbxAffineMatrix44& matrix);
    void SetAssociateModelMatrix(const FbxAffineMatrix44& matrix);
    void SetTransformParentMatrix(const FbxAffineMatrix44& matrix);
    // Getters rebuild the matrix from its translation, rotation and scaling, so shear and a
    // projective part are not returned. They return out.
    FbxAffineMatrix44& GetTransformMatrix(FbxAffineMatrix44& out) const;
    FbxAffineMatrix44& GetTransformLinkMatrix(FbxAffineMatrix44& out) const;
    FbxAffineMatrix44& GetAssociateModelMatrix(FbxAffineMatrix44& out) const;
    FbxAffineMatrix44& GetTransformParentMatrix(FbxAffineMatrix44& out) const;
    bool IsTransformParentSet() const { return transformParentSet_; }
    // The 16 values as set or read, nothing rebuilt.
    const FbxMatrix44& GetTransformMatrixAsStored() const { return transform_; }
    const FbxMatrix44& GetTransformLinkMatrixAsStored() const { return transformLink_; }
    const FbxMatrix44& GetAssociateModelMatrixAsStored() const { return associateModel_; }
    const FbxMatrix44& GetTransformParentMatrixAsStored() const { return transformParent_; }

    // The stored forms: inverse(link) x transform and inverse(link) x associate model, from
    // the 16 stored values. A link whose determinant is within 2^-52 of 0 inverts to identity.
    // The form read by *FromFile comes back as read while neither matrix changed since;
    // otherwise the form is computed and its last bits nudged so that the readers' product
    // link x form gives the matrix back as closely as a form can (exactly where the link
    // allows it).
    FbxAffineMatrix44 GetTransformMatrixForFile() const;
    FbxAffineMatrix44 GetAssociateModelMatrixForFile() const;
    // Undo the stored forms with the current link matrix (the 4x4 product link x stored) and
    // keep the form as read: set the link first.
    void SetTransformMatrixFromFile(const FbxMatrix44& stored);
    void SetAssociateModelMatrixFromFile(const FbxMatrix44& stored);

    // The bind matrix of the model the cluster's geometry is associated with, as a file from
    // another writer holds it on each cluster beside the link's; written back only when set.
    void SetTransformAssociateModelMatrix(const FbxMatrix44& matrix);
    const FbxMatrix44& GetTransformAssociateModelMatrix() const { return transformAssociateModel_; }
    bool IsTransformAssociateModelSet() const { return transformAssociateModelSet_; }

    void SetUserData(const char* id, const char* data);
    const char* GetUserDataId() const { return userDataId_.CStr(); }
    const char* GetUserData() const { return userData_.CStr(); }
    // The user data when id equals the user data id without regard to case, else "".
    const char* GetUserDataById(const char* id) const;

    // Its one source is the associate model node.
    FbxPropertyRef srcModelReference;

protected:
    FbxCluster(FbxSdkManager* manager, const char* name) : FbxSubDeformer(manager, name) {}

private:
    FbxText linkName_;
    FbxText associateModelName_;
    int32_t linkMode_ = kLinkAdditive;
    FbxText userDataId_;
    FbxText userData_;
    FbxControlPointWeights influences_;
    FbxMatrix44 transform_;
    FbxMatrix44 transformLink_;
    FbxMatrix44 associateModel_;
    FbxMatrix44 transformParent_;
    bool transformParentSet_ = false;
    // The relative forms as a file gave them; valid until a matrix they depend on is set.
    FbxMatrix44 transformForFile_;
    FbxMatrix44 associateModelForFile_;
    bool transformForFileKept_ = false;
    bool associateModelForFileKept_ = false;
    FbxMatrix44 transformAssociateModel_;
    bool transformAssociateModelSet_ = false;
};
