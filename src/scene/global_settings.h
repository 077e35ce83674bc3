#pragma once
// FbxGlobalSettings: the scene-wide choices (axis system, unit, ambient colour, default camera,
// time mode, protocol and snapping, default time span, custom frame rate, time markers), all
// held as properties so that readers, writers and the accessors below see the same values.
// Time markers are child properties of "TimeMarker" named "0", "1", ... holding
// "name|ticks|flag".

#include "foundation/text.h"
#include "foundation/time.h"
#include "object/color.h"
#include "object/object.h"
#include "scene/axes.h"
#include "scene/unit.h"

class FbxReturnStatus;

struct FbxTimeMarker {
    FbxText name;
    FbxTimeValue time;
    bool loop = false;

    void Init()
    {
        name = "";
        time = FbxTimeValue();
        loop = false;
    }
};

class FbxGlobalSettings : public FbxObject {
    FBX_OBJECT_DECLARE(FbxGlobalSettings, FbxObject)
public:
    FbxObject& Copy(const FbxObject& source) override;
    void Construct(const FbxObject* source) override;
    void ConstructProperties(bool forTemplate) override;

    void SetAxisSystem(const FbxAxes& axes);
    FbxAxes AxisSystem();
    // The cached axis system as last set or read.
    const FbxAxes& CachedAxisSystem() const { return axes_; }
    void SetOriginalUpAxis(const FbxAxes& axes);
    int OriginalUpAxis() const;

    void SetSystemUnit(const FbxUnit& unit);
    FbxUnit SystemUnit() const;
    void SetOriginalSystemUnit(const FbxUnit& unit);
    FbxUnit OriginalSystemUnit() const;

    void SetAmbientColor(const FbxColor& color);
    FbxColor AmbientColor() const;
    // False for null; the name is not checked against the scene's cameras.
    bool SetDefaultCamera(const char* name);
    FbxText DefaultCamera() const;

    void SetTimeMode(int mode);
    // The stored mode; "Default" (0) resolves to the process-wide mode, and to 6 when that is 0.
    int TimeMode() const;
    void SetTimeProtocol(int protocol);
    // The stored protocol; "DefaultProtocol" (2) resolves to the process-wide display format,
    // and to 1 when that is 2 as well.
    int TimeProtocol() const;
    void SetSnapOnFrameMode(int mode);
    int SnapOnFrameMode() const;
    void SetTimelineDefaultTimeSpan(const FbxTimeValue& start, const FbxTimeValue& stop);
    void TimelineDefaultTimeSpan(FbxTimeValue& start, FbxTimeValue& stop) const;
    void SetCustomFrameRate(double rate);
    // The stored rate when the resolved mode is "Custom" (14), else -1.
    double CustomFrameRate() const;

    int TimeMarkerCount() const;
    FbxTimeMarker GetTimeMarker(int index, FbxReturnStatus* status = nullptr) const;
    void AddTimeMarker(const FbxTimeMarker& marker, FbxReturnStatus* status = nullptr);
    void SetTimeMarker(int index, const FbxTimeMarker& marker, FbxReturnStatus* status = nullptr);
    void RemoveAllTimeMarkers();
    // -1 (none) up to the marker count - 1; else code 4 and false.
    bool SetCurrentTimeMarker(int index, FbxReturnStatus* status = nullptr);
    int CurrentTimeMarker() const;

    // Every property back to the class defaults, no markers, no current marker.
    void RestoreDefaults();

    FbxPropertyRef upAxis;
    FbxPropertyRef upAxisSign;
    FbxPropertyRef frontAxis;
    FbxPropertyRef frontAxisSign;
    FbxPropertyRef coordAxis;
    FbxPropertyRef coordAxisSign;
    FbxPropertyRef originalUpAxis;
    FbxPropertyRef originalUpAxisSign;
    FbxPropertyRef unitScaleFactor;
    FbxPropertyRef originalUnitScaleFactor;
    FbxPropertyRef ambientColor;
    FbxPropertyRef defaultCamera;
    FbxPropertyRef timeMode;
    FbxPropertyRef timeProtocol;
    FbxPropertyRef snapOnFrameMode;
    FbxPropertyRef timeSpanStart;
    FbxPropertyRef timeSpanStop;
    FbxPropertyRef customFrameRate;
    FbxPropertyRef timeMarker;
    FbxPropertyRef currentTimeMarker;

protected:
    FbxGlobalSettings(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}

private:
    // RestoreDefaults after the reset to the class template.
    void ApplyDefaultState();
    void WriteAxisProperties();
    void ReadAxisProperties();
    void StoreTimeMarker(int index, const FbxTimeMarker& marker, FbxReturnStatus* status, bool append);
    // Appends the source's markers, then takes its current marker when it is in range here.
    void TakeMarkersFrom(const FbxGlobalSettings& source);

    FbxAxes axes_;
    mutable int32_t markerCount_ = 0; // 0: count the children again
};
