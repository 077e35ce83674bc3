/*
 * Holds a patch's grid description beside the control points of the geometry base and moves both
 * through a binary content stream. Writing puts out the patch fields one by one, then the base's
 * form. Reading takes the same sequence into a local header and assigns the members only after the
 * last check, so the order and widths in the two methods must change together.
 */
#include "scene/geometry/patch.h"

#include "foundation/byte_stream.h"

#include <bit>

static_assert(std::endian::native == std::endian::little, "the content stream is written as in memory");

FBX_OBJECT_IMPLEMENT(FbxPatch);

namespace {

// The fixed part of the content form, in stream order.
struct PatchHeader {
    // The struct is never read in one piece: padding after the six flag bytes makes it 36 bytes,
    // while the stream holds 24 + 6 + 4 = 34.
    int32_t uType, vType, uCount, vCount, uStep, vStep;
    uint8_t flags[6]; // U closed, V closed, U capped bottom, U capped top, V capped bottom, V capped top
    int32_t surfaceMode;
};

// A partial write counts as failure; bytes already written stay in the stream.
bool Put(FbxByteStream& stream, const void* value, int size)
{
    return stream.Write(value, size) == size;
}

bool Take(FbxByteStream& stream, void* value, int size)
{
    return stream.Read(value, size) == size;
}

} // namespace

void FbxPatch::Construct(const FbxObject* source)
{
    ParentClass::Construct(source);
    Reset();
}

void FbxPatch::Destruct(bool recursive)
{
    Reset();
    ParentClass::Destruct(recursive);
}

// Restores the patch fields only; the control points in the base are not touched.
void FbxPatch::Reset()
{
    uType_ = vType_ = Linear;
    uCount_ = vCount_ = uStep_ = vStep_ = 0;
    uClosed_ = vClosed_ = uCappedBottom_ = uCappedTop_ = vCappedBottom_ = vCappedTop_ = false;
    surfaceMode_ = 4;
}

bool FbxPatch::InitControlPoints(int32_t uCount, int32_t uType, int32_t vCount, int32_t vType)
{
    // The product is taken in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and pass the
    // limit.
    if (uCount < 0 || vCount < 0 || int64_t(uCount) * vCount > kMaxControlPointCount)
        return false;
    if (!FbxGeometry::InitControlPoints(uCount * vCount))
        return false;
    // Stored only once the base has accepted the size, so a refused call keeps the old counts and
    // types. Steps, closed and capped flags are not changed here.
    uCount_ = uCount;
    vCount_ = vCount;
    uType_ = uType;
    vType_ = vType;
    return true;
}

FbxObject& FbxPatch::Copy(const FbxObject& source)
{
    if (&source == this || !IsSameClassAs(&source))
        return *this;
    const auto& o = static_cast<const FbxPatch&>(source);
    Reset();
    surfaceMode_ = o.surfaceMode_;
    uStep_ = o.uStep_;
    vStep_ = o.vStep_;
    uClosed_ = o.uClosed_;
    vClosed_ = o.vClosed_;
    uCappedBottom_ = o.uCappedBottom_;
    uCappedTop_ = o.uCappedTop_;
    vCappedBottom_ = o.vCappedBottom_;
    vCappedTop_ = o.vCappedTop_;
    uType_ = o.uType_;
    vType_ = o.vType_;
    uCount_ = o.uCount_;
    vCount_ = o.vCount_;
    ParentClass::Copy(source);
    return *this;
}

bool FbxPatch::ContentWriteTo(FbxByteStream& stream)
{
    const int32_t head[6] = {uType_, vType_, uCount_, vCount_, uStep_, vStep_};
    const uint8_t flags[6] = {uClosed_, vClosed_, uCappedBottom_, uCappedTop_, vCappedBottom_, vCappedTop_};
    for (int32_t value : head)
        if (!Put(stream, &value, 4))
            return false;
    for (uint8_t flag : flags)
        if (!Put(stream, &flag, 1))
            return false;
    // Calls FbxGeometryBase by name, going past the direct parent FbxGeometry. The reader does the
    // same, and the two calls must stay paired.
    return Put(stream, &surfaceMode_, 4) && FbxGeometryBase::ContentWriteTo(stream);
}

bool FbxPatch::ContentReadFrom(FbxByteStream& stream)
{
    PatchHeader h{};
    int32_t* head[6] = {&h.uType, &h.vType, &h.uCount, &h.vCount, &h.uStep, &h.vStep};
    for (int32_t* value : head)
        if (!Take(stream, value, 4))
            return false;
    for (uint8_t& flag : h.flags)
        if (!Take(stream, &flag, 1))
            return false;
    if (!Take(stream, &h.surfaceMode, 4))
        return false;
    if (h.uCount < 0 || h.vCount < 0 || int64_t(h.uCount) * h.vCount > kMaxControlPointCount)
        return false;
    // The base form carries its own point count, which has to agree with the header: a 4 x 3 grid
    // needs exactly 12 points, so a form with 10 is refused.
    if (!FbxGeometryBase::ContentReadFrom(stream) || GetControlPointsCount() != h.uCount * h.vCount)
        return false;
    uType_ = h.uType;
    vType_ = h.vType;
    uCount_ = h.uCount;
    vCount_ = h.vCount;
    uStep_ = h.uStep;
    vStep_ = h.vStep;
    // The writer stores 0 or 1, but any nonzero byte is read as true.
    uClosed_ = h.flags[0] != 0;
    vClosed_ = h.flags[1] != 0;
    uCappedBottom_ = h.flags[2] != 0;
    uCappedTop_ = h.flags[3] != 0;
    vCappedBottom_ = h.flags[4] != 0;
    vCappedTop_ = h.flags[5] != 0;
    surfaceMode_ = h.surfaceMode;
    return true;
}
