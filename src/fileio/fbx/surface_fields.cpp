/*
 * Writes the shape of a NURBS surface or a patch as a run of named fields into a stream whose
 * surrounding block the caller has already opened. Both writers go from display settings through
 * sizes and steps to the points, with the U value ahead of the V value in each pair, and only read
 * from the surface. The NURBS writer goes on to multiplicities and knots.
 */
#include "fileio/fbx/surface_fields.h"

#include "fileio/fbx/geometry_writing.h"
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v6/record_names.h"
#include "scene/geometry/nurbs.h"
#include "scene/geometry/patch.h"

#include <cstdint>

namespace {

// Surface forms: 0 periodic, 1 closed, anything else open.
const char* SurfaceFormName(int32_t form)
{
    // There is no error case here: a negative or unfamiliar form is written as open.
    return form == 0 ? fbx6::kPeriodic : form == 1 ? fbx6::kClosed : fbx6::kOpen;
}

} // namespace

void FbxWriteNurbsFields(FbxFieldStream& stream, FbxNurbs* nurbs)
{
    FbxWriteIntsField(stream, fbx6::kSurfaceDisplay, {nurbs->GetSurfaceMode(), nurbs->GetUStep(), nurbs->GetVStep()});
    FbxWriteIntsField(stream, fbx6::kNurbOrder, {nurbs->GetUOrder(), nurbs->GetVOrder()});
    FbxWriteIntsField(stream, fbx6::kDimensions, {nurbs->GetUCount(), nurbs->GetVCount()});
    FbxWriteIntsField(stream, fbx6::kStep, {nurbs->GetUStep(), nurbs->GetVStep()});
    // Forms are names rather than numbers, so the field is built by hand: U form 0 with V form 2
    // gives kPeriodic, then kOpen.
    stream.BeginWriteField(fbx6::kForm);
    stream.WriteStringValue(SurfaceFormName(nurbs->GetUForm()));
    stream.WriteStringValue(SurfaceFormName(nurbs->GetVForm()));
    stream.EndWriteField();
    FbxWritePointsField(stream, fbx6::kPoints, nurbs, true);
    // Two counts go along with the multiplicities: the one written under kDimensions and the
    // vector's own. They come from separate getters, whereas the knot calls below pass the knot
    // count for both.
    FbxWriteValuesField(stream, fbx6::kMultiplicityU, nurbs->GetUMultiplicityVector(), nurbs->GetUCount(),
                        nurbs->GetUMultiplicityCount());
    FbxWriteValuesField(stream, fbx6::kMultiplicityV, nurbs->GetVMultiplicityVector(), nurbs->GetVCount(),
                        nurbs->GetVMultiplicityCount());
    FbxWriteValuesField(stream, fbx6::kKnotVectorU, nurbs->GetUKnotVector(), nurbs->GetUKnotCount(),
                        nurbs->GetUKnotCount());
    FbxWriteValuesField(stream, fbx6::kKnotVectorV, nurbs->GetVKnotVector(), nurbs->GetVKnotCount(),
                        nurbs->GetVKnotCount());
}

void FbxWritePatchFields(FbxFieldStream& stream, FbxPatch* patch)
{
    // The patch type is the index into this table, so the entries must keep the order of the type
    // values, and the bound of 5 below must follow its length.
    static const char* const kTypes[] = {fbx6::kBezier, fbx6::kBezierQuadric, fbx6::kCardinal, fbx6::kBSpline,
                                         fbx6::kLinear};
    FbxWriteIntsField(stream, fbx6::kSurfaceDisplay, {patch->GetSurfaceMode(), patch->GetUStep(), patch->GetVStep()});
    stream.BeginWriteField(fbx6::kPatchType);
    for (int32_t type : {patch->GetUType(), patch->GetVType()}) {
        // The test keeps the index inside the table; a type such as -1 or 5 adds no value to the
        // field.
        if (type >= 0 && type < 5)
            stream.WriteStringValue(kTypes[type]);
    }
    stream.EndWriteField();
    FbxWriteIntsField(stream, fbx6::kDimensions, {patch->GetUCount(), patch->GetVCount()});
    FbxWriteIntsField(stream, fbx6::kStep, {patch->GetUStep(), patch->GetVStep()});
    FbxWriteIntsField(stream, fbx6::kClosed, {patch->GetUClosed() ? 1 : 0, patch->GetVClosed() ? 1 : 0});
    FbxWriteIntsField(stream, fbx6::kUCapped, {patch->GetUCappedBottom() ? 1 : 0, patch->GetUCappedTop() ? 1 : 0});
    FbxWriteIntsField(stream, fbx6::kVCapped, {patch->GetVCappedBottom() ? 1 : 0, patch->GetVCappedTop() ? 1 : 0});
    FbxWritePointsField(stream, fbx6::kPoints, patch, false);
}
