#include "geometry/conversion/polygon_triangulator.h"

#include "foundation/memory.h"

InsertionOrder::InsertionOrder(int32_t s, int32_t n) : split(s), count(n) {}

int32_t InsertionOrder::Next() { return -1; }

PolygonTriangulator::PolygonTriangulator()
{
    vertexTable_.type = &kTypedArrayPointer;
    workList_.type = &kTypedArrayPointer;
    stack_.type = &kTypedArrayPointer;
    faceSet_.type = &kTypedArrayPointer;
}

void PolygonTriangulator::Destroy()
{
    if (mesh_) {
        FbxDelete(mesh_);
        mesh_ = nullptr;
    }
    workList_.Destroy();
    stack_.Destroy();
    faceSet_.Destroy();
    vertexTable_.Destroy();
    FbxMemFree(vertexIndex_);
    vertexIndex_ = nullptr;
    vertexIndexCount_ = vertexIndexCapacity_ = 0;
    vertexIndexSorted_ = true;
}

bool PolygonTriangulator::Triangulate(const TypedArray&, int32_t, const TypedArray&, const TypedArray&, bool,
                                      TypedArray* output)
{
    if (output && !output->type)
        output->type = &kTypedArrayInt32;
    if (output)
        output->Clear();
    return false;
}

bool PolygonTriangulator::TriangulatePolygon3D(const TypedArray&, const TypedArray&, const TypedArray&,
                                               TypedArray*)
{
    return false;
}

bool PolygonTriangulator::FanTriangulate(const TypedArray&, TypedArray*) { return false; }

int32_t TriangleStripPattern(int32_t*, int32_t) { return 0; }
