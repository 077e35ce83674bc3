#pragma once
// Surface evaluators for tessellation: sample a patch (PatchEvaluator) or a NURBS surface
// (NurbsEvaluator) on a regular grid, giving per sample the point, the two tangents and a normal
// (V tangent x U tangent, not normalised), and optionally which control points weigh in each
// sample. Samples are numbered row by row, U fastest.
//
// Basis values are tabulated once per configuration; the tables are rebuilt only after a change
// that needs it, so one evaluator can sample a surface and then each of its blend-shape targets
// (new control points with the same counts).
//
// The configuration usually comes from a file, so Evaluate checks it before touching anything:
// fewer control points than the order, a knot vector shorter than its direction needs, missing
// arrays, or a grid past kMaxSamples give false and nothing is written. Windows that run past
// the last control point wrap, so no index ever leaves the grid. The caller's point and normal
// outputs must hold GetUSampleCount() x GetVSampleCount() points.

#include "foundation/dyn_array.h"
#include "foundation/memory.h"
#include "foundation/vector.h"

#include <cstdint>

class FbxWeightedMapping;

class PatchEvaluator {
public:
    FBX_HANDLER_ALLOCATED
    // Kinds of SetArray.
    enum ArrayKind : int32_t { kWeights = 0, kUKnots = 1, kVKnots = 2 };
    // Largest grid sampled (U samples x V samples): a step read from a file can't size a huge
    // allocation.
    static constexpr int64_t kMaxSamples = int64_t(1) << 22;
    // Largest NURBS order sampled (the recursive basis costs 2^order per value).
    static constexpr int32_t kMaxOrder = 12;

    // Patch types 0 Bezier, 1 BezierQuadric, 2 Cardinal, 3 BSpline, 4 Linear; another code
    // leaves that direction as made (order 4, all-zero basis).
    static PatchEvaluator* Create(int32_t uType, int32_t vType);
    static void Dispose(PatchEvaluator* evaluator);

    PatchEvaluator(const PatchEvaluator&) = delete;
    PatchEvaluator& operator=(const PatchEvaluator&) = delete;
    virtual ~PatchEvaluator();

    // Fills the outputs (and the mapping: (control point, sample, weight) for every non-zero
    // weight; it must have been sized for the control points and the samples). False, nothing
    // written, for a configuration that can't be sampled.
    [[nodiscard]] bool Evaluate(FbxWeightedMapping* mapping);

    // Closed flags: set before the first evaluation.
    void SetUClosed(bool closed) { SetClosed(0, closed); }
    void SetVClosed(bool closed) { SetClosed(1, closed); }
    bool GetUClosed() const { return dir_[0].closed; }
    bool GetVClosed() const { return dir_[1].closed; }
    // 0 becomes 1; the step stored.
    uint32_t SetUStep(uint32_t step) { return SetStep(0, step); }
    uint32_t SetVStep(uint32_t step) { return SetStep(1, step); }
    bool IsUStartCollapsed() { return Collapsed(0); }
    bool IsUEndCollapsed() { return Collapsed(1); }
    bool IsVStartCollapsed() { return Collapsed(2); }
    bool IsVEndCollapsed() { return Collapsed(3); }
    void SetPointOutput(FbxVec4* points) { points_ = points; }
    void SetNormalOutput(FbxVec4* normals) { normals_ = normals; }
    // Samples along the direction; 0 when the configuration can't be sampled.
    int32_t GetUSampleCount() { return SampleCount(0); }
    int32_t GetVSampleCount() { return SampleCount(1); }
    // Makes the direction a cardinal spline of that tension.
    void SetUTension(double x) { SetTension(0, x); }
    void SetVTension(double x) { SetTension(1, x); }
    // The grid (x, y, z, w; row by row, U fastest), kept by the caller.
    void SetControlPoints(const FbxVec4* points, int32_t uCount, int32_t vCount);
    // NURBS arrays with their lengths; nothing here.
    virtual void SetArray(int32_t kind, const double* array, int32_t count);

    bool SetUType(int32_t type) { return SetType(0, type); }
    bool SetVType(int32_t type) { return SetType(1, type); }
    // Rows q = coefficients of t^3, t^2, t, 1 of the basis function of window position q.
    void SetUBasisMatrix(const double matrix[16]) { SetBasisMatrix(0, matrix); }
    void SetVBasisMatrix(const double matrix[16]) { SetBasisMatrix(1, matrix); }
    void SetUOrder(int32_t order) { SetOrder(0, order); }
    void SetVOrder(int32_t order) { SetOrder(1, order); }
    void SetUSpanAdvance(uint32_t advance) { SetSpanAdvance(0, advance); }
    void SetVSpanAdvance(uint32_t advance) { SetSpanAdvance(1, advance); }

    // The U and V tangents of the last evaluation (one per sample).
    const FbxVec4* GetUTangents() const { return tangents_[0].GetData(); }
    const FbxVec4* GetVTangents() const { return tangents_[1].GetData(); }

protected:
    PatchEvaluator();

    // One parametric direction (0 U, 1 V) and its table: per sample the first control point of
    // its window (before wrapping), then `width` basis values and derivatives.
    struct Direction {
        bool closed = false;
        int32_t order = 4;
        uint32_t step = 4;
        uint32_t advance = 1;
        int32_t count = 0;
        int32_t samples = 0; // 0: to be computed
        double tension = 0.0;
        double basis[16] = {};
        int32_t width = 4;
        FbxDynArray<int32_t> start;
        FbxDynArray<double> value;
        FbxDynArray<double> derivative;
    };

    // Sample count of direction d from the current fields (0: not samplable); no caching.
    virtual int64_t ComputeSampleCount(int32_t d) const;
    // Fills the direction's table; false when it can't be made.
    virtual bool BuildTable(int32_t d);
    // The arrays the evaluation needs are present and long enough.
    virtual bool Ready() const;
    // Weight of control point i (1 for a patch).
    virtual double ControlWeight(int32_t i) const
    {
        (void)i;
        return 1.0;
    }
    virtual bool Rational() const { return false; }

    void Forget(int32_t d) { dir_[d].samples = 0; }
    void SetStale() { stale_ = true; }

    Direction dir_[2];
    const FbxVec4* controlPoints_ = nullptr;

private:
    int32_t SampleCount(int32_t d);
    void SetClosed(int32_t d, bool closed);
    uint32_t SetStep(int32_t d, uint32_t step);
    void SetTension(int32_t d, double x);
    bool SetType(int32_t d, int32_t type);
    void SetBasisMatrix(int32_t d, const double matrix[16]);
    void SetOrder(int32_t d, int32_t order);
    void SetSpanAdvance(int32_t d, uint32_t advance);
    bool Collapsed(int32_t which);
    void DetectCollapsedEdges();
    void EvaluateSamples();
    void FixCollapsedNormals();
    void FillMapping(FbxWeightedMapping& mapping) const;

    FbxVec4* points_ = nullptr;
    FbxVec4* normals_ = nullptr;
    FbxDynArray<FbxVec4> tangents_[2];
    bool stale_ = true;
    bool collapsePending_ = true;
    bool collapsed_[4] = {}; // U start, U end, V start, V end
};

class NurbsEvaluator : public PatchEvaluator {
public:
    static NurbsEvaluator* Create(int32_t uOrder, int32_t vOrder);

    // kWeights: one per control point; kUKnots / kVKnots: the knot vectors. Each with its
    // length, checked at the evaluation.
    void SetArray(int32_t kind, const double* array, int32_t count) override;

    // Knots a direction reads: count + order when open, count + 2 order - 1 when closed.
    static int64_t KnotsNeeded(int32_t count, int32_t order, bool closed);

protected:
    NurbsEvaluator() = default;

    int64_t ComputeSampleCount(int32_t d) const override;
    bool BuildTable(int32_t d) override;
    bool Ready() const override;
    double ControlWeight(int32_t i) const override { return weights_[i]; }
    bool Rational() const override { return true; }

private:
    // Knot spans of the direction: intervals of the domain longer than the empty-interval bound.
    int32_t CountKnotSpans(int32_t d) const;
    bool KnotsUsable(int32_t d) const;

    const double* weights_ = nullptr;
    int32_t weightCount_ = 0;
    const double* knots_[2] = {};
    int32_t knotCount_[2] = {};
};
