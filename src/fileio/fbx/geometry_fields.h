#pragma once
// Shape fields of meshes, NURBS and patches that the FBX 5 and FBX 6 readers read alike. Counts
// from the file that would size a grid or a knot vector are first held to the values the file
// really has for them. A problem met goes into the status unless it already holds one (the
// first problem is the one reported); a corrupted field marks the stream's failure.

#include <cstdint>

class FbxFieldStream;
class FbxMesh;
class FbxNurbs;
class FbxPatch;
class FbxReturnStatus;
class FbxVec4;

// The values of a field of the current block, or 0 when it is absent: what a count from the
// file may size is held to them. The field is found, not ended.
int64_t FbxValuesPresent(FbxFieldStream& s, const char* name);

// Reads count X, Y, Z, W quadruples into the points; false when a weight is not above 1e-5
// (the point keeps what was read).
bool FbxReadWeightedPoints(FbxFieldStream& s, FbxVec4* points, int64_t count);

// "Vertices" (whole triples; the fourth coordinate of each point is w) and
// "PolygonVertexIndex".
void FbxReadMeshPoints(FbxFieldStream& s, FbxMesh* mesh, double w, FbxReturnStatus& status);

// How a reader's surface records differ.
struct FbxSurfaceGridFields {
    const char* versionField;
    const char* orderField;
    const char* formMessage; // a "Form" that names no form
    int32_t formCode;        // the status code of that problem
    const char* weightMessage;
    bool closedMeansPeriodicBefore101; // a "Closed" form of a version up to 100 is periodic
    bool longerKnotVectors;            // a knot vector may hold more values than it needs
    // A knot vector of the wrong length is reported and leaves the surface standing, its knots
    // zeros of the length its order asks for (as the FBX 7 reader keeps it).
    bool keepsSurfaceOnBadKnots = false;
    // A weight not above 0 (points left as InitControlPoints makes them) is reported and leaves
    // the surface standing with its points as read.
    bool keepsSurfaceOnBadWeights = false;
};

// Version, order, form, "SurfaceDisplay", "Step", "Dimensions", "Points", the multiplicities (of
// an FbxNurbs) and the knot vectors. False when a field was wrong; the others are still read.
template <class Surface>
bool FbxReadSurfaceGrid(FbxFieldStream& s, Surface* surface, const FbxSurfaceGridFields& fields,
                        FbxReturnStatus& status);

// "PatchVersion", "PatchType", "Dimensions", "SurfaceDisplay", "Step", "Closed", "UCapped" and
// "VCapped": the patch's grid and flags, not its points.
void FbxReadPatchGrid(FbxFieldStream& s, FbxPatch* patch, FbxReturnStatus& status);
