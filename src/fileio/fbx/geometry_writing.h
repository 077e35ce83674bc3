#pragma once
// What the FBX 6 and FBX 7 geometry writers share: the pivot test that lets points go out
// untouched, and the U/V-exchanged copy that NURBS stored swapped are written from.

#include "foundation/matrix.h"
#include "geometry/conversion/geometry_conversion.h"
#include "scene/geometry/nurbs.h"
#include "scene/geometry/nurbs_surface.h"

#include <cmath>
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
