#pragma once
// FbxShape: a blend-shape target. A geometry base with its own control points and the list of
// the base geometry's control-point indices that it covers; it joins one blend-shape channel as
// a source of that channel.

#include "foundation/dyn_array.h"
#include "scene/geometry/geometry_base.h"
#include "scene/object_graph_cloner.h"

#include <cstdint>

class FbxBlendShapeChannel;
class FbxGeometry;

class FbxShape : public FbxGeometryBase {
    FBX_OBJECT_DECLARE(FbxShape, FbxGeometryBase)
public:
    FbxObject& Copy(const FbxObject& source) override;
    FbxObject* Clone(int32_t cloneType, FbxObject* container = nullptr) const override;
    // Clone type 0 copies the shape without joining its channel and enters (this, clone) into
    // the map when one is given.
    FbxObject* Clone(int32_t cloneType, FbxObject* container, FbxCloneMap* map) const;
    bool ShrinkStorage() override;
    int32_t GetAttributeType() const override { return FbxAttributeShape; }
    FbxTextList* GetTypeFlags() const override;

    // Joins the channel (leaving the current one); null only leaves. True when already there.
    bool SetBlendShapeChannel(FbxBlendShapeChannel* channel);
    // The first blend-shape channel this shape is a source of, or null.
    FbxBlendShapeChannel* GetBlendShapeChannel() const;
    // The geometry of the channel's blend shape, or null.
    FbxGeometry* GetBaseGeometry() const;

    int32_t GetControlPointIndicesCount() const { return indices_.GetCount(); }
    int32_t* GetControlPointIndices() { return indices_.GetData(); }
    // Resizes the index array (new indexes 0). False for a negative count or failed growth.
    bool SetControlPointIndicesCount(int32_t count);
    // Appends the index; a negative index is ignored.
    void AddControlPointIndex(int32_t index);
    // Frees the indexes (and the stored form) and leaves the channel.
    void Reset();

    // The record a file held for the shape: the listed base points, their offsets and, when
    // the file had them, their normal offsets (3 values per point each), exactly as read. A
    // reader keeps it with a fingerprint of the shape as it left it; a writer writes it again
    // while the shape still matches that fingerprint, so a load-save keeps the record as it was
    // however the shape is held in memory. Any edit of the points, indexes or layer-0 normals
    // makes the writer work the offsets out of the shape again.
    struct StoredForm {
        FbxDynArray<int32_t> indices;
        FbxDynArray<double> vertices;
        FbxDynArray<double> normals; // empty when the file had none
        bool hasNormals = false;
        // The base when last marked: its unique id and point count, -1 when unknown.
        int64_t baseId = -1;
        int32_t basePointCount = -1;
        uint64_t fingerprint = 0;
        bool kept = false;
    };
    // Keeps count points of the record (normals only with hasNormals) and marks the shape as it
    // is now. False (and nothing kept) for a negative count, missing arrays or failed allocation.
    bool SetStoredForm(const int32_t* indices, const double* vertices, const double* normals, int32_t count,
                       bool hasNormals);
    // Takes the fingerprint of the shape as it is now, e.g. after a reader converted it to its
    // whole form, with the base geometry it is a target of then (null when unknown).
    void MarkStoredFormCurrent(const FbxGeometryBase* base = nullptr);
    // The stored form while the shape is unchanged since it was marked and, when a base was
    // marked, the base is still that geometry with as many points; else null.
    const StoredForm* CurrentStoredForm(const FbxGeometryBase* base) const;
    void ClearStoredForm();
    // The stored form while the shape is unchanged since it was marked, else null.
    const StoredForm* CurrentStoredForm() const;

protected:
    FbxShape(FbxSdkManager* manager, const char* name) : FbxGeometryBase(manager, name) {}

private:
    uint64_t Fingerprint() const;

    FbxDynArray<int32_t> indices_;
    StoredForm stored_;
};

// Clone-map bookkeeping of the deformation classes' own clone operations. Record enters
// (original, clone) with the record {2, 1, 0} (an entry already there keeps its record and
// takes the clone); Forget takes the clone out of the original's entry again (a clone that
// was given up). Both do nothing without a map.
void FbxRecordClone(FbxCloneMap* map, const FbxObject* original, FbxObject* clone);
void FbxForgetClone(FbxCloneMap* map, const FbxObject* original, const FbxObject* clone);
