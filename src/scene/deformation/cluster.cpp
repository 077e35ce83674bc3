/*
 * Ties weighted control points to a link node and keeps the matrices that relate the two. Files
 * hold the transform and the associate-model matrix relative to the link matrix: the file setters
 * multiply by the link matrix, and the file getters take it out again. The link matrix must
 * therefore be set before either file setter runs. A form that came from a file is handed back
 * unchanged until a setter replaces a matrix it depends on. The link and the associate model are
 * held as connections, not as pointers.
 */
#include "scene/deformation/cluster.h"

#include "foundation/ascii_case.h"
#include "scene/node/node.h"
#include "scene/node/node_attribute.h"
#include "scene/property_table_builder.h"

#include <cmath>
#include <cstring>

FBX_OBJECT_IMPLEMENT(FbxCluster);

namespace {

// Indexed by link mode. Mode 0 has no name, so the name search starts at kLinkAdditive.
constexpr const char* kLinkModeNames[] = {nullptr, "Additive", "Total1"};

const FbxPropertyRow kSrcModelReference{
    "SrcModelReference", -1, FbxDataTypeIndex::Reference, FbxPropertyDefaultKind::None,
    {0, 0, 0, 0},        nullptr, FbxPropertyFlags::FlagClassDefined, nullptr};

// Copies the 16 doubles as they are, with no test that the matrix is affine, so both types must
// store their elements in the same order.
FbxAffineMatrix44 AffineOf(const FbxMatrix44& matrix)
{
    FbxAffineMatrix44 affine;
    std::memcpy(affine.Data(), matrix.DataConst(), 16 * sizeof(double));
    return affine;
}

// Translation, rotation and scaling only.
FbxAffineMatrix44& RebuildTRS(const FbxMatrix44& stored, FbxAffineMatrix44& out)
{
    // Shear or projection in the stored matrix does not survive this split into three parts.
    const FbxAffineMatrix44 affine = AffineOf(stored);
    // Adding 0.0 afterwards turns -0 into +0 under the default rounding mode and leaves other
    // values alone. Floating-point options that drop such additions would undo this.
    out.SetTRS(affine.GetTranslation(), affine.GetRotation(), affine.GetScaling());
    // The rebuild turns some zeros of the stored matrix into -0; a file written from it
    // would then differ from the one read.
    for (int k = 0; k < 16; ++k)
        out.Data()[k] += 0.0;
    return out;
}

// The affine inverse gives the identity for a link whose determinant is within this of 0.
constexpr double kLinkSingularBound = 2.220446049250313e-16; // 2^-52

bool AllFinite(const FbxMatrix44& m)
{
    for (int k = 0; k < 16; ++k)
        if (!std::isfinite(m.DataConst()[k]))
            return false;
    return true;
}

// How far one row of a product is from its target: first how many elements differ, then by
// how much in all.
struct RowMiss {
    int differing = 0;
    double distance = 0.0;
    // The count decides before the distance: a row with one element off by 0.5 beats a row with
    // two elements off by 1e-16 each, because exact elements matter more than a small total error.
    bool operator<(const RowMiss& o) const
    {
        return differing != o.differing ? differing < o.differing : distance < o.distance;
    }
};

// Readers rebuild a matrix as link x form with the 4x4 product, which rounds; a form computed
// as inverse(link) x matrix may then come back a few bits off. Row i of that product depends on
// row i of the form only, so each row takes residual steps while they bring its product
// closer. That gives the matrix back exactly where the link allows (axis-aligned links do);
// where a row sums terms that cancel, its small elements fall between the values any form can
// give, and the closest form found is kept.
void NudgeFormToward(const FbxMatrix44& link, const FbxMatrix44& linkInverse, const FbxMatrix44& target,
                     FbxMatrix44& form)
{
    // A NaN never compares equal, so a row holding one could never reach zero differences, and its
    // residual would spread NaN into the form.
    if (!AllFinite(link) || !AllFinite(target) || !AllFinite(form))
        return;
    for (int row = 0; row < 4; ++row) {
        // Compares exactly, without a tolerance, since the aim is the same bits and not a close
        // value.
        auto miss = [&](const FbxMatrix44& product) {
            RowMiss m;
            for (int k = 0; k < 4; ++k) {
                if (product[row][k] != target[row][k]) {
                    ++m.differing;
                    m.distance += std::fabs(product[row][k] - target[row][k]);
                }
            }
            return m;
        };
        FbxMatrix44 product = link.Multiply(form);
        RowMiss best = miss(product);
        // Four steps at most, and none for a row that is exact already, so its elements keep their
        // first computed values.
        for (int step = 0; step < 4 && best.differing != 0; ++step) {
            FbxMatrix44 candidate = form;
            // The first three columns are corrected and the fourth keeps its value. The inner sum
            // still runs over four elements, so that a residual in the last column is carried
            // through the inverse's translation row.
            for (int j = 0; j < 3; ++j) {
                double delta = 0.0;
                for (int k = 0; k < 4; ++k)
                    delta += (target[row][k] - product[row][k]) * linkInverse[k][j];
                candidate[row][j] += delta;
            }
            const FbxMatrix44 candidateProduct = link.Multiply(candidate);
            const RowMiss m = miss(candidateProduct);
            // A step that only equals the best result counts as a failure too, so the loop cannot
            // wander between equally good forms. The rejected candidate is dropped and form keeps
            // the best row.
            if (!(m < best))
                break;
            form = candidate;
            product = candidateProduct;
            best = m;
        }
    }
}

// inverse(link) x matrix, nudged so that the readers get matrix back.
FbxMatrix44 RelativeToLink(const FbxMatrix44& link, const FbxMatrix44& matrix)
{
    const FbxAffineMatrix44 affineLink = AffineOf(link);
    const FbxAffineMatrix44 inverse = affineLink.Inverse();
    FbxMatrix44 form(inverse.Multiply(AffineOf(matrix)));
    // A singular link inverts to the identity: the readers cannot get the matrix back.
    const double det = affineLink.Determinant();
    // A NaN determinant fails both comparisons, so it skips the correction as a singular link
    // does. In the singular case the form is simply the matrix multiplied by the identity.
    if (det > kLinkSingularBound || det < -kLinkSingularBound)
        NudgeFormToward(link, FbxMatrix44(inverse), matrix, form);
    return form;
}

} // namespace

const char* FbxCluster::LinkModeName(int32_t mode)
{
    return mode > kLinkNormalize && mode <= kLinkTotalOne ? kLinkModeNames[mode] : nullptr;
}

// Case is ignored. Null and unknown names give kLinkNormalize, the mode for which LinkModeName
// returns null, so a missing name survives a round trip.
int32_t FbxCluster::LinkModeFromName(const char* name)
{
    if (!name)
        return kLinkNormalize;
    for (int32_t mode = kLinkAdditive; mode <= kLinkTotalOne; ++mode)
        if (FbxAsciiEqualNoCase(name, kLinkModeNames[mode]))
            return mode;
    return kLinkNormalize;
}

void FbxCluster::Construct(const FbxObject* source)
{
    ParentClass::Construct(source);
    Reset();
}

void FbxCluster::ConstructProperties(bool forTemplate)
{
    ParentClass::ConstructProperties(forTemplate);
    FbxBuildProperties(this, &kSrcModelReference, 1, forTemplate, &srcModelReference);
}

FbxTextList* FbxCluster::GetTypeFlags() const
{
    static const char* const kFlags[] = {"SubDeformer"};
    return FbxNewTypeFlags(kFlags, 1);
}

void FbxCluster::Reset()
{
    userDataId_ = "";
    userData_ = "";
    linkMode_ = kLinkAdditive;
    transform_.SetIdentity();
    transformLink_.SetIdentity();
    associateModel_.SetIdentity();
    transformParent_.SetIdentity();
    transformParentSet_ = false;
    // Clearing the two flags is enough: the file getters read the kept forms only while their flag
    // is set, so the old contents may stay.
    transformForFileKept_ = false;
    associateModelForFileKept_ = false;
    transformAssociateModel_.SetIdentity();
    transformAssociateModelSet_ = false;
    influences_.Free();
    linkName_ = "";
    associateModelName_ = "";
    if (FbxNode* link = GetLink())
        RootProperty().UnlinkSource(link);
    if (srcModelReference.IsValid() && srcModelReference.NotifySetRequest())
        srcModelReference.UnlinkAllSources();
}

FbxObject& FbxCluster::Copy(const FbxObject& source)
{
    if (&source == this || !IsSameClassAs(&source))
        return *this;
    const auto& other = static_cast<const FbxCluster&>(source);
    // Has to come before the new connections are made: GetLink returns the first node among the
    // sources, so a link left over from before could hide the copied one.
    Reset();
    ParentClass::Copy(source);
    // The link node is shared, not copied.
    if (const FbxNode* link = other.GetLink())
        SetLink(const_cast<FbxNode*>(link));
    SetAssociateModel(other.GetAssociateModel());
    userDataId_ = other.userDataId_;
    userData_ = other.userData_;
    linkMode_ = other.linkMode_;
    transform_ = other.transform_;
    transformLink_ = other.transformLink_;
    associateModel_ = other.associateModel_;
    transformParent_ = other.transformParent_;
    transformParentSet_ = other.transformParentSet_;
    // The kept forms travel together with their flags. Otherwise the copy would compute its forms
    // anew and might write slightly different numbers than the source.
    transformForFile_ = other.transformForFile_;
    associateModelForFile_ = other.associateModelForFile_;
    transformForFileKept_ = other.transformForFileKept_;
    associateModelForFileKept_ = other.associateModelForFileKept_;
    transformAssociateModel_ = other.transformAssociateModel_;
    transformAssociateModelSet_ = other.transformAssociateModelSet_;
    influences_.CopyFrom(other.influences_);
    return *this;
}

void FbxCluster::SetLink(FbxNode* node)
{
    if (!node)
        return;
    // The cluster stores no node pointer; this connection is what GetLink finds later. A null node
    // is ignored and does not disconnect the current link.
    RootProperty().LinkSource(node);
    linkName_ = node->Name();
}

FbxNode* FbxCluster::GetLink()
{
    // Objects other than nodes may be connected as well, so the sources are searched by type and
    // the first node wins.
    for (int32_t i = 0, n = SourceObjectCount(); i < n; ++i) {
        FbxObject* o = SourceObjectAt(i);
        if (o && o->Is<FbxNode>())
            return static_cast<FbxNode*>(o);
    }
    return nullptr;
}

const FbxNode* FbxCluster::GetLink() const
{
    return const_cast<FbxCluster*>(this)->GetLink();
}

void FbxCluster::SetAssociateModel(FbxNode* node)
{
    if (srcModelReference.IsValid() && srcModelReference.NotifySetRequest()) {
        // Unlinking first keeps the new node at source index 0, where GetAssociateModel looks. A
        // null node therefore just disconnects the old one.
        srcModelReference.UnlinkAllSources();
        if (node && srcModelReference.LinkSource(node)) {
            srcModelReference.SetValueInheritType(FbxInheritOverride);
            srcModelReference.NotifyValueSet();
        }
    }
    associateModelName_ = node ? node->Name() : "";
}

FbxNode* FbxCluster::GetAssociateModel() const
{
    if (!srcModelReference.IsValid() || !srcModelReference.NotifyGetRequest())
        return nullptr;
    FbxObject* source = srcModelReference.SourceObjectAtUnfiltered(0);
    return source && source->Is<FbxNode>() ? static_cast<FbxNode*>(source) : nullptr;
}

void FbxCluster::AddControlPointIndex(int32_t index, double weight)
{
    if (index >= 0)
        influences_.Add(index, weight);
}

bool FbxCluster::SetControlPointCount(int32_t count)
{
    return influences_.Resize(count);
}

// Here k selects an influence, while controlPointCount bounds the index stored in it. With 100
// control points, a stored index of 120 gives false and leaves both outputs untouched. False can
// thus come up in the middle of the list, so a caller walking the influences should skip that
// entry rather than stop.
bool FbxCluster::GetInfluence(int32_t k, int32_t controlPointCount, int32_t& index, double& weight) const
{
    if (k < 0 || k >= influences_.GetCount())
        return false;
    const int32_t candidate = influences_.Indices()[k];
    if (candidate < 0 || candidate >= controlPointCount)
        return false;
    index = candidate;
    weight = influences_.Weights()[k];
    return true;
}

void FbxCluster::SetTransformParentMatrix(const FbxAffineMatrix44& matrix)
{
    transformParent_ = FbxMatrix44(matrix);
    // The flag tells a parent matrix that was set to identity from one that was never set.
    transformParentSet_ = true;
}

FbxAffineMatrix44& FbxCluster::GetTransformMatrix(FbxAffineMatrix44& out) const
{
    return RebuildTRS(transform_, out);
}

FbxAffineMatrix44& FbxCluster::GetTransformLinkMatrix(FbxAffineMatrix44& out) const
{
    return RebuildTRS(transformLink_, out);
}

FbxAffineMatrix44& FbxCluster::GetAssociateModelMatrix(FbxAffineMatrix44& out) const
{
    return RebuildTRS(associateModel_, out);
}

FbxAffineMatrix44& FbxCluster::GetTransformParentMatrix(FbxAffineMatrix44& out) const
{
    return RebuildTRS(transformParent_, out);
}

void FbxCluster::SetTransformMatrix(const FbxAffineMatrix44& matrix)
{
    transform_ = FbxMatrix44(matrix);
    transformForFileKept_ = false;
}

void FbxCluster::SetTransformLinkMatrix(const FbxAffineMatrix44& matrix)
{
    // Both file forms are relative to this matrix, so both become stale. The transform and
    // associate-model matrices keep their values, and their forms are computed again from the new
    // link on the next request.
    transformLink_ = FbxMatrix44(matrix);
    transformForFileKept_ = false;
    associateModelForFileKept_ = false;
}

void FbxCluster::SetAssociateModelMatrix(const FbxAffineMatrix44& matrix)
{
    associateModel_ = FbxMatrix44(matrix);
    associateModelForFileKept_ = false;
}

FbxAffineMatrix44 FbxCluster::GetTransformMatrixForFile() const
{
    // The kept form is preferred because a recomputed one can differ in its last bits even when
    // nothing has changed.
    return AffineOf(transformForFileKept_ ? transformForFile_ : RelativeToLink(transformLink_, transform_));
}

FbxAffineMatrix44 FbxCluster::GetAssociateModelMatrixForFile() const
{
    return AffineOf(associateModelForFileKept_ ? associateModelForFile_
                                               : RelativeToLink(transformLink_, associateModel_));
}

void FbxCluster::SetTransformMatrixFromFile(const FbxMatrix44& stored)
{
    // Uses the link matrix as it is now. With a link translated by 5 in X and a stored translation
    // of 2, the transform lands at 7, and the getter for files still returns the stored 2. If
    // SetTransformMatrix then moves it to 9, the kept form is dropped and the getter computes 4.
    transform_ = transformLink_.Multiply(stored);
    transformForFile_ = stored;
    transformForFileKept_ = true;
}

void FbxCluster::SetAssociateModelMatrixFromFile(const FbxMatrix44& stored)
{
    // Depends on the link matrix in the same way, but has its own flag, so changing the transform
    // alone does not discard this form.
    associateModel_ = transformLink_.Multiply(stored);
    associateModelForFile_ = stored;
    associateModelForFileKept_ = true;
}

void FbxCluster::SetTransformAssociateModelMatrix(const FbxMatrix44& matrix)
{
    // Kept as a full 4x4 matrix with no form relative to the link, so changing the link matrix
    // does not affect it.
    transformAssociateModel_ = matrix;
    transformAssociateModelSet_ = true;
}

void FbxCluster::SetUserData(const char* id, const char* data)
{
    userDataId_ = id ? id : "";
    userData_ = data ? data : "";
}

const char* FbxCluster::GetUserDataById(const char* id) const
{
    // One id and data pair is held. A null or different id gives an empty string rather than null,
    // which looks the same as data that is empty.
    return id && FbxAsciiEqualNoCase(id, userDataId_.CStr()) ? userData_.CStr() : "";
}
