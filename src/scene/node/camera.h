#pragma once
// FbxCamera: the node attribute that makes a node a camera (attribute type 7). Everything it
// knows lives in 105 properties (placement, picture and film formats, lens, clipping planes,
// display, back and front plates, projection, depth of field, antialiasing); besides them it
// keeps four media and file names and the last up direction it evaluated.
//
// The format, aspect, aperture and clip-plane setters keep related properties in step; the plain
// accessors are typed reads and compare-and-skip writes of one property. Enumerated accessors
// never answer or store a value outside their texts: such a value counts as the default.

#include "foundation/matrix.h"
#include "foundation/text.h"
#include "foundation/time.h"
#include "foundation/vector.h"
#include "scene/node/node_attribute.h"
#include "scene/shading/names_as_read.h"

class FbxAnimCurveNode;
class FbxTexture;

class FbxCamera : public FbxNodeAttribute {
    FBX_OBJECT_DECLARE(FbxCamera, FbxNodeAttribute)
public:
    // "AspectRatioMode" values.
    enum AspectRatioMode : int32_t { WindowSize, FixedRatio, FixedResolution, FixedWidth, FixedHeight };
    // "ApertureMode" values.
    enum ApertureMode : int32_t { HorizontalAndVertical, Horizontal, Vertical, ApertureFocalLength };
    // "CameraProjectionType" values.
    enum ProjectionType : int32_t { Perspective, Orthogonal };

    FbxObject& Copy(const FbxObject& source) override;
    FbxTextList* GetTypeFlags() const override;
    int32_t GetAttributeType() const override { return FbxAttributeCamera; }
    void ConstructProperties(bool forTemplate) override;

    // Every property back to the class defaults; the last up direction becomes (0, 1, 0, 1).
    void Reset();

    // Media and file names: null sets the empty name; an empty name reads back as null.
    void SetBackgroundMediaName(const char* name) { backgroundMediaName_ = name ? name : ""; }
    const char* GetBackgroundMediaName() const { return NameOrNull(backgroundMediaName_); }
    void SetBackgroundFileName(const char* name) { backgroundFileName_ = name ? name : ""; }
    const char* GetBackgroundFileName() const { return NameOrNull(backgroundFileName_); }
    void SetForegroundMediaName(const char* name) { foregroundMediaName_ = name ? name : ""; }
    const char* GetForegroundMediaName() const { return NameOrNull(foregroundMediaName_); }
    void SetForegroundFileName(const char* name) { foregroundFileName_ = name ? name : ""; }
    const char* GetForegroundFileName() const { return NameOrNull(foregroundFileName_); }
    // What a read found for the background file name (the FBX 5 writer embeds that file).
    FbxNamesAsRead backgroundNamesAsRead;

    // "Foreground Texture": its texture source (null when none).
    bool SetForegroundTexture(FbxTexture* texture);
    FbxTexture* GetForegroundTexture() const;

    // The last up direction written by the evaluation.
    const FbxVec4& LastUpDirection() const { return lastUpDirection_; }
    void SetLastUpDirection(const FbxVec4& up) { lastUpDirection_ = up; }

    // --- Picture format, aspect and pixel ratio ------------------------------------------------
    // A predefined format writes its aspect and pixel ratio and re-expresses them in the
    // current aspect-ratio mode; any other value only sets "CameraFormat" to 0.
    void SetFormat(int32_t format);
    int32_t GetFormat() const;
    // An unknown mode counts as "Window Size".
    void SetAspect(int32_t mode, double width, double height);
    int32_t GetAspectRatioMode() const;
    // Clamped into the property's limits; a change makes the format custom.
    void SetPixelRatio(double ratio);
    double GetPixelRatio() const;
    // screenRatio / (width / height), where 0 and 1 both count as 1.
    static double ComputePixelRatio(uint32_t width, uint32_t height, double screenRatio);

    // --- Film back ----------------------------------------------------------------------------
    // A predefined aperture writes the film size and squeeze; any other value makes it custom.
    // "FilmAspectRatio" follows the film size in both cases.
    void SetApertureFormat(int32_t format);
    int32_t GetApertureFormat() const;
    // An unknown mode counts as "Vertical".
    void SetApertureMode(int32_t mode);
    int32_t GetApertureMode() const;
    // Inches, at least 0.0001; a change makes the aperture custom.
    void SetApertureWidth(double width);
    double GetApertureWidth() const;
    void SetApertureHeight(double height);
    double GetApertureHeight() const;
    void SetSqueezeRatio(double ratio);
    double GetSqueezeRatio() const;

    // --- Lens ---------------------------------------------------------------------------------
    // Degrees from millimetres and back, through the film size the aperture mode picks. Zero in,
    // zero out; a film measure that is not positive gives 0. Neither writes a property.
    double ComputeFieldOfView(double focalLength) const;
    double ComputeFocalLength(double angle) const;

    // --- Clipping planes: clamped into their limits, the other plane follows -----------------
    void SetNearPlane(double distance);
    double GetNearPlane() const;
    void SetFarPlane(double distance);
    double GetFarPlane() const;

    // --- View and projection (camera_view.cpp) ---------------------------------------------
    // Placement at a time: from the camera's node when it has one, else from its properties.
    // Cameras look along their local X axis.
    FbxVec4 EvaluatePosition(const FbxTimeValue& time) const;
    FbxVec4 EvaluateLookAtPosition(const FbxTimeValue& time) const;
    // The up direction for a camera at eye looking at interest; remembered as the last up
    // direction, so an up that would turn against the previous one is flipped half a turn.
    FbxVec4 EvaluateUpDirection(const FbxVec4& eye, const FbxVec4& interest, const FbxTimeValue& time);
    // Projection for points as row vectors (p' = p·P), OpenGL clip conventions for perspective.
    // Identity when the viewport, film, planes or (perspective) focal length are unusable.
    FbxMatrix44 ComputeProjectionMatrix(int32_t width, int32_t height, bool widthFit = true) const;
    // global × R(0, 90, 0) × projection, or the identity when there is no usable projection.
    FbxMatrix44 ComputePerspective(int32_t width, int32_t height, const FbxMatrix44& global) const;
    // Unit world direction through the viewport pixel (x, y), pointing away from the eye; the
    // zero vector for an empty viewport.
    FbxVec4 ComputeScreenToWorld(float x, float y, float width, float height, const FbxTimeValue& time);
    // screen maps world points to normalised screen coordinates, view to camera space (X is
    // depth); both with the homogeneous divide.
    bool IsPointInView(const FbxMatrix44& screen, const FbxMatrix44& view, const FbxVec4& point) const;
    // Conservative: false only when all eight points lie beyond one and the same limit.
    bool IsBoundingBoxInView(const FbxMatrix44& screen, const FbxMatrix44& view, const FbxVec4 points[8]) const;

    // --- Plain accessors ----------------------------------------------------------------------
    void SetBackgroundAlphaTreshold(double value) { backgroundAlphaTreshold.SetDouble(value); }
    double GetBackgroundAlphaTreshold() const { return backgroundAlphaTreshold.GetDouble(); }
    void SetBackPlateFitImage(bool value) { backPlateFitImage.SetBool(value); }
    bool GetBackPlateFitImage() const { return backPlateFitImage.GetBool(); }
    void SetBackPlateCrop(bool value) { backPlateCrop.SetBool(value); }
    bool GetBackPlateCrop() const { return backPlateCrop.GetBool(); }
    void SetBackPlateCenter(bool value) { backPlateCenter.SetBool(value); }
    bool GetBackPlateCenter() const { return backPlateCenter.GetBool(); }
    void SetBackPlateKeepRatio(bool value) { backPlateKeepRatio.SetBool(value); }
    bool GetBackPlateKeepRatio() const { return backPlateKeepRatio.GetBool(); }
    void SetShowFrontPlate(bool value) { showFrontplate.SetBool(value); }
    bool GetShowFrontPlate() const { return showFrontplate.GetBool(); }
    void SetFrontPlateFitImage(bool value) { frontPlateFitImage.SetBool(value); }
    bool GetFrontPlateFitImage() const { return frontPlateFitImage.GetBool(); }
    void SetFrontPlateCrop(bool value) { frontPlateCrop.SetBool(value); }
    bool GetFrontPlateCrop() const { return frontPlateCrop.GetBool(); }
    void SetFrontPlateCenter(bool value) { frontPlateCenter.SetBool(value); }
    bool GetFrontPlateCenter() const { return frontPlateCenter.GetBool(); }
    void SetFrontPlateKeepRatio(bool value) { frontPlateKeepRatio.SetBool(value); }
    bool GetFrontPlateKeepRatio() const { return frontPlateKeepRatio.GetBool(); }
    void SetForegroundOpacity(double value) { foregroundOpacity.SetDouble(value); }
    double GetForegroundOpacity() const { return foregroundOpacity.GetDouble(); }
    void SetFrontPlaneDistance(double value) { frontPlaneDistance.SetDouble(value); }
    double GetFrontPlaneDistance() const { return frontPlaneDistance.GetDouble(); }
    void SetViewCameraToLookAt(bool value) { viewCameraToLookAt.SetBool(value); }
    bool GetViewCameraToLookAt() const { return viewCameraToLookAt.GetBool(); }
    void SetViewNearFarPlanes(bool value) { viewFrustumNearFarPlane.SetBool(value); }
    bool GetViewNearFarPlanes() const { return viewFrustumNearFarPlane.GetBool(); }
    // Enumerated: a value outside the texts is stored and answered as the default.
    void SetBackPlaneDistanceMode(int32_t mode);
    int32_t GetBackPlaneDistanceMode() const;
    void SetFrontPlaneDistanceMode(int32_t mode);
    int32_t GetFrontPlaneDistanceMode() const;
    void SetViewFrustumFrontPlaneMode(int32_t mode);
    int32_t GetViewFrustumFrontPlaneMode() const;
    void SetViewFrustumBackPlaneMode(int32_t mode);
    int32_t GetViewFrustumBackPlaneMode() const;

    // --- The properties, in creation order ----------------------------------------------------
    FbxPropertyRef position;
    FbxPropertyRef upVector;
    FbxPropertyRef interestPosition;
    FbxPropertyRef roll;
    FbxPropertyRef opticalCenterX;
    FbxPropertyRef opticalCenterY;
    FbxPropertyRef backgroundColor;
    FbxPropertyRef turnTable;
    FbxPropertyRef displayTurnTableIcon;
    FbxPropertyRef useMotionBlur;
    FbxPropertyRef useRealTimeMotionBlur;
    FbxPropertyRef motionBlurIntensity;
    FbxPropertyRef aspectRatioMode;
    FbxPropertyRef aspectWidth;
    FbxPropertyRef aspectHeight;
    FbxPropertyRef pixelAspectRatio;
    FbxPropertyRef filmOffsetX;
    FbxPropertyRef filmOffsetY;
    FbxPropertyRef filmWidth;
    FbxPropertyRef filmHeight;
    FbxPropertyRef filmAspectRatio;
    FbxPropertyRef filmSqueezeRatio;
    FbxPropertyRef filmFormat;
    FbxPropertyRef preScale;
    FbxPropertyRef filmTranslateX;
    FbxPropertyRef filmTranslateY;
    FbxPropertyRef filmRollPivotX;
    FbxPropertyRef filmRollPivotY;
    FbxPropertyRef filmRollValue;
    FbxPropertyRef filmRollOrder;
    FbxPropertyRef apertureMode;
    FbxPropertyRef gateFit;
    FbxPropertyRef fieldOfView;
    FbxPropertyRef fieldOfViewX;
    FbxPropertyRef fieldOfViewY;
    FbxPropertyRef focalLength;
    FbxPropertyRef cameraFormat;
    FbxPropertyRef useFrameColor;
    FbxPropertyRef frameColor;
    FbxPropertyRef showName;
    FbxPropertyRef showInfoOnMoving;
    FbxPropertyRef showGrid;
    FbxPropertyRef showOpticalCenter;
    FbxPropertyRef showAzimut;
    FbxPropertyRef showTimeCode;
    FbxPropertyRef showAudio;
    FbxPropertyRef audioColor;
    FbxPropertyRef nearPlane;
    FbxPropertyRef farPlane;
    FbxPropertyRef autoComputeClipPlanes;
    FbxPropertyRef viewCameraToLookAt;
    FbxPropertyRef viewFrustumNearFarPlane;
    FbxPropertyRef viewFrustumBackPlaneMode;
    FbxPropertyRef backPlaneDistance;
    FbxPropertyRef backPlaneDistanceMode;
    FbxPropertyRef viewFrustumFrontPlaneMode;
    FbxPropertyRef frontPlaneDistance;
    FbxPropertyRef frontPlaneDistanceMode;
    FbxPropertyRef lockMode;
    FbxPropertyRef lockInterestNavigation;
    FbxPropertyRef backPlateFitImage;
    FbxPropertyRef backPlateCrop;
    FbxPropertyRef backPlateCenter;
    FbxPropertyRef backPlateKeepRatio;
    FbxPropertyRef backgroundAlphaTreshold;
    FbxPropertyRef showBackplate;
    FbxPropertyRef backPlaneOffsetX;
    FbxPropertyRef backPlaneOffsetY;
    FbxPropertyRef backPlaneRotation;
    FbxPropertyRef backPlaneScaleX;
    FbxPropertyRef backPlaneScaleY;
    FbxPropertyRef backgroundTexture;
    FbxPropertyRef frontPlateFitImage;
    FbxPropertyRef frontPlateCrop;
    FbxPropertyRef frontPlateCenter;
    FbxPropertyRef frontPlateKeepRatio;
    FbxPropertyRef foregroundOpacity;
    FbxPropertyRef showFrontplate;
    FbxPropertyRef frontPlaneOffsetX;
    FbxPropertyRef frontPlaneOffsetY;
    FbxPropertyRef frontPlaneRotation;
    FbxPropertyRef frontPlaneScaleX;
    FbxPropertyRef frontPlaneScaleY;
    FbxPropertyRef foregroundTexture;
    FbxPropertyRef displaySafeArea;
    FbxPropertyRef displaySafeAreaOnRender;
    FbxPropertyRef safeAreaDisplayStyle;
    FbxPropertyRef safeAreaAspectRatio;
    FbxPropertyRef use2DMagnifierZoom;
    FbxPropertyRef magnifier2DZoom;
    FbxPropertyRef magnifier2DX;
    FbxPropertyRef magnifier2DY;
    FbxPropertyRef projectionType;
    FbxPropertyRef orthoZoom;
    FbxPropertyRef useRealTimeDOFAndAA;
    FbxPropertyRef useDepthOfField;
    FbxPropertyRef focusSource;
    FbxPropertyRef focusAngle;
    FbxPropertyRef focusDistance;
    FbxPropertyRef useAntialiasing;
    FbxPropertyRef antialiasingIntensity;
    FbxPropertyRef antialiasingMethod;
    FbxPropertyRef useAccumulationBuffer;
    FbxPropertyRef frameSamplingCount;
    FbxPropertyRef frameSamplingType;

protected:
    FbxCamera(FbxSdkManager* manager, const char* name) : FbxNodeAttribute(manager, name) {}

private:
    static const char* NameOrNull(const FbxText& name) { return name.IsEmpty() ? nullptr : name.CStr(); }
    // The film size the conversions use, in millimetres.
    double FilmMeasure() const;
    void UpdateFilmAspectRatio();

    FbxText backgroundMediaName_;
    FbxText backgroundFileName_;
    FbxText foregroundMediaName_;
    FbxText foregroundFileName_;
    FbxVec4 lastUpDirection_;
};

// v minus its component along n (dot products over X, Y, Z; all four components scaled and
// subtracted). v itself when n has no length.
FbxVec4 OrthogonalComponent(const FbxVec4& v, const FbxVec4& n);

// A number property's value at time: the first curve of channel 0 of that curve node when it
// has one, else the stored value.
double FbxEvaluateNumberAt(const FbxPropertyRef& property, const FbxTimeValue& time);
