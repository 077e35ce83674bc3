#pragma once
// AlembicSchemaReader: what the cache reader and the scene import ask of one archive object by
// its schema: time range, geometry properties, element counts and sample reads of poly-mesh
// positions, normals and "U" values, world matrices.
//
// Read formats: positions and normals as three floats per element, "U" values as the property's
// extent in floats per element. With the world matrix applied, positions are transformed as
// points and normals by the inverse transpose of the matrix's linear part, then normalised.

#include "cache/alembic/alembic_archive.h"
#include "foundation/time.h"

#include <cstdint>

enum class AlembicSchemaKind : int32_t {
    kTransform,
    kPolyMesh,
    kCurves,
    kSubD,
    kNuPatch,
    kMaterial,
};

// Array values a poly mesh can be read for.
enum class AlembicMeshValues : int32_t {
    kPositions = 0,
    kNormals = 1,
    kUValues = 2,
};

class AlembicSchemaReader {
public:
    AlembicSchemaReader(AlembicObject* object, AlembicSchemaKind kind) : object_(object), kind_(kind) {}

    AlembicObject* GetObject() const { return object_; }
    AlembicSchemaKind GetKind() const { return kind_; }

    // First and last sample time of the schema; 0 when it has no samples.
    FbxTimeValue GetStartTime() const;
    FbxTimeValue GetStopTime() const;

    int32_t GetScalarPropertyCount() const;
    AlembicPropertyHeader GetScalarProperty(int32_t index) const;
    int32_t GetArrayPropertyCount() const;
    AlembicPropertyHeader GetArrayProperty(int32_t index) const;

    // Elements of the values at the sample nearest to time 0; false for other schemas, a
    // missing property or a count beyond 32 bits.
    bool GetElementCount(AlembicMeshValues values, int32_t& count) const;
    // The values at the sample nearest to `seconds`, when that sample holds exactly
    // `elementCount` elements; false otherwise and for other schemas.
    bool Read(AlembicMeshValues values, double seconds, float* buffer, int32_t elementCount,
              bool applyWorldMatrix) const;

    // A poly mesh whose topology changes, or any object under a transform that is not constant.
    bool IsAnimated() const;
    // Product of the local matrices of the object (when a transform) and of every transform
    // above it, at a time; false when a transform cannot give its matrix.
    bool GetWorldMatrix(double seconds, double matrix[16]) const;

    // Sample of the schema nearest to a time (the earlier one on a tie); 0 without samples.
    int32_t NearestSample(double seconds) const;

private:
    AlembicObject* object_;
    AlembicSchemaKind kind_;
};

// Names of the array properties read for each kind of values.
const char* AlembicMeshValuesProperty(AlembicMeshValues values);
