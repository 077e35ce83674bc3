#pragma once
// What the FBX 5, 6 and 7 geometry writers share: the pivot test that lets points go out
// untouched, the U/V-exchanged copy that NURBS stored swapped are written from, and the
// one-value-per-number fields of the formats without array values.

#include "fileio/fbx/stream/field_stream.h"
#include "foundation/matrix.h"
#include "foundation/vector.h"
#include "geometry/conversion/geometry_conversion.h"
#include "scene/geometry/nurbs.h"
#include "scene/geometry/nurbs_surface.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <type_traits>

inline bool FbxIsIdentityPivot(const FbxAffineMatrix44& m)
{
    static const FbxAffineMatrix44 kIdentity;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            if (std::fabs(m.Get(r, c) - kIdentity.Get(r, c)) > 1e-6)
                return false;
        }
    }
    return true;
}

// Nurbs and nurbs surfaces whose U and V are stored swapped are written from a copy with U and
// V exchanged; the copy goes when the record is done (early returns included). When the copy
// can't be made the geometry is written as stored.
template <class Surface>
class FbxSwappedForWriting {
public:
    explicit FbxSwappedForWriting(Surface* source) : converter_(source->OwningManager()), written_(source)
    {
        if (!source->GetSwapUV() && !source->GetSwapUVClusterIndices())
            return;
        if constexpr (std::is_same_v<Surface, FbxNurbs>)
            copy_ = converter_.CopyNurbsSwapUV(source, source->GetSwapUV(), source->GetSwapUVClusterIndices());
        else
            copy_ = converter_.CopyNurbsSurfaceSwapUV(source, source->GetSwapUV(), source->GetSwapUVClusterIndices());
        if (copy_)
            written_ = copy_;
    }
    ~FbxSwappedForWriting() { converter_.DisposeGeometryCopy(copy_); }
    FbxSwappedForWriting(const FbxSwappedForWriting&) = delete;
    FbxSwappedForWriting& operator=(const FbxSwappedForWriting&) = delete;
    Surface* Get() const { return written_; }

private:
    GeometryConversion converter_;
    Surface* copy_ = nullptr;
    Surface* written_;
};

// A name-and-ints record.
inline void FbxWriteIntsField(FbxFieldStream& stream, const char* name, std::initializer_list<int32_t> values)
{
    stream.BeginWriteField(name);
    for (int32_t v : values)
        stream.WriteIntValue(v);
    stream.EndWriteField();
}

// count entries of an array that holds available entries (never more than it holds), each a
// value of its own.
template <class T>
void FbxWriteValuesField(FbxFieldStream& stream, const char* name, const T* data, int32_t count, int32_t available)
{
    const int32_t n = count < available ? count : available;
    if (n <= 0 || !data)
        return;
    stream.BeginWriteField(name);
    for (int32_t i = 0; i < n; ++i) {
        if constexpr (std::is_same_v<T, double>)
            stream.WriteDoubleValue(data[i]);
        else
            stream.WriteIntValue(data[i]);
    }
    stream.EndWriteField();
}

// The control points through the geometry's pivot (W unchanged), three or four values each.
inline void FbxWritePointsField(FbxFieldStream& stream, const char* name, FbxGeometry* geometry, bool withW)
{
    const int32_t count = geometry->GetControlPointsCount();
    const FbxVec4* points = static_cast<const FbxGeometryBase*>(geometry)->GetControlPoints();
    if (count <= 0 || !points)
        return;
    FbxAffineMatrix44 pivot;
    geometry->GetPivot(pivot);
    const bool identity = FbxIsIdentityPivot(pivot);
    stream.BeginWriteField(name);
    for (int32_t i = 0; i < count; ++i) {
        const FbxVec4 p = identity ? points[i] : pivot.TransformPoint(points[i]);
        stream.WriteDoubleValue(p[0]);
        stream.WriteDoubleValue(p[1]);
        stream.WriteDoubleValue(p[2]);
        if (withW)
            stream.WriteDoubleValue(points[i][3]);
    }
    stream.EndWriteField();
}
