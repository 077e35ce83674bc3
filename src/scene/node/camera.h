#pragma once
// FbxCamera: the node attribute that makes a node a camera (attribute type 7). Everything it
// knows lives in 105 properties (placement, picture and film formats, lens, clipping planes,
// display, back and front plates, projection, depth of field, antialiasing); besides them it
// keeps four media and file names and the last up direction it evaluated.
//
// The format, aspect, aperture and clip-plane setters keep related properties in step; the plain
// accessors are typed reads and compare-and-skip writes of one property. Enumerated accessors
// never answer or store a value outside their texts: such a value counts as the default.

#include "foundation/text.h"
#include "foundation/vector.h"
#include "scene/node/node_attribute.h"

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
