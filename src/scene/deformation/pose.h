#pragma once
// FbxPose: a named list of nodes, each with a 4×4 matrix, kept either as a bind pose (the
// matrices of skinned nodes and their bones when the skins were bound) or as a rest pose.
//
// Design
// - Entries are owned records in adding order; the nodes of the entries are, in the same
//   order, the FbxNode sources of the "Nodes" property, so files and clones see them as
//   connections. A pose holds at most one entry per node. A removal moves the shorter side of
//   the entry list (and of the index's), so emptying a pose from the front is linear too.
// - Find (and Add, which looks the node up first) goes through an index node -> first entry,
//   made on the first look-up and kept up to date by appends and removals, so filling a pose
//   from a file is linear and so is taking its nodes out one by one (a look-up or a removal
//   costs O(log n); a removal also takes the entry's one connection from "Nodes"). A refresh
//   of the nodes drops it. An entry's node is the pose's: it is changed only through the pose
//   (Add, Remove, Copy), never through GetEntry.
// - Copy re-creates entries and marks the node pointers stale: they are re-read from "Nodes"
//   by position before the next read.
// - The bind-pose check compares the pose against the skins of the nodes it holds: every
//   ancestor of a pose node and of a bone must be stored, every bone must be stored, and each
//   bone's matrix relative to its skinned node must match the one its cluster recorded.
// - Not thread-safe: reads may refresh the node pointers.

#include "foundation/dyn_array.h"
#include "foundation/gap_array.h"
#include "foundation/matrix.h"
#include "object/object.h"

#include <cstdint>

class FbxNode;
class FbxScene;
class FbxUserNotification;
class FbxReturnStatus;

struct FbxPoseEntry {
    FbxMatrix44 matrix;
    bool local = false;
    FbxNode* node = nullptr; // not owned
};

class FbxPose : public FbxObject {
    FBX_OBJECT_DECLARE(FbxPose, FbxObject)
public:
    static constexpr char kBindPose = 'b';
    static constexpr char kRestPose = 'r';
    // Matrix tolerance of Add and Copy.
    static constexpr double kMatrixTolerance = 1e-6;

    // Texts the bind-pose check leaves in the status.
    static constexpr const char* kInvalidBindPoseText = "Invalid bind pose object";
    static constexpr const char* kMissingParentsText = "Not all the parents are stored in this BindPose";
    static constexpr const char* kMissingLinksText = "Not all the deformers are stored in this BindPose";
    static constexpr const char* kMissingLinkParentsText = "Not all the deformers parents are stored in this BindPose";
    static constexpr const char* kMismatchedMatricesText = "The relative matrices do not match";

    // "Nodes": the entries' nodes as its sources, in entry order.
    FbxPropertyRef nodes;

    ~FbxPose() override;
    FbxObject& Copy(const FbxObject& source) override;
    void Construct(const FbxObject* source) override;
    void ConstructProperties(bool forTemplate) override;
    void Destruct(bool recursive) override;
    const char* GetFbxSubTypeName() const override;

    // --- Kind -----------------------------------------------------------------------------
    void SetIsBindPose(bool bindPose) { kind_ = bindPose ? kBindPose : kRestPose; }
    char GetKind() const { return kind_; }
    bool IsBindPose() const { return kind_ == kBindPose; }
    bool IsRestPose() const { return kind_ == kRestPose; }

    // --- Entries --------------------------------------------------------------------------
    int32_t GetCount() const { return entries_.GetCount(); }
    // Index of the node's entry (existing or new), or -1: null node, a matrix that differs
    // from the one another bind pose or this pose holds for the node (multiPose false), or no
    // memory. An existing entry keeps its matrix and local flag.
    int32_t Add(FbxNode* node, const FbxMatrix44& matrix, bool local = false, bool multiPose = true);
    // Out-of-range indexes do nothing.
    void Remove(int32_t index);
    // Every entry at once, with every connection of "Nodes": what removing the entries one by
    // one from the last leaves, in one pass (a scene empties its poses so before its members go).
    void RemoveAllEntries();
    // Null, identity, false or an empty record for an index out of range.
    FbxNode* GetNode(int32_t index);
    FbxMatrix44 GetMatrix(int32_t index);
    bool IsLocalMatrix(int32_t index);
    FbxPoseEntry* GetEntry(int32_t index);
    FbxObjectName GetNodeName(int32_t index);
    int32_t Find(const FbxNode* node);
    // Flag 1 compares initial names, flag 2 current names; the parts up to the first "::" are
    // ignored.
    static constexpr uint32_t kCompareInitialName = 1;
    static constexpr uint32_t kCompareCurrentName = 2;
    int32_t FindByName(const FbxObjectName& name, uint32_t compareFlags = kCompareCurrentName);

    // --- Queries over scenes --------------------------------------------------------------
    // Append each pose holding the node and the node's index in it (parallel lists); true when
    // anything was appended. The manager forms cover every scene of the manager.
    static bool FindPosesWithNode(const FbxSdkManager* manager, const FbxNode* node, FbxDynArray<FbxPose*>& poses,
                                  FbxDynArray<int32_t>& indexes);
    static bool FindPosesWithNode(const FbxScene* scene, const FbxNode* node, FbxDynArray<FbxPose*>& poses,
                                  FbxDynArray<int32_t>& indexes);
    static bool FindBindPosesWithNode(const FbxSdkManager* manager, const FbxNode* node,
                                      FbxDynArray<FbxPose*>& poses, FbxDynArray<int32_t>& indexes);
    static bool FindBindPosesWithNode(const FbxScene* scene, const FbxNode* node, FbxDynArray<FbxPose*>& poses,
                                      FbxDynArray<int32_t>& indexes);
    static bool FindRestPosesWithNode(const FbxSdkManager* manager, const FbxNode* node,
                                      FbxDynArray<FbxPose*>& poses, FbxDynArray<int32_t>& indexes);
    static bool FindRestPosesWithNode(const FbxScene* scene, const FbxNode* node, FbxDynArray<FbxPose*>& poses,
                                      FbxDynArray<int32_t>& indexes);

    // Takes a node that is going away out of every pose that holds it (its pose connections).
    static void ForgetNode(FbxNode* node);

    // --- Bind-pose check ------------------------------------------------------------------
    // Every matrix comparison uses the tolerance. The status (cleared first) keeps the last
    // problem found. A list left null makes the first problem of its kind end the check.
    static constexpr double kDefaultCheckTolerance = 1e-6;
    bool CheckBindPose(FbxNode* root, double tolerance = kDefaultCheckTolerance, FbxReturnStatus* status = nullptr);
    bool CheckBindPoseLists(FbxNode* root, FbxDynArray<FbxNode*>* missingAncestors,
                            FbxDynArray<FbxNode*>* missingLinks, FbxDynArray<FbxNode*>* missingLinkAncestors,
                            FbxDynArray<FbxNode*>* mismatchedLinks, double tolerance = kDefaultCheckTolerance,
                            FbxReturnStatus* status = nullptr);
    // Findings become details of the notification's bind-pose entries.
    bool CheckBindPoseAndNotify(FbxNode* root, FbxUserNotification* notification,
                                double tolerance = kDefaultCheckTolerance, FbxReturnStatus* status = nullptr);

protected:
    FbxPose(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}

private:
    struct NodeIndex;
    void RefreshNodes();
    void RefreshIfStale()
    {
        if (stale_)
            RefreshNodes();
    }
    void FreeEntries();
    // The index of Find; false (no index) when it cannot be made.
    bool BuildIndex();
    void DropIndex();
    // New entry connected to "Nodes"; its index or -1 (nothing changed).
    int32_t AppendEntry(FbxNode* node, const FbxMatrix44& matrix, bool local);
    bool MatchesOtherBindPoses(const FbxNode* node, const FbxMatrix44& matrix) const;
    static bool CollectPosesWithNode(const FbxScene* scene, const FbxNode* node, int32_t kindFilter,
                                     FbxDynArray<FbxPose*>& poses, FbxDynArray<int32_t>& indexes);
    static bool CollectPosesWithNode(const FbxSdkManager* manager, const FbxNode* node, int32_t kindFilter,
                                     FbxDynArray<FbxPose*>& poses, FbxDynArray<int32_t>& indexes);
    bool ValidateBindPose(FbxNode* root, FbxDynArray<FbxNode*>* missingAncestors, FbxDynArray<FbxNode*>* missingLinks,
                          FbxDynArray<FbxNode*>* missingLinkAncestors, FbxDynArray<FbxNode*>* mismatchedLinks,
                          FbxReturnStatus* status, double tolerance);
    FbxNode* SceneRootFor(FbxNode* root) const;

    char kind_ = kRestPose;
    FbxGapArray<FbxPoseEntry*> entries_;
    NodeIndex* index_ = nullptr; // null until the first look-up, and after a refresh
    bool stale_ = false;
};
