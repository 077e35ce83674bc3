#pragma once
// Fields of node-attribute records that the FBX 6 and FBX 7 readers read alike: nulls,
// skeletons, markers and cameras, each from the current block of the record.

#include <cstdint>

class FbxFieldStream;
class FbxObject;
class FbxSkeleton;

// "Size" of the "Properties" block, when there is one.
void FbxReadNullFields(FbxFieldStream& s, FbxObject* null);

// Sets the skeleton's type (0 root, 1 limb, 2 limb node, 3 effector) and reads its fields: a
// limb's "LimbLength", then "Size" and (but for a root) "Color" of the "Properties" block; a limb
// node without that block keeps its size in hundredths. An effector has no fields.
void FbxReadSkeletonFields(FbxFieldStream& s, FbxSkeleton* skeleton, int32_t type);

// How the formats differ in an IK effector marker (type 3).
struct FbxMarkerIkFields {
    // "IKPull" and "IKPullHips" follow the reach fields.
    bool pull;
    // The reach properties, when made, take the data types named like them (else "Number").
    bool reachTypesByName;
};

// "Look", "Size", "Color", "IKPivot" and "ShowLabel" of the "Properties" block; without that
// block, the colour comes from the defaults of the "Color" channel's X, Y and Z channels. An IK
// effector then reads its reach (and pull) fields and gets their animatable properties.
void FbxReadMarkerFields(FbxFieldStream& s, FbxObject* marker, const FbxMarkerIkFields& ik);

// "Version", "Position", "Up" and "LookAt" (as "Position", "UpVector", "InterestPosition"), the
// info and audio fields and "CameraOrthoZoom". With remembered, the three vectors the camera has
// afterwards are copied there in that order.
void FbxReadCameraFields(FbxFieldStream& s, FbxObject* camera, double (*remembered)[3]);

// Property setters that leave the object as it is when it has no such property.
void FbxSetDoubleProperty(FbxObject* object, const char* property, double value);
void FbxSetIntProperty(FbxObject* object, const char* property, int32_t value);
void FbxSetBoolProperty(FbxObject* object, const char* property, bool value);
void FbxSetVectorProperty(FbxObject* object, const char* property, const double* v);
