#pragma once
// FbxCameraManipulator: moves a camera with the pointer for an interactive viewer (orbit around
// the interest point, dolly, pan, pan and dolly), with pointer positions in viewport pixels.
// It works on its own copy of the camera's placement (the state) and writes that copy to the
// camera in Update, at once or smoothed over time. The framing operations (whole scene,
// selection, point under the pointer) also change only the state.
//
// The camera is the source of the "Camera" property (set it with SetCamera). A camera whose
// node chain or roll is animated in the current layer is refused: the manipulator would fight
// the animation. With "Restore" on, the camera gets back the placement it had when attached
// once it is detached or the manipulator is destroyed.

#include "foundation/matrix.h"
#include "foundation/time.h"
#include "foundation/vector.h"
#include "object/object.h"

class FbxCamera;
class FbxNode;

// Ray test used by FrameScreenPosition: true with the hit point when the ray from origin along
// direction meets node's geometry (back faces skipped when cull is true).
using FbxRayPicker = bool (*)(FbxNode* node, FbxVec4& hit, const FbxVec4& origin, const FbxVec4& direction,
                              bool cull, const FbxTimeValue& time);

class FbxCameraManipulator : public FbxObject {
    FBX_OBJECT_DECLARE(FbxCameraManipulator, FbxObject)
public:
    enum Action : int32_t { ActionNone = 0, ActionOrbit = 1, ActionDolly = 2, ActionPan = 3, ActionFreePan = 4 };

    void Construct(const FbxObject* source) override;
    void ConstructProperties(bool forTemplate) override;
    void Destruct(bool recursive) override;
    bool ConnectNotify(const FbxConnectEvent& event) override;
    bool PropertyNotify(int32_t kind, const FbxPropertyRef& property) override;

    // Makes camera (null: none) the manipulated camera. False when refused (see above).
    [[nodiscard]] bool SetCamera(FbxCamera* camera);

    // --- Actions ------------------------------------------------------------------------------
    void BeginManipulation(int32_t action, float x, float y);
    void NotifyManipulation(float x, float y, float z = 0.0f);
    void EndManipulation() { action_ = ActionNone; }
    // One step of an action from (0, 0) to (x, y, z).
    void DoAction(int32_t action, float x, float y, float z = 0.0f);
    int32_t GetCurrentAction() const { return action_; }
    // The state taken afresh from the camera; no action running.
    void Reset();

    // --- Update and framing -------------------------------------------------------------------
    // Carries the state over to the camera; with "Smooth" on, the part of the way that elapsed
    // (seconds) × "SmoothSpeed" gives, all of it from 1 on.
    void Update(const FbxTimeValue& elapsed);
    [[nodiscard]] bool FrameAll(const FbxTimeValue& time) { return Frame(false, time); }
    [[nodiscard]] bool FrameSelected(const FbxTimeValue& time) { return Frame(true, time); }
    // Moves the state so the shown (selected) nodes' box fills the view; false when no box.
    [[nodiscard]] bool Frame(bool selectedOnly, const FbxTimeValue& time);
    // The camera position along start - centre (for a non-perspective camera: along its
    // attach-time view) at which the box fits the view; also sets the orthographic zoom.
    FbxVec4 ComputeFramingPosition(const FbxVec4& minimum, const FbxVec4& maximum, const FbxVec4& centre,
                                   const FbxVec4& start, const FbxAffineMatrix44& orientation,
                                   const FbxTimeValue& time);
    // The nearest point that picker (the node's own IntersectRay when null) finds under the
    // pointer among the scene's shown nodes becomes the state's interest; the camera moves with
    // it. Nothing without a hit.
    void FrameScreenPosition(float x, float y, bool cull, const FbxTimeValue& time, FbxRayPicker picker = nullptr);
    // Frame looking from position to target with up near upHint; the distance of the two
    // (0 and outputs untouched without a camera).
    double ComputeFrame(FbxVec4& direction, FbxVec4& up, FbxVec4& side, const FbxVec4& position,
                        const FbxVec4& target, const FbxVec4& upHint) const;
    double ComputeFrameMatrix(FbxAffineMatrix44& frame, const FbxVec4& position, const FbxVec4& target,
                              const FbxVec4& upHint) const;
    // Turns the camera towards its interest point.
    void AlignCamera();
    // True when node or an ancestor has translation, rotation or scaling animated in the
    // current layer.
    static bool IsNodeChainAnimated(const FbxNode* node);

    // --- Camera placement ----------------------------------------------------------------------
    FbxCamera* GetCamera() const;
    FbxNode* GetCameraNode() const;
    FbxNode* GetTargetNode() const;
    FbxNode* GetUpTargetNode() const;
    FbxVec4 GetCameraPosition() const;
    void SetCameraPosition(const FbxVec4& position);
    FbxVec4 GetCameraRotation() const;
    void SetCameraRotation(const FbxVec4& rotation);
    FbxVec4 GetTargetPosition() const;
    void SetTargetPosition(const FbxVec4& position);
    FbxVec4 GetUpTargetPosition() const;
    void SetUpTargetPosition(const FbxVec4& position);
    FbxAffineMatrix44 GetCameraOrientation() const;
    void SetCameraOrientation(const FbxAffineMatrix44& orientation);

    // --- State (read only) --------------------------------------------------------------------
    const FbxVec4& StatePosition() const { return position_; }
    const FbxVec4& StateInterest() const { return interest_; }
    const FbxVec4& StateUpTarget() const { return upTarget_; }
    const FbxAffineMatrix44& StateOrientation() const { return orientation_; }
    double StateZoom() const { return zoom_; }

    // --- The properties, in creation order ----------------------------------------------------
    FbxPropertyRef camera;
    FbxPropertyRef viewportWidth;
    FbxPropertyRef viewportHeight;
    FbxPropertyRef smooth;
    FbxPropertyRef smoothSpeed;
    FbxPropertyRef invertX;
    FbxPropertyRef invertY;
    FbxPropertyRef restore;

protected:
    FbxCameraManipulator(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}

private:
    bool IsOrthogonal() const;
    bool IsPerspective() const;
    // The perspective move towards the interest point, stopped one unit before it.
    FbxVec4 ForwardStep(const FbxVec4& step) const;
    void RestorePlacement();
    void SavePlacement();

    int32_t action_ = ActionNone;
    float beginX_ = 0.0f, beginY_ = 0.0f, beginZ_ = 0.0f;
    float lastX_ = 0.0f, lastY_ = 0.0f, lastZ_ = 0.0f;
    FbxVec4 beginPosition_;
    FbxVec4 sideAxis_;
    FbxVec4 upAxis_;
    FbxVec4 viewAxis_;
    bool upsideDown_ = false;
    double zoom_ = 0.0;
    FbxVec4 position_;
    FbxVec4 interest_;
    FbxVec4 upTarget_;
    FbxAffineMatrix44 orientation_;
    FbxVec4 savedPosition_;
    FbxVec4 savedRotation_;
    FbxVec4 savedInterest_;
};
