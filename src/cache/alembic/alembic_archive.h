#pragma once
// The archive interface under the Alembic cache reader. An archive back end turns a file into a
// tree of AlembicObject; the reader and the scene import see archives only through these
// classes. The product links the null back end (no Alembic library is available to this
// build), so every open fails; tests and hosts with a back end of their own install a factory.
//
// Everything an archive reports came from a file: counts, extents and sizes are checked by the
// callers before use.

#include "foundation/text.h"

#include <cstdint>

// Schema names an object header may match.
inline constexpr char kAlembicXformSchema[] = "AbcGeom_Xform_v3";
inline constexpr char kAlembicPolyMeshSchema[] = "AbcGeom_PolyMesh_v1";
inline constexpr char kAlembicCurveSchema[] = "AbcGeom_Curve_v2";
inline constexpr char kAlembicSubDSchema[] = "AbcGeom_SubD_v1";
inline constexpr char kAlembicNuPatchSchema[] = "AbcGeom_NuPatch_v2";
inline constexpr char kAlembicMaterialSchema[] = "AbcMaterial_Material_v1";
inline constexpr char kAlembicFaceSetSchema[] = "AbcGeom_FaceSet_v1";

// Poly-mesh topology: int32 arrays of the mesh's schema, the vertex count of each face and the
// point index of each face vertex, faces one after the other. Faces run counter-clockwise seen
// from their front (a back end over a clockwise store reverses each face).
inline constexpr char kAlembicFaceCountsProperty[] = ".faceCounts";
inline constexpr char kAlembicFaceIndicesProperty[] = ".faceIndices";
// Face sets (children of a poly mesh): the int32 array of the mesh's face numbers they hold.
inline constexpr char kAlembicFaceSetFacesProperty[] = ".faces";
// The text property naming the material object (by full name) an object is drawn with.
inline constexpr char kAlembicMaterialAssignProperty[] = ".material.assign";

// Back ends that can open an archive, as the reader records them.
inline constexpr int32_t kAlembicBackEndHdf5 = 0;
inline constexpr int32_t kAlembicBackEndOgawa = 1;
inline constexpr int32_t kAlembicBackEndNone = 2;

// Plain data types of a property.
enum class AlembicDataType : uint8_t {
    kUnknown,
    kBool,
    kUint8,
    kInt8,
    kUint16,
    kInt16,
    kUint32,
    kInt32,
    kUint64,
    kInt64,
    kFloat16,
    kFloat32,
    kFloat64,
    kString,
    kWideString,
};

// Bytes of one component of the type; 0 for the text types and unknown types (their size is
// not a property of the stored data).
int32_t AlembicDataTypeSize(AlembicDataType type);
bool AlembicDataTypeIsFloating(AlembicDataType type);

struct AlembicPropertyHeader {
    FbxText name;
    AlembicDataType dataType = AlembicDataType::kUnknown;
    int32_t extent = 0; // components per element; an archive states 1 to 255
    bool valid = false;
    bool constant = true;
    uint32_t sampleCount = 0;
};

// One object of an archive. Owned by its archive; pointers stay valid while the archive lives.
class AlembicObject {
public:
    virtual ~AlembicObject() = default;

    virtual const char* GetName() const = 0;     // own (short) name
    virtual const char* GetFullName() const = 0; // "/a/b": names from the top object down
    virtual AlembicObject* GetParent() const = 0; // null for the top object
    virtual int32_t GetChildCount() const = 0;
    virtual AlembicObject* GetChild(int32_t index) const = 0; // null outside 0..count-1
    virtual bool MatchesSchema(const char* schema) const = 0;

    // Properties of the object's schema (its geometry for geometric objects).
    virtual int32_t GetScalarPropertyCount() const = 0;
    virtual AlembicPropertyHeader GetScalarProperty(int32_t index) const = 0; // invalid outside range
    virtual int32_t GetArrayPropertyCount() const = 0;
    virtual AlembicPropertyHeader GetArrayProperty(int32_t index) const = 0;

    // Sample times of the schema, in seconds, ascending.
    virtual int32_t GetSampleCount() const = 0;
    virtual double GetSampleTime(int32_t index) const = 0;

    // Elements of an array property's sample (a sample index past the property's last sample
    // means its last one); -1 when the property or sample is missing.
    virtual int64_t GetArrayElementCount(const char* property, int32_t sample) const = 0;
    // Copies exactly `count` numbers (elements × extent) of a float or int32 array sample;
    // false when the sample holds another amount or another type.
    virtual bool ReadFloatArray(const char* property, int32_t sample, float* out, int64_t count) const = 0;
    virtual bool ReadInt32Array(const char* property, int32_t sample, int32_t* out, int64_t count) const = 0;

    // A text property of the object itself (such as ".material.assign"); false when missing.
    virtual bool GetStringProperty(const char* property, FbxText& value) const = 0;

    // Poly meshes: whether face counts and indices stay the same over all samples.
    virtual bool IsTopologyStatic() const = 0;
    // Transforms: whether the local matrix is the same at every time.
    virtual bool IsTransformConstant() const = 0;
    // Transforms: the local matrix at a time (row vectors, translation in 12..14); false for
    // other objects.
    virtual bool GetLocalMatrix(double seconds, double matrix[16]) const = 0;
};

struct AlembicArchiveInfo {
    FbxText application;
    FbxText libraryVersionText;
    int32_t libraryVersion = 0;
    FbxText dateWritten;
    FbxText description;
};

class AlembicArchive {
public:
    virtual ~AlembicArchive() = default;
    virtual AlembicObject* GetTop() const = 0;
    virtual AlembicArchiveInfo GetInfo() const = 0;
    // Errors gathered while opening; "" when none.
    virtual const char* GetErrorLog() const = 0;
};

class AlembicArchiveFactory {
public:
    virtual ~AlembicArchiveFactory() = default;
    // A new archive (FbxDelete it) on a regular file, or null. Sets the back end that opened it
    // (kAlembicBackEndNone when none could) and, on failure, the reason.
    virtual AlembicArchive* Open(const char* fileName, int32_t streamCount, int32_t& backEnd,
                                 FbxText& reason) = 0;
};

// The back end of this build: every open fails, back end kAlembicBackEndNone.
AlembicArchiveFactory& NullAlembicArchiveFactory();
// The factory readers use unless one is given; null restores the null back end. Process-wide
// and not synchronised: install it before any reader is made.
AlembicArchiveFactory& GetAlembicArchiveFactory();
void SetAlembicArchiveFactory(AlembicArchiveFactory* factory);
