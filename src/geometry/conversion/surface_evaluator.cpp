/*
 * Samples a tensor-product surface over a grid of control points, giving positions, tangents,
 * optional normals and, on request, the weight of each control point in each sample. Setters only
 * store parameters and mark what became outdated. Evaluate then derives the sample counts,
 * rebuilds the per-direction basis tables when needed and runs one loop over all samples, which
 * combines a row of the U table with a row of the V table. NurbsEvaluator keeps the same table
 * layout (start, width, value, derivative) but fills it from knots instead of polynomial rows.
 * Control points, weights and knots are held by pointer, so the caller's arrays have to stay alive
 * until evaluation is done.
 */
#include "geometry/conversion/surface_evaluator.h"

#include "geometry/conversion/bspline.h"
#include "geometry/conversion/weighted_mapping.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

// Basis rows (t^3, t^2, t, 1) per patch type, with order and span advance.
struct PatchTypeRow {
    // Number of control points that influence one span; rows of basis from this index on are zero.
    int32_t order;
    // Control points the window moves on from one span to the next.
    uint32_t advance;
    double basis[16];
};
// Row q weights control point q of the window. In each type the four rows add up to 0, 0, 0, 1, so
// the weights sum to 1 at any t and the surface follows a translation of its points.
constexpr PatchTypeRow kPatchTypes[5] = {
    {4, 3, {-1, 3, -3, 1, 3, -6, 3, 0, -3, 3, 0, 0, 1, 0, 0, 0}},
    {3, 2, {0, 1, -2, 1, 0, -2, 2, 0, 0, 1, 0, 0, 0, 0, 0, 0}},
    {4, 1, {-0.5, 1, -0.5, 0, 1.5, -2.5, 0, 1, -1.5, 2, 0.5, 0, 0.5, -0.5, 0, 0}},
    {4, 1, {-1.0 / 6, 0.5, -0.5, 1.0 / 6, 0.5, -1, 0, 2.0 / 3, -0.5, 0.5, 0.5, 1.0 / 6, 1.0 / 6, 0, 0, 0}},
    {2, 1, {0, 0, -1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
};

// Below this every coordinate sum of a control row counts as one repeated point.
constexpr double kCollapseTolerance = 1e-8;

// The fourth component of the operands is ignored and that of the result is 0.
FbxVec4 Cross(const FbxVec4& a, const FbxVec4& b)
{
    return FbxVec4(a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0], 0.0);
}

// Leaves the fourth component of out as it was, so whatever the caller keeps there in the point
// and normal buffers survives.
void SetXYZ(FbxVec4& out, const FbxVec4& in)
{
    out[0] = in[0], out[1] = in[1], out[2] = in[2];
}

} // namespace

// --- PatchEvaluator --------------------------------------------------------------------------

PatchEvaluator::PatchEvaluator() = default;
PatchEvaluator::~PatchEvaluator() = default;

PatchEvaluator* PatchEvaluator::Create(int32_t uType, int32_t vType)
{
    auto* evaluator = new (std::nothrow) PatchEvaluator();
    if (!evaluator)
        return nullptr;
    evaluator->SetUType(uType);
    evaluator->SetVType(vType);
    return evaluator;
}

void PatchEvaluator::Dispose(PatchEvaluator* evaluator)
{
    delete evaluator;
}

void PatchEvaluator::SetClosed(int32_t d, bool closed)
{
    // The table's size depends on this flag: a closed direction has no extra end sample, and its
    // windows wrap round the grid.
    dir_[d].closed = closed;
    Forget(d);
}

uint32_t PatchEvaluator::SetStep(int32_t d, uint32_t step)
{
    // A step of 0 would make the samples per span 0, and BuildTable divides by that number, so 1
    // is used and returned.
    dir_[d].step = step == 0 ? 1 : step;
    Forget(d);
    stale_ = true;
    return dir_[d].step;
}

// Builds a cubic whose span runs from the window's second point (t = 0) to its third (t = 1), with
// a start slope of x/2 times (third − first). With x = 1 the rows equal those of type 2 in
// kPatchTypes. It also sets order and advance, replacing those of an earlier SetType.
void PatchEvaluator::SetTension(int32_t d, double x)
{
    const double rows[16] = {-x / 2, x,         -x / 2, 0, 2 - x / 2, x / 2 - 3, 0, 1,
                             x / 2 - 2, 3 - x, x / 2,  0, x / 2,     -x / 2,    0, 0};
    Direction& dir = dir_[d];
    dir.tension = x;
    std::memcpy(dir.basis, rows, sizeof rows);
    dir.order = 4;
    dir.advance = 1;
    Forget(d);
    stale_ = true;
}

// An unknown type returns false and changes nothing.
bool PatchEvaluator::SetType(int32_t d, int32_t type)
{
    if (type < 0 || type > 4)
        return false;
    const PatchTypeRow& row = kPatchTypes[type];
    Direction& dir = dir_[d];
    std::memcpy(dir.basis, row.basis, sizeof dir.basis);
    dir.order = row.order;
    dir.advance = row.advance;
    // Choosing a type also resets the step, so a caller who wants another step has to call SetStep
    // afterwards.
    dir.step = 4;
    Forget(d);
    stale_ = true;
    return true;
}

// Order and advance stay as they are. The sample count doesn't depend on the matrix, so only the
// tables are marked outdated.
void PatchEvaluator::SetBasisMatrix(int32_t d, const double matrix[16])
{
    std::memcpy(dir_[d].basis, matrix, sizeof dir_[d].basis);
    stale_ = true;
}

// The value isn't checked here: an order the evaluator can't handle shows up later as a sample
// count of 0, which makes Evaluate return false.
void PatchEvaluator::SetOrder(int32_t d, int32_t order)
{
    dir_[d].order = order;
    Forget(d);
    stale_ = true;
}

void PatchEvaluator::SetSpanAdvance(int32_t d, uint32_t advance)
{
    dir_[d].advance = advance;
    Forget(d);
    stale_ = true;
}

void PatchEvaluator::SetControlPoints(const FbxVec4* points, int32_t uCount, int32_t vCount)
{
    // Only the pointer is kept. Changing the points in place without calling this again leaves the
    // collapse flags of the previous evaluation in force.
    controlPoints_ = points;
    // Different counts need other tables; the same counts keep them (a blend-shape target).
    if (uCount != dir_[0].count || vCount != dir_[1].count)
        stale_ = true;
    dir_[0].count = uCount;
    dir_[1].count = vCount;
    Forget(0);
    Forget(1);
    collapsePending_ = true;
}

void PatchEvaluator::SetArray(int32_t kind, const double* array, int32_t count)
{
    (void)kind, (void)array, (void)count;
}

// Zero stands both for "not computed yet" and for "unusable", so an invalid setup is computed
// again on each call and recovers once its parameters are corrected. Counts above kMaxSamples also
// become 0.
int32_t PatchEvaluator::SampleCount(int32_t d)
{
    if (dir_[d].samples == 0) {
        const int64_t n = ComputeSampleCount(d);
        dir_[d].samples = n > 0 && n <= kMaxSamples ? static_cast<int32_t>(n) : 0;
    }
    return dir_[d].samples;
}

// Example: order 4, advance 3, step 4. Seven points in an open direction give (7 − 4) / 3 + 1 = 2
// spans and 2 · 3 · 4 + 1 = 25 samples; six points in a closed one give 2 spans and 24 samples, as
// the end would repeat the start. Points left over after the last full span are not used: eight
// open points also give 25.
int64_t PatchEvaluator::ComputeSampleCount(int32_t d) const
{
    const Direction& dir = dir_[d];
    if (dir.order < 2 || dir.order > 4 || dir.advance < 1 || dir.advance > 4 || dir.count < dir.order)
        return 0;
    // Closed: one span per `advance` control points, so the windows go round the grid once
    // and the samples never exceed count x step.
    const int64_t spans = dir.closed ? dir.count / dir.advance : (dir.count - dir.order) / dir.advance + 1;
    if (spans < 1)
        return 0;
    return spans * dir.advance * dir.step + (dir.closed ? 0 : 1);
}

bool PatchEvaluator::BuildTable(int32_t d)
{
    Direction& dir = dir_[d];
    const int32_t n = SampleCount(d);
    const int64_t m = int64_t(dir.advance) * dir.step;
    // The width is 4 even for lower orders, whose surplus rows are zero. The extra window entries
    // then carry no weight, and the modulo in EvaluateSamples keeps their indices inside the grid.
    dir.width = 4;
    if (n <= 0 || !dir.start.Resize(n) || !dir.value.Resize(n * 4) || !dir.derivative.Resize(n * 4))
        return false;
    // Tangents are scaled to the parameter step of one sample.
    const double scale = 0.5 / static_cast<double>(m);
    int32_t sample = 0;
    for (int64_t span = 0; sample < n; ++span) {
        // An open direction's last span gets one more row, so that it ends exactly at t = 1. With
        // n = 25 and m = 12, span 0 fills samples 0 to 11; span 1 then sees 12 + 12 + 1 = 25 and
        // fills 13 rows.
        const int64_t rows = (!dir.closed && sample + m + 1 == n) ? m + 1 : m;
        for (int64_t r = 0; r < rows && sample < n; ++r, ++sample) {
            const double t = static_cast<double>(r) / static_cast<double>(m);
            // In a closed direction the window may run past the last control point; the index is
            // wrapped when it is used, not here.
            dir.start[sample] = static_cast<int32_t>(span * dir.advance);
            for (int32_t q = 0; q < 4; ++q) {
                const double* row = dir.basis + 4 * q;
                // Horner form of the cubic; the next statement is its derivative in t, times
                // scale.
                dir.value[sample * 4 + q] = ((row[0] * t + row[1]) * t + row[2]) * t + row[3];
                dir.derivative[sample * 4 + q] = scale * ((3 * row[0] * t + 2 * row[1]) * t + row[2]);
            }
        }
    }
    return true;
}

bool PatchEvaluator::Ready() const
{
    return controlPoints_ != nullptr;
}

bool PatchEvaluator::Collapsed(int32_t which)
{
    if (collapsePending_)
        DetectCollapsedEdges();
    return collapsed_[which];
}

// Flags 0 and 1 stand for the first and last grid column, 2 and 3 for the first and last row. Each
// is set when that line or the one beside it is a single repeated point, which is why both counts
// must be at least 2. The size limit keeps the index products within int32_t.
void PatchEvaluator::DetectCollapsedEdges()
{
    collapsePending_ = false;
    for (bool& flag : collapsed_)
        flag = false;
    const int32_t nu = dir_[0].count, nv = dir_[1].count;
    if (!controlPoints_ || nu < 2 || nv < 2 || int64_t(nu) * nv > INT32_MAX)
        return;
    // A line of `length` points starting at `first`, `stride` apart, is one repeated point.
    auto repeated = [&](int32_t first, int32_t stride, int32_t length) {
        // The differences add up along the whole line, so many tiny steps can together exceed the
        // tolerance. A NaN coordinate fails the comparison and counts as not repeated.
        double sums[3] = {};
        for (int32_t q = 0; q + 1 < length; ++q) {
            const FbxVec4& a = controlPoints_[first + q * stride];
            const FbxVec4& b = controlPoints_[first + (q + 1) * stride];
            for (int c = 0; c < 3; ++c)
                sums[c] += std::fabs(a[c] - b[c]);
        }
        return sums[0] < kCollapseTolerance && sums[1] < kCollapseTolerance && sums[2] < kCollapseTolerance;
    };
    collapsed_[0] = repeated(0, nu, nv) || repeated(1, nu, nv);
    collapsed_[1] = repeated(nu - 1, nu, nv) || repeated(nu - 2, nu, nv);
    collapsed_[2] = repeated(0, 1, nu) || repeated(nu, 1, nu);
    collapsed_[3] = repeated((nv - 1) * nu, 1, nu) || repeated((nv - 2) * nu, 1, nu);
}

// Returns false before any sample is written if counts, buffers or inputs don't fit. The mapping
// is optional; if given, it needs room for all control points on its first side and all samples on
// its second.
bool PatchEvaluator::Evaluate(FbxWeightedMapping* mapping)
{
    const int32_t nu = SampleCount(0), nv = SampleCount(1);
    if (nu <= 0 || nv <= 0 || int64_t(nu) * nv > kMaxSamples || !points_ || !Ready())
        return false;
    // Has to come before the mapping check and the sampling loops, which form this product in
    // int32_t.
    if (int64_t(dir_[0].count) * dir_[1].count > INT32_MAX)
        return false;
    if (mapping && (mapping->GetElementCount(0) < dir_[0].count * dir_[1].count ||
                    mapping->GetElementCount(1) < nu * nv))
        return false;
    // Comparing the table sizes as well catches a sample count that changed without stale_ being
    // set.
    if (stale_ || dir_[0].start.GetCount() != nu || dir_[1].start.GetCount() != nv) {
        if (!BuildTable(0) || !BuildTable(1) || dir_[0].start.GetCount() != nu || dir_[1].start.GetCount() != nv)
            return false;
        // Sized by the samples themselves, never by count x step.
        if (!tangents_[0].Resize(nu * nv) || !tangents_[1].Resize(nu * nv))
            return false;
        stale_ = false;
    }
    // FixCollapsedNormals reads the flags directly, so they must be up to date before sampling
    // starts.
    if (collapsePending_)
        DetectCollapsedEdges();
    EvaluateSamples();
    if (mapping)
        FillMapping(*mapping);
    return true;
}

void PatchEvaluator::EvaluateSamples()
{
    const Direction& u = dir_[0];
    const Direction& v = dir_[1];
    const int32_t nu = u.samples, nv = v.samples;
    const bool rational = Rational();
    for (int32_t row = 0; row < nv; ++row) {
        const double* bv = &v.value[row * v.width];
        const double* dv = &v.derivative[row * v.width];
        for (int32_t col = 0; col < nu; ++col) {
            const double* bu = &u.value[col * u.width];
            const double* du = &u.derivative[col * u.width];
            double p[4] = {}, pu[4] = {}, pv[4] = {}; // x, y, z and the weight sum
            for (int32_t r = 0; r < v.width; ++r) {
                // The modulo closes the surface: with 6 points and a window starting at 3, the
                // entries are 3, 4, 5 and 0.
                const int32_t gridRow = (v.start[row] + r) % v.count;
                for (int32_t q = 0; q < u.width; ++q) {
                    const int32_t index = gridRow * u.count + (u.start[col] + q) % u.count;
                    const FbxVec4& cp = controlPoints_[index];
                    const double w = rational ? ControlWeight(index) : 1.0;
                    const double t = bu[q] * bv[r], tu = du[q] * bv[r], tv = bu[q] * dv[r];
                    // Homogeneous coordinates: the weight itself is summed as fourth component,
                    // for the division below.
                    const double h[4] = {w * cp[0], w * cp[1], w * cp[2], w};
                    for (int c = 0; c < 4; ++c) {
                        p[c] += t * h[c];
                        pu[c] += tu * h[c];
                        pv[c] += tv * h[c];
                    }
                }
            }
            FbxVec4 point(p[0], p[1], p[2], 0.0), tanU(pu[0], pu[1], pu[2], 0.0), tanV(pv[0], pv[1], pv[2], 0.0);
            if (rational) {
                // Quotient rule of the homogeneous sums.
                for (int c = 0; c < 3; ++c) {
                    // Example: weights 1 and 3, blended half and half over x = 0 and x = 4, sum to
                    // p[0] = 6 and p[3] = 2, so the point is at 3. The tangents need this divided
                    // point, so it is computed first.
                    point[c] = p[c] / p[3];
                    tanU[c] = (pu[c] - point[c] * pu[3]) / p[3];
                    tanV[c] = (pv[c] - point[c] * pv[3]) / p[3];
                }
            }
            const int32_t sample = row * nu + col;
            SetXYZ(points_[sample], point);
            // Tangents are kept for every sample, because FixCollapsedNormals combines those of
            // neighbouring lines once the loop is done.
            tangents_[0][sample] = tanU;
            tangents_[1][sample] = tanV;
            // The normal is V × U and is not normalised.
            if (normals_)
                SetXYZ(normals_[sample], Cross(tanV, tanU));
        }
    }
    FixCollapsedNormals();
}

// Writes one normal along each collapsed edge, since its samples share a position. It crosses the
// tangent leading away from the edge with the tangent along the edge taken one line further in.
// Where two collapsed edges meet, the later block decides the corner. Each block needs two sample
// lines in its direction to have a neighbour.
void PatchEvaluator::FixCollapsedNormals()
{
    if (!normals_)
        return;
    const int32_t nu = dir_[0].samples, nv = dir_[1].samples;
    const FbxVec4* tu = tangents_[0].GetData();
    const FbxVec4* tv = tangents_[1].GetData();
    auto at = [nu](int32_t row, int32_t col) { return row * nu + col; };
    // A collapsed edge has no U (or V) tangent there: its normals come from the next line in.
    if (collapsed_[0] && nu >= 2) {
        const FbxVec4 n = Cross(tv[at(0, 1)], tu[at(0, 0)]);
        for (int32_t r = 0; r < nv; ++r)
            SetXYZ(normals_[at(r, 0)], n);
    }
    if (collapsed_[1] && nu >= 2) {
        const FbxVec4 n = Cross(tv[at(0, nu - 2)], tu[at(0, nu - 1)]);
        for (int32_t r = 0; r < nv; ++r)
            SetXYZ(normals_[at(r, nu - 1)], n);
    }
    if (collapsed_[2] && nv >= 2) {
        const FbxVec4 n = Cross(tv[at(0, 0)], tu[at(1, 0)]);
        for (int32_t c = 0; c < nu; ++c)
            SetXYZ(normals_[at(0, c)], n);
    }
    if (collapsed_[3] && nv >= 2) {
        const FbxVec4 n = Cross(tv[at(nv - 1, 0)], tu[at(nv - 2, 0)]);
        for (int32_t c = 0; c < nu; ++c)
            SetXYZ(normals_[at(nv - 1, c)], n);
    }
}

// Repeats the weights of EvaluateSamples from the same tables, so it is valid only after they are
// built. Rational weights are entered as plain products, before the division by the weight sum.
void PatchEvaluator::FillMapping(FbxWeightedMapping& mapping) const
{
    const Direction& u = dir_[0];
    const Direction& v = dir_[1];
    const bool rational = Rational();
    for (int32_t row = 0; row < v.samples; ++row) {
        for (int32_t col = 0; col < u.samples; ++col) {
            const int32_t sample = row * u.samples + col;
            for (int32_t r = 0; r < v.width; ++r) {
                const int32_t gridRow = (v.start[row] + r) % v.count;
                for (int32_t q = 0; q < u.width; ++q) {
                    const int32_t index = gridRow * u.count + (u.start[col] + q) % u.count;
                    double w = u.value[col * u.width + q] * v.value[row * v.width + r];
                    if (rational)
                        w *= ControlWeight(index);
                    // Skips the zero rows of lower orders and basis values that vanish at span
                    // ends.
                    if (w != 0.0)
                        (void)mapping.Add(index, sample, w);
                }
            }
        }
    }
}

// --- NurbsEvaluator --------------------------------------------------------------------------

NurbsEvaluator* NurbsEvaluator::Create(int32_t uOrder, int32_t vOrder)
{
    auto* evaluator = new (std::nothrow) NurbsEvaluator();
    if (!evaluator)
        return nullptr;
    evaluator->SetUOrder(uOrder);
    evaluator->SetVOrder(vOrder);
    return evaluator;
}

void NurbsEvaluator::SetArray(int32_t kind, const double* array, int32_t count)
{
    if (count < 0)
        count = 0;
    switch (kind) {
    case kWeights:
        // The basis tables don't contain the weights, which are applied while sampling, so new
        // weights need no rebuild; new knots do.
        weights_ = array, weightCount_ = count;
        break;
    case kUKnots:
    case kVKnots:
        // The kind doubles as an index: kind − 1 is the direction, 0 for U and 1 for V, so the
        // enumerators must keep that spacing.
        knots_[kind - 1] = array, knotCount_[kind - 1] = count;
        SetStale();
        break;
    default:
        break;
    }
    Forget(0);
    Forget(1);
}

// The basis function with index i reads knots i to i + order. An open direction ends at i = count
// − 1 and needs count + order knots. A closed one lets its windows run order − 1 functions
// further, so it needs count + 2 · order − 1. With 4 points of order 4 that is 8 or 11.
int64_t NurbsEvaluator::KnotsNeeded(int32_t count, int32_t order, bool closed)
{
    return int64_t(count) + (closed ? 2 * int64_t(order) - 1 : order);
}

// Guards every access to the knots: the loops below index up to KnotsNeeded − 1 without further
// checks.
bool NurbsEvaluator::KnotsUsable(int32_t d) const
{
    const Direction& dir = dir_[d];
    return dir.order >= 1 && dir.order <= kMaxOrder && dir.count >= dir.order && knots_[d] &&
           knotCount_[d] >= KnotsNeeded(dir.count, dir.order, dir.closed);
}

// Counts the non-empty knot intervals. With 5 points of order 4, open, and knots 0 0 0 0 1 2 2 2
// 2, j runs from 3 to 4 and finds 2 spans. BuildTable must skip intervals by the same test, or its
// rows won't match the count.
int32_t NurbsEvaluator::CountKnotSpans(int32_t d) const
{
    const Direction& dir = dir_[d];
    const int64_t last = KnotsNeeded(dir.count, dir.order, dir.closed) - dir.order - 1;
    int32_t spans = 0;
    for (int64_t j = dir.order - 1; j <= last; ++j)
        if (knots_[d][j + 1] - knots_[d][j] > kBSplineEmptyInterval)
            ++spans;
    return spans;
}

int64_t NurbsEvaluator::ComputeSampleCount(int32_t d) const
{
    if (!KnotsUsable(d))
        return 0;
    const int32_t spans = CountKnotSpans(d);
    if (spans < 1)
        return 0;
    // Here step counts the samples per knot interval, with no factor for the advance: 2 open spans
    // at step 4 give 9 samples.
    return int64_t(spans) * dir_[d].step + (dir_[d].closed ? 0 : 1);
}

bool NurbsEvaluator::BuildTable(int32_t d)
{
    Direction& dir = dir_[d];
    const int32_t n = d == 0 ? GetUSampleCount() : GetVSampleCount();
    const int32_t k = dir.order;
    dir.width = k;
    if (n <= 0 || !KnotsUsable(d) || !dir.start.Resize(n) || !dir.value.Resize(n * k) ||
        !dir.derivative.Resize(n * k))
        return false;
    const double* U = knots_[d];
    const int64_t last = KnotsNeeded(dir.count, k, dir.closed) - k - 1;
    // Slightly more than step, so that even the closing row m = step stays below U[j + 1], inside
    // the interval to which the window belongs.
    const double divisor = static_cast<double>(dir.step) + kBSplineEmptyInterval;
    int32_t sample = 0;
    for (int64_t j = k - 1; j <= last && sample < n; ++j) {
        const double t0 = U[j], length = U[j + 1] - U[j];
        if (!(length > kBSplineEmptyInterval))
            continue; // an empty interval moves the window one control point on
        // On interval j only the k functions j − k + 1 to j are non-zero, so the window starts at
        // the first of them.
        const int32_t window = static_cast<int32_t>(j - (k - 1));
        // The open direction's last sample lies just inside its interval's end.
        const int64_t rows = (!dir.closed && sample + int64_t(dir.step) + 1 == n) ? int64_t(dir.step) + 1 : dir.step;
        for (int64_t m = 0; m < rows && sample < n; ++m, ++sample) {
            const double x = t0 + static_cast<double>(m) * length / divisor;
            dir.start[sample] = window;
            for (int32_t q = 0; q < k; ++q) {
                dir.value[sample * k + q] = BSplineBasis(x, window + q, k, U);
                // Taken with respect to the knot parameter and stored without the scaling that the
                // patch table applies.
                dir.derivative[sample * k + q] = BSplineBasisDerivative(x, window + q, k, U);
            }
        }
    }
    // False when the knots gave fewer rows than the sample count promised, so a partly filled
    // table is not used.
    return sample == n;
}

// Weights are required here, one for each control point, on top of the points and usable knots in
// both directions.
bool NurbsEvaluator::Ready() const
{
    const int64_t points = int64_t(dir_[0].count) * dir_[1].count;
    return controlPoints_ && weights_ && weightCount_ >= points && KnotsUsable(0) && KnotsUsable(1);
}
