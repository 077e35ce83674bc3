/*
 * Answers questions about one archive object: its time span, which sample lies nearest a time, the
 * mesh values in that sample and the object's world matrix. Times in seconds become sample indices
 * through NearestSample, which both counting and reading use. Read fills the caller's buffer first
 * and then, when asked, transforms it in place with the matrix that GetWorldMatrix gathers on a
 * walk up the parents. Matrices are 16 doubles, row by row, for row vectors, with the translation
 * in elements 12 to 14. The object pointer is used unchecked, so a reader needs a live object.
 */
#include "cache/alembic/schema_reader.h"

#include <cmath>
#include <cstring>

namespace {

// A parent chain longer than this is no tree an archive could hold; refusing it keeps a broken
// back end from looping.
constexpr int32_t kMaxAncestors = 1 << 16;

FbxTimeValue SecondsToTime(double seconds)
{
    FbxTimeValue time;
    time.SetSecondDouble(seconds);
    return time;
}

// out = a × b for row-vector matrices (a applied first).
void Multiply(const double a[16], const double b[16], double out[16])
{
    // Built in a local array because the output may be one of the inputs: GetWorldMatrix passes
    // the same matrix as a and out.
    double r[16];
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k)
                sum += a[row * 4 + k] * b[k * 4 + col];
            r[row * 4 + col] = sum;
        }
    std::memcpy(out, r, sizeof(r));
}

void Identity(double m[16])
{
    // The diagonal of a 4×4 matrix stored row by row lies at 0, 5, 10 and 15, the multiples of 5.
    for (int i = 0; i < 16; ++i)
        m[i] = (i % 5 == 0) ? 1.0 : 0.0;
}

void TransformPoints(const double m[16], float* values, int64_t count)
{
    for (int64_t i = 0; i < count; ++i) {
        float* p = values + i * 3;
        // Copied out first, since each output needs all three inputs and the point is overwritten
        // in place.
        double x = p[0], y = p[1], z = p[2];
        p[0] = float(x * m[0] + y * m[4] + z * m[8] + m[12]);
        p[1] = float(x * m[1] + y * m[5] + z * m[9] + m[13]);
        p[2] = float(x * m[2] + y * m[6] + z * m[10] + m[14]);
    }
}

// Normals go through the cofactor matrix of the linear part (the inverse transpose up to the
// determinant), so a non-uniform scale keeps them perpendicular to the surface.
void TransformNormals(const double m[16], float* values, int64_t count)
{
    auto a = [m](int r, int c) { return m[r * 4 + c]; };
    double cof[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            // Taking the next two rows and columns cyclically puts the cofactor's sign in the
            // order of the products: for row 0, column 1 it gives a(1,2)·a(2,0) − a(1,0)·a(2,2),
            // with no separate minus.
            int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
            cof[r][c] = a(r1, c1) * a(r2, c2) - a(r1, c2) * a(r2, c1);
        }
    double det = a(0, 0) * cof[0][0] + a(0, 1) * cof[0][1] + a(0, 2) * cof[0][2];
    // Cofactors equal the inverse transpose times the determinant, so a mirroring matrix would
    // flip every normal. Scaling x by −1 gives cofactors 1, −1, −1 and determinant −1: the normal
    // (0, 1, 0) becomes (0, −1, 0), and the sign turns it back.
    double sign = det < 0.0 ? -1.0 : 1.0;
    for (int64_t i = 0; i < count; ++i) {
        float* n = values + i * 3;
        double x = n[0], y = n[1], z = n[2];
        double nx = sign * (x * cof[0][0] + y * cof[1][0] + z * cof[2][0]);
        double ny = sign * (x * cof[0][1] + y * cof[1][1] + z * cof[2][1]);
        double nz = sign * (x * cof[0][2] + y * cof[1][2] + z * cof[2][2]);
        double length = std::sqrt(nx * nx + ny * ny + nz * nz);
        // A zero normal, or one flattened by a degenerate matrix, is stored as it came out instead
        // of being divided by zero.
        if (length > 0.0 && std::isfinite(length)) {
            nx /= length;
            ny /= length;
            nz /= length;
        }
        n[0] = float(nx);
        n[1] = float(ny);
        n[2] = float(nz);
    }
}

} // namespace

const char* AlembicMeshValuesProperty(AlembicMeshValues values)
{
    switch (values) {
    case AlembicMeshValues::kPositions:
        return "P";
    case AlembicMeshValues::kNormals:
        return "N";
    case AlembicMeshValues::kUValues:
        return "U";
    }
    return "";
}

FbxTimeValue AlembicSchemaReader::GetStartTime() const
{
    int32_t count = object_->GetSampleCount();
    return count > 0 ? SecondsToTime(object_->GetSampleTime(0)) : FbxTimeValue(0);
}

FbxTimeValue AlembicSchemaReader::GetStopTime() const
{
    int32_t count = object_->GetSampleCount();
    // Sample times ascend, so the last index holds the latest time.
    return count > 0 ? SecondsToTime(object_->GetSampleTime(count - 1)) : FbxTimeValue(0);
}

int32_t AlembicSchemaReader::GetScalarPropertyCount() const { return object_->GetScalarPropertyCount(); }
AlembicPropertyHeader AlembicSchemaReader::GetScalarProperty(int32_t index) const
{
    return object_->GetScalarProperty(index);
}
int32_t AlembicSchemaReader::GetArrayPropertyCount() const { return object_->GetArrayPropertyCount(); }
AlembicPropertyHeader AlembicSchemaReader::GetArrayProperty(int32_t index) const
{
    return object_->GetArrayProperty(index);
}

int32_t AlembicSchemaReader::NearestSample(double seconds) const
{
    int32_t count = object_->GetSampleCount();
    if (count <= 0 || std::isnan(seconds))
        return 0;
    // Times ascend: find the first at or after the time, then compare with the one before.
    int32_t lo = 0, hi = count;
    // For times 0, 1, 2 and a request of 1.5 the search ends at index 2. Both neighbours are then
    // 0.5 away, and the tie goes to index 1.
    while (lo < hi) {
        int32_t mid = lo + (hi - lo) / 2;
        if (object_->GetSampleTime(mid) < seconds)
            lo = mid + 1;
        else
            hi = mid;
    }
    // Every sample is earlier than the time, so there is none at lo to compare with; the last one
    // is the nearest.
    if (lo == count)
        return count - 1;
    if (lo == 0)
        return 0;
    double after = object_->GetSampleTime(lo) - seconds;
    double before = seconds - object_->GetSampleTime(lo - 1);
    return before <= after ? lo - 1 : lo;
}

bool AlembicSchemaReader::GetElementCount(AlembicMeshValues values, int32_t& count) const
{
    if (kind_ != AlembicSchemaKind::kPolyMesh)
        return false;
    // The count holds for time 0 only. Where elements come and go, Read at another time can find a
    // different count and return false.
    int64_t elements = object_->GetArrayElementCount(AlembicMeshValuesProperty(values), NearestSample(0.0));
    if (elements < 0 || elements > INT32_MAX)
        return false;
    count = int32_t(elements);
    return true;
}

bool AlembicSchemaReader::Read(AlembicMeshValues values, double seconds, float* buffer,
                               int32_t elementCount, bool applyWorldMatrix) const
{
    if (kind_ != AlembicSchemaKind::kPolyMesh || elementCount < 0 || (!buffer && elementCount > 0))
        return false;
    const char* name = AlembicMeshValuesProperty(values);
    int32_t extent = 3;
    // Only "U" takes its width from the property header, so the caller's buffer must hold
    // elementCount times that extent. A missing property leaves 0 and is refused below.
    if (values == AlembicMeshValues::kUValues) {
        extent = 0;
        for (int32_t i = 0, n = object_->GetArrayPropertyCount(); i < n; ++i) {
            AlembicPropertyHeader header = object_->GetArrayProperty(i);
            if (header.valid && header.name == name) {
                extent = header.extent;
                break;
            }
        }
        if (extent < 1 || extent > 255)
            return false;
    }
    int32_t sample = NearestSample(seconds);
    // Checked before anything is written, since the caller sized the buffer for exactly
    // elementCount elements.
    if (object_->GetArrayElementCount(name, sample) != elementCount)
        return false;
    // Widened before multiplying: an element count near the 32-bit limit times an extent of up to
    // 255 does not fit in 32 bits.
    int64_t floats = int64_t(elementCount) * extent;
    if (!object_->ReadFloatArray(name, sample, buffer, floats))
        return false;
    if (!applyWorldMatrix || values == AlembicMeshValues::kUValues)
        return true;
    double world[16];
    // The buffer already holds untransformed values at this point, so its content must be ignored
    // when Read returns false.
    if (!GetWorldMatrix(seconds, world))
        return false;
    if (values == AlembicMeshValues::kPositions)
        TransformPoints(world, buffer, elementCount);
    else
        TransformNormals(world, buffer, elementCount);
    return true;
}

bool AlembicSchemaReader::IsAnimated() const
{
    if (kind_ == AlembicSchemaKind::kPolyMesh && !object_->IsTopologyStatic())
        return true;
    int32_t depth = 0;
    // The walk begins at the parent, so a transform object's own changing matrix does not count
    // here. A chain cut off at the limit counts as not animated if no changing transform was met
    // before it.
    for (AlembicObject* above = object_->GetParent(); above && depth < kMaxAncestors;
         above = above->GetParent(), ++depth)
        if (above->MatchesSchema(kAlembicXformSchema) && !above->IsTransformConstant())
            return true;
    return false;
}

bool AlembicSchemaReader::GetWorldMatrix(double seconds, double matrix[16]) const
{
    Identity(matrix);
    int32_t depth = 0;
    for (AlembicObject* at = object_; at; at = at->GetParent()) {
        if (++depth > kMaxAncestors)
            return false;
        // Shapes and other objects between transforms add nothing to the product, but they do
        // count towards the depth limit.
        if (!at->MatchesSchema(kAlembicXformSchema))
            continue;
        double local[16];
        // After a failure the matrix holds the product gathered so far, not a usable world matrix.
        if (!at->GetLocalMatrix(seconds, local))
            return false;
        // Row vectors: a point goes through its own transform first, then its parents'.
        Multiply(matrix, local, matrix);
    }
    return true;
}
