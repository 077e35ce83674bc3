/*
 * Writes the shape of a mesh, NURBS surface or patch as a run of named fields in a fixed order.
 * Fields written value by value are framed here with BeginWriteField and EndWriteField, and each
 * must be ended before the next one starts; the others go through shared helpers that take the
 * whole field in one call. Where a field has a value for each direction, U comes before V.
 */
#include "fileio/fbx/shape_fields.h"

#include "fileio/fbx/geometry_writing.h"
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v6/record_names.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/nurbs.h"
#include "scene/geometry/patch.h"

#include <cstdint>

namespace {

// Surface forms: 0 periodic, 1 closed, anything else open.
const char* SurfaceFormName(int32_t form)
{
    return form == 0 ? fbx6::kPeriodic : form == 1 ? fbx6::kClosed : fbx6::kOpen;
}

} // namespace

void FbxWritePolygonVertexIndex(FbxFieldStream& stream, FbxMesh* mesh)
{
    const int32_t polygonCount = mesh->GetPolygonCount();
    const int32_t vertexCount = mesh->GetPolygonVertexCount();
    const int32_t* vertices = static_cast<const FbxMesh*>(mesh)->GetPolygonVertices();
    const FbxMesh::PolygonRecord* polygons = mesh->GetPolygons();
    // Tested before the field begins, so a mesh without polygons leaves no empty field behind.
    if (polygonCount <= 0 || vertexCount <= 0 || !vertices || !polygons)
        return;
    // An entry ends a polygon when the next polygon starts right after it; the mesh keeps plain
    // indices, the file the ending one complemented.
    stream.BeginWriteField(fbx6::kPolygonVertexIndex);
    // Index of the next polygon to start. It begins at 1 because polygon 0 owns the first entries,
    // and it never moves back, so the starts must be in ascending order.
    int32_t next = 1;
    for (int32_t i = 0; i < vertexCount; ++i) {
        // A loop rather than a single step: polygons without vertices share their start with the
        // one after them, and all of them must be passed.
        while (next < polygonCount && polygons[next].start <= i)
            ++next;
        const bool ends = i == vertexCount - 1 || (next < polygonCount && polygons[next].start == i + 1);
        // With starts 0 and 3 and vertices 0 1 2 2 1 3, the field holds 0 1 -3 2 1 -4. The
        // complement, unlike a minus sign, also marks vertex 0, which becomes -1.
        stream.WriteIntValue(ends ? ~vertices[i] : vertices[i]);
    }
    stream.EndWriteField();
}

void FbxWriteNurbsFields(FbxFieldStream& stream, FbxNurbs* nurbs)
{
    FbxWriteIntsField(stream, fbx6::kSurfaceDisplay, {nurbs->GetSurfaceMode(), nurbs->GetUStep(), nurbs->GetVStep()});
    FbxWriteIntsField(stream, fbx6::kNurbOrder, {nurbs->GetUOrder(), nurbs->GetVOrder()});
    FbxWriteIntsField(stream, fbx6::kDimensions, {nurbs->GetUCount(), nurbs->GetVCount()});
    // The U and V steps are written a second time here; they are also the last two values of the
    // display field.
    FbxWriteIntsField(stream, fbx6::kStep, {nurbs->GetUStep(), nurbs->GetVStep()});
    stream.BeginWriteField(fbx6::kForm);
    stream.WriteStringValue(SurfaceFormName(nurbs->GetUForm()));
    stream.WriteStringValue(SurfaceFormName(nurbs->GetVForm()));
    stream.EndWriteField();
    FbxWritePointsField(stream, fbx6::kPoints, nurbs, true);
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
    // Indexed by the patch's type numbers, so the order is part of the mapping: type 2 writes
    // kCardinal.
    static const char* const kTypes[] = {fbx6::kBezier, fbx6::kBezierQuadric, fbx6::kCardinal, fbx6::kBSpline,
                                         fbx6::kLinear};
    FbxWriteIntsField(stream, fbx6::kSurfaceDisplay, {patch->GetSurfaceMode(), patch->GetUStep(), patch->GetVStep()});
    stream.BeginWriteField(fbx6::kPatchType);
    for (int32_t type : {patch->GetUType(), patch->GetVType()}) {
        // Keeps the index inside kTypes; a type outside 0 to 4 adds no text to the field.
        if (type >= 0 && type < 5)
            stream.WriteStringValue(kTypes[type]);
    }
    stream.EndWriteField();
    FbxWriteIntsField(stream, fbx6::kDimensions, {patch->GetUCount(), patch->GetVCount()});
    FbxWriteIntsField(stream, fbx6::kStep, {patch->GetUStep(), patch->GetVStep()});
    // kClosed names the field here, while SurfaceFormName writes the same constant as a value, so
    // a change to its text alters both.
    FbxWriteIntsField(stream, fbx6::kClosed, {patch->GetUClosed() ? 1 : 0, patch->GetVClosed() ? 1 : 0});
    FbxWriteIntsField(stream, fbx6::kUCapped, {patch->GetUCappedBottom() ? 1 : 0, patch->GetUCappedTop() ? 1 : 0});
    FbxWriteIntsField(stream, fbx6::kVCapped, {patch->GetVCappedBottom() ? 1 : 0, patch->GetVCappedTop() ? 1 : 0});
    FbxWritePointsField(stream, fbx6::kPoints, patch, false);
}
