// FbxGeometryBase content stream: the control points and the layers, little-endian.

#include "scene/geometry/geometry_base.h"

#include "foundation/byte_stream.h"

#include <algorithm>
#include <bit>

// WriteInt, ReadInt and the point slices copy raw memory, so on a big-endian machine the bytes
// would come out in the wrong order; the build stops there instead.
static_assert(std::endian::native == std::endian::little, "the content stream is written as in memory");

namespace {

bool WriteInt(FbxByteStream& stream, int32_t value)
{
    return stream.Write(&value, 4) == 4;
}

bool ReadInt(FbxByteStream& stream, int32_t& value)
{
    return stream.Read(&value, 4) == 4;
}

// Points are read in slices: a count from a damaged stream never sizes the array before the
// bytes behind it have arrived.
constexpr int32_t kSlice = 1 << 16;

} // namespace

bool FbxGeometryBase::ContentWriteTo(FbxByteStream& stream)
{
    const int32_t n = controlPoints_.GetCount();
    if (!WriteInt(stream, n))
        return false;
    // A slice holds at most 65536 points, or 2097152 bytes, so part * 32 fits an int32. With n =
    // 100000 the passes carry 65536 and then 34464 points.
    for (int32_t done = 0; done < n; done += kSlice) {
        const int32_t part = std::min(kSlice, n - done);
        if (stream.Write(controlPoints_.GetData() + done, part * 32) != part * 32)
            return false;
    }
    if (!WriteInt(stream, GetLayerCount()))
        return false;
    for (int32_t i = 0; i < GetLayerCount(); ++i)
        if (!GetLayer(i)->WriteContent(stream))
            return false;
    return true;
}

bool FbxGeometryBase::ContentReadFrom(FbxByteStream& stream)
{
    int32_t n = 0;
    if (!ReadInt(stream, n) || n < 0 || n > kMaxControlPointCount)
        return false;
    FbxDynArray<FbxVec4> points;
    for (int32_t done = 0; done < n; done += kSlice) {
        const int32_t part = std::min(kSlice, n - done);
        if (!points.Resize(done + part) || stream.Read(points.GetData() + done, part * 32) != part * 32)
            return false;
    }
    // The swap waits until every point has arrived, so a short read above leaves the old points in
    // place. A failure in the layers below comes after it and keeps the new points.
    controlPoints_.Swap(points);
    int32_t layers = 0;
    if (!ReadInt(stream, layers) || layers < 0)
        return false;
    for (int32_t i = 0; i < layers; ++i) {
        // Layers that exist already are refilled in order, and new ones are made just for the
        // rest. Layers past the stream's count are not touched.
        Layer* layer = GetLayer(i);
        if (!layer)
            layer = GetLayer(CreateLayer());
        if (!layer || !layer->ReadContent(stream))
            return false;
    }
    return true;
}
