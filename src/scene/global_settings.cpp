/*
 * Builds the scene settings as properties from one table and gives typed access to them, resolving
 * placeholder values such as the default time mode when they are read. The axis system and the
 * marker count are also cached in members, so code that changes the properties has to keep these
 * in step. Time markers are written as text by StoreTimeMarker and taken apart again by
 * GetTimeMarker. Construct and Copy both bring markers over through TakeMarkersFrom, which
 * appends, so the target's own markers must be gone first.
 */
#include "scene/global_settings.h"

#include "manager/status.h"
#include "scene/property_table_builder.h"

#include <charconv>
#include <cmath>

FBX_OBJECT_IMPLEMENT(FbxGlobalSettings);

namespace {

using Kind = FbxPropertyDefaultKind;
using Type = FbxDataTypeIndex;
constexpr uint32_t kMember = FbxPropertyFlags::FlagClassDefined;

// The order is shared by kRows and by the field list in ConstructProperties, which are matched by
// position. A new setting needs its entry at the same place in all three, before RowCount, which
// sizes the arrays.
enum Row : int32_t {
    UpAxis,
    UpAxisSign,
    FrontAxis,
    FrontAxisSign,
    CoordAxis,
    CoordAxisSign,
    OriginalUpAxis,
    OriginalUpAxisSign,
    UnitScaleFactor,
    OriginalUnitScaleFactor,
    AmbientColor,
    DefaultCamera,
    TimeMode,
    TimeProtocol,
    SnapOnFrameMode,
    TimeSpanStart,
    TimeSpanStop,
    CustomFrameRate,
    TimeMarker,
    CurrentTimeMarker,
    RowCount,
};

// A text's position is its stored integer: Frames30 is 6, the fallback of TimeMode, and Custom is
// 14, the value of kCustomTimeMode. Inserting a text in the middle would change the meaning of
// stored values.
constexpr const char* kTimeModeTexts =
    "Default|Frames120|Frames100|Frames60|Frames50|Frames48|Frames30|Frames30_DROP|NTSC_DropFrame|"
    "NTSC_FullFrame|PAL|Frames24|Frames1000|Film_FullFrame|Custom|Frames96|Frames72|Frames5994|TimeModeCount";

// TimeMarker is the one row without a value kind or the kMember flag, because it serves as the
// parent of the marker children and holds no value itself.
const FbxPropertyRow kRows[RowCount] = {
    {"UpAxis", -1, Type::Integer, Kind::Integer, {1}, nullptr, kMember, nullptr},
    {"UpAxisSign", -1, Type::Integer, Kind::Integer, {1}, nullptr, kMember, nullptr},
    {"FrontAxis", -1, Type::Integer, Kind::Integer, {2}, nullptr, kMember, nullptr},
    {"FrontAxisSign", -1, Type::Integer, Kind::Integer, {1}, nullptr, kMember, nullptr},
    {"CoordAxis", -1, Type::Integer, Kind::Integer, {0}, nullptr, kMember, nullptr},
    {"CoordAxisSign", -1, Type::Integer, Kind::Integer, {1}, nullptr, kMember, nullptr},
    {"OriginalUpAxis", -1, Type::Integer, Kind::Integer, {-1}, nullptr, kMember, nullptr},
    {"OriginalUpAxisSign", -1, Type::Integer, Kind::Integer, {1}, nullptr, kMember, nullptr},
    {"UnitScaleFactor", -1, Type::Number, Kind::Number, {1.0}, nullptr, kMember, nullptr},
    {"OriginalUnitScaleFactor", -1, Type::Number, Kind::Number, {1.0}, nullptr, kMember, nullptr},
    {"AmbientColor", -1, Type::Color, Kind::Vector, {0, 0, 0}, nullptr, kMember, nullptr},
    {"DefaultCamera", -1, Type::KString, Kind::Text, {}, "Producer Perspective", kMember, nullptr},
    {"TimeMode", -1, Type::Enum, Kind::Enum, {0}, nullptr, kMember, kTimeModeTexts},
    {"TimeProtocol", -1, Type::Enum, Kind::Enum, {2}, nullptr, kMember, "SMPTE|FrameCount|DefaultProtocol"},
    {"SnapOnFrameMode", -1, Type::Enum, Kind::Enum, {0}, nullptr, kMember,
     "NoSnap|SnapOnFrame|PlayOnFrame|SnapAndPlayOnFrame"},
    {"TimeSpanStart", -1, Type::Time, Kind::Time, {0}, nullptr, kMember, nullptr},
    {"TimeSpanStop", -1, Type::Time, Kind::Time, {46186158000.0}, nullptr, kMember, nullptr},
    {"CustomFrameRate", -1, Type::Number, Kind::Number, {-1.0}, nullptr, kMember, nullptr},
    {"TimeMarker", -1, Type::Compound, Kind::None, {}, nullptr, 0, nullptr},
    {"CurrentTimeMarker", -1, Type::Integer, Kind::Integer, {-1}, nullptr, kMember, nullptr},
};

// These three repeat positions in the enum texts of the TimeMode and TimeProtocol rows and must
// change together with them.
constexpr int kDefaultTimeMode = 0;
constexpr int kCustomTimeMode = 14;
constexpr int kDefaultProtocol = 2;

// Callers may pass a null status when they do not want the code.
void SetStatus(FbxReturnStatus* status, int32_t code)
{
    if (status)
        status->SetCode(code);
}

// Leading decimal integer of the text; 0 when there is none.
int64_t LeadingInteger(const char* begin, const char* end)
{
    // std::from_chars accepts neither leading blanks nor a plus sign, so both are stepped over by
    // hand.
    while (begin < end && (*begin == ' ' || *begin == '\t'))
        ++begin;
    if (begin < end && *begin == '+')
        ++begin;
    int64_t value = 0;
    // On failure from_chars leaves the value untouched, so a text without digits gives the initial
    // 0. Characters after the number are ignored: "1x" gives 1.
    std::from_chars(begin, end, value);
    return value;
}

// Marker ticks: read as a whole 64-bit integer so that no tick is lost above 2^53; a text in
// another number form (a fraction, an exponent) is read as a double and truncated toward zero,
// clamped to the 64-bit range. A text that is no number gives 0.
int64_t ParseTicks(const char* begin, const char* end)
{
    while (begin < end && (*begin == ' ' || *begin == '\t'))
        ++begin;
    if (begin < end && *begin == '+')
        ++begin;
    int64_t ticks = 0;
    auto integer = std::from_chars(begin, end, ticks);
    // The integer counts only when it uses up the whole text. "12.5" stops at the point and goes
    // on to the double, which truncates to 12.
    if (integer.ec == std::errc() && integer.ptr == end)
        return ticks;
    double value = 0.0;
    auto real = std::from_chars(begin, end, value);
    if (real.ec != std::errc() || std::isnan(value))
        return integer.ec == std::errc() ? ticks : 0;
    // The constant rounds to 2^63 as a double, the first value that no longer fits, so the
    // comparison must include equality; casting such a value would be undefined.
    // "9223372036854775808" overflows the integer parse, arrives here and gives INT64_MAX.
    if (value >= 9223372036854775807.0)
        return INT64_MAX;
    if (value <= -9223372036854775808.0)
        return INT64_MIN;
    return static_cast<int64_t>(value);
}

FbxText MarkerChildName(int index) { return FbxText::FromInt(index); }

// Searches backwards through the range, with the end excluded. Passing a found bar as the next end
// therefore finds the bar before it, which is how GetTimeMarker separates the last two fields.
const char* LastBar(const char* begin, const char* end)
{
    while (end > begin) {
        --end;
        if (*end == '|')
            return end;
    }
    return nullptr;
}

} // namespace

void FbxGlobalSettings::ConstructProperties(bool forTemplate)
{
    FbxObject::ConstructProperties(forTemplate);
    FbxPropertyRef refs[RowCount];
    FbxBuildProperties(this, kRows, RowCount, forTemplate, refs);
    // Listed in Row order, so that each member is bound to the property built from the row of the
    // same index.
    FbxPropertyRef* fields[RowCount] = {
        &upAxis,          &upAxisSign,     &frontAxis,       &frontAxisSign,
        &coordAxis,       &coordAxisSign,  &originalUpAxis,  &originalUpAxisSign,
        &unitScaleFactor, &originalUnitScaleFactor, &ambientColor, &defaultCamera,
        &timeMode,        &timeProtocol,   &snapOnFrameMode, &timeSpanStart,
        &timeSpanStop,    &customFrameRate, &timeMarker,     &currentTimeMarker,
    };
    for (int32_t i = 0; i < RowCount; ++i)
        *fields[i] = refs[i];
}

void FbxGlobalSettings::Construct(const FbxObject* source)
{
    FbxObject::Construct(source);
    axes_.InitDefault();
    // Zero makes TimeMarkerCount walk the children again instead of trusting an older count.
    markerCount_ = 0;
    if (!source) {
        // A new object already holds the class defaults: no reset to the template.
        ApplyDefaultState();
        return;
    }
    // A source of another class has no axes or markers to take, so the axes stay at the defaults
    // set above.
    if (!source->Is<FbxGlobalSettings>())
        return;
    const auto& other = static_cast<const FbxGlobalSettings&>(*source);
    axes_ = other.axes_;
    TakeMarkersFrom(other);
}

void FbxGlobalSettings::TakeMarkersFrom(const FbxGlobalSettings& source)
{
    const int count = source.TimeMarkerCount();
    // When appending, StoreTimeMarker uses its own count as the position and not the index given
    // here. A source marker that cannot be parsed arrives as a default marker, so the ones after
    // it keep their places.
    for (int i = 0; i < count; ++i)
        StoreTimeMarker(i, source.GetTimeMarker(i), nullptr, true);
    // Taken after the markers exist, so that the current marker survives the copy.
    const int current = source.CurrentTimeMarker();
    // The range is tested against the markers stored here, as some may have failed to be created.
    if (current >= -1 && current < TimeMarkerCount())
        currentTimeMarker.SetInteger(current);
}

void FbxGlobalSettings::RestoreDefaults()
{
    ResetPropertiesToTemplate();
    ApplyDefaultState();
}

void FbxGlobalSettings::ApplyDefaultState()
{
    WriteAxisProperties();
    timeMarker.DestroyChildren();
    // The count has to go with the children; a stale one would let GetTimeMarker accept indices
    // that have no child.
    markerCount_ = 0;
    currentTimeMarker.SetInteger(-1);
}

FbxObject& FbxGlobalSettings::Copy(const FbxObject& source)
{
    // Copying onto itself must stop here, because the markers are removed below before the
    // source's are read.
    if (&source == this || !IsSameClassAs(&source))
        return *this;
    FbxObject::Copy(source);
    const auto& other = static_cast<const FbxGlobalSettings&>(source);
    axes_ = other.axes_;
    SetAmbientColor(other.AmbientColor());
    defaultCamera.SetString(other.DefaultCamera());
    // The getter returns the resolved mode, so a source holding 0 leaves a concrete mode here, for
    // example 6 when the process-wide mode is 0 too.
    timeMode.SetInteger(other.TimeMode());
    FbxTimeValue start;
    FbxTimeValue stop;
    other.TimelineDefaultTimeSpan(start, stop);
    SetTimelineDefaultTimeSpan(start, stop);
    customFrameRate.SetDouble(other.CustomFrameRate());
    // TakeMarkersFrom appends, so markers left in place would stay in front of the copied ones.
    RemoveAllTimeMarkers();
    TakeMarkersFrom(other);
    return *this;
}

void FbxGlobalSettings::WriteAxisProperties()
{
    upAxis.SetInteger(axes_.UpAxis());
    upAxisSign.SetInteger(axes_.UpSign());
    frontAxis.SetInteger(axes_.FrontAxis());
    frontAxisSign.SetInteger(axes_.FrontSign());
    coordAxis.SetInteger(axes_.CoordAxis());
    coordAxisSign.SetInteger(axes_.CoordSign());
}

// Refreshes the cache from the properties and brings stray values into range: an axis of 3 becomes
// 0, a sign of -5 becomes -1, and a sign of 0 becomes 1.
void FbxGlobalSettings::ReadAxisProperties()
{
    auto axis = [](const FbxPropertyRef& property) {
        int32_t value = property.GetInteger();
        return value >= 0 && value <= 2 ? value : 0;
    };
    auto sign = [](const FbxPropertyRef& property) { return property.GetInteger() < 0 ? -1 : 1; };
    axes_.SetFields(axis(upAxis), sign(upAxisSign), axis(frontAxis), sign(frontAxisSign), axis(coordAxis),
                    sign(coordAxisSign));
}

void FbxGlobalSettings::SetAxisSystem(const FbxAxes& axes)
{
    axes_ = axes;
    WriteAxisProperties();
}

FbxAxes FbxGlobalSettings::AxisSystem()
{
    // The properties are public and can be written without SetAxisSystem, so the cache is
    // refreshed before it is returned. That is why this getter is not const.
    ReadAxisProperties();
    return axes_;
}

void FbxGlobalSettings::SetOriginalUpAxis(const FbxAxes& axes)
{
    originalUpAxis.SetInteger(axes.UpAxis());
    originalUpAxisSign.SetInteger(axes.UpSign());
}

int FbxGlobalSettings::OriginalUpAxis() const
{
    int32_t value = originalUpAxis.GetInteger();
    // A stored value outside 0 to 2 reads as -1, which is also the property's default.
    return value >= 0 && value <= 2 ? value : -1;
}

void FbxGlobalSettings::SetSystemUnit(const FbxUnit& unit) { unitScaleFactor.SetDouble(unit.ScaleFactor()); }

FbxUnit FbxGlobalSettings::SystemUnit() const
{
    FbxUnit unit;
    // The property holds just the scale factor, so the second argument is a fixed 1.0.
    unit.Init(unitScaleFactor.GetDouble(), 1.0);
    return unit;
}

void FbxGlobalSettings::SetOriginalSystemUnit(const FbxUnit& unit)
{
    originalUnitScaleFactor.SetDouble(unit.ScaleFactor());
}

FbxUnit FbxGlobalSettings::OriginalSystemUnit() const
{
    FbxUnit unit;
    unit.Init(originalUnitScaleFactor.GetDouble(), 1.0);
    return unit;
}

void FbxGlobalSettings::SetAmbientColor(const FbxColor& color)
{
    ambientColor.SetVector3(FbxDouble3{{color.Red(), color.Green(), color.Blue()}});
}

FbxColor FbxGlobalSettings::AmbientColor() const
{
    FbxDouble3 rgb = ambientColor.GetVector3();
    // SetAmbientColor stores three components, so the fourth comes back as 1.0 whatever the colour
    // had.
    return FbxColor::FromComponents(rgb[0], rgb[1], rgb[2], 1.0);
}

bool FbxGlobalSettings::SetDefaultCamera(const char* name)
{
    if (!name)
        return false;
    defaultCamera.SetString(name);
    return true;
}

FbxText FbxGlobalSettings::DefaultCamera() const { return defaultCamera.GetString(); }

void FbxGlobalSettings::SetTimeMode(int mode) { timeMode.SetInteger(mode); }

int FbxGlobalSettings::TimeMode() const
{
    int mode = timeMode.GetInteger();
    if (mode != kDefaultTimeMode)
        return mode;
    // The process-wide mode may itself be 0, hence the second test; callers therefore never
    // receive 0.
    mode = FbxTimeValue::GetGlobalTimeMode();
    return mode != kDefaultTimeMode ? mode : 6;
}

void FbxGlobalSettings::SetTimeProtocol(int protocol) { timeProtocol.SetInteger(protocol); }

int FbxGlobalSettings::TimeProtocol() const
{
    int protocol = timeProtocol.GetInteger();
    if (protocol != kDefaultProtocol)
        return protocol;
    protocol = FbxTimeValue::GetGlobalTimeFormat();
    // The fallback 1 is FrameCount in the property's enum text.
    return protocol != kDefaultProtocol ? protocol : 1;
}

void FbxGlobalSettings::SetSnapOnFrameMode(int mode) { snapOnFrameMode.SetInteger(mode); }

int FbxGlobalSettings::SnapOnFrameMode() const { return snapOnFrameMode.GetInteger(); }

void FbxGlobalSettings::SetTimelineDefaultTimeSpan(const FbxTimeValue& start, const FbxTimeValue& stop)
{
    timeSpanStart.SetTime(start);
    timeSpanStop.SetTime(stop);
}

void FbxGlobalSettings::TimelineDefaultTimeSpan(FbxTimeValue& start, FbxTimeValue& stop) const
{
    start = timeSpanStart.GetTime();
    stop = timeSpanStop.GetTime();
}

void FbxGlobalSettings::SetCustomFrameRate(double rate) { customFrameRate.SetDouble(rate); }

double FbxGlobalSettings::CustomFrameRate() const
{
    // Works on the stored mode, not on TimeMode. The fallback to 6 can be left out, since 6 is not
    // the custom mode either. A rate set under another mode stays in the property and shows once
    // the mode is custom.
    int mode = timeMode.GetInteger();
    if (mode == kDefaultTimeMode)
        mode = FbxTimeValue::GetGlobalTimeMode();
    return mode == kCustomTimeMode ? customFrameRate.GetDouble() : -1.0;
}

int FbxGlobalSettings::TimeMarkerCount() const
{
    // A count other than 0 is returned without looking at the children, so code that adds or
    // destroys children directly must reset it. With no markers the walk is repeated on each call,
    // but ends at once.
    if (markerCount_ != 0)
        return markerCount_;
    for (FbxPropertyRef child = timeMarker.FirstChild(); child.IsValid(); child = child.NextSibling())
        ++markerCount_;
    return markerCount_;
}

FbxTimeMarker FbxGlobalSettings::GetTimeMarker(int index, FbxReturnStatus* status) const
{
    FbxTimeMarker marker;
    if (status)
        status->Clear();
    if (!timeMarker.IsValid()) {
        SetStatus(status, FbxReturnStatus::UnknownError);
        return marker;
    }
    // Counted again when the cache is empty: markers a reader made as child properties are
    // readable before anything asked for the count.
    if (index < 0 || index >= TimeMarkerCount()) {
        SetStatus(status, FbxReturnStatus::IndexOutOfRange);
        return marker;
    }
    // Markers are found by name and not by sibling position: index 2 is the child called "2".
    FbxPropertyRef child = timeMarker.FindChild(MarkerChildName(index).CStr());
    if (!child.IsValid())
        return marker;
    const FbxText value = child.GetString();
    const char* text = value.CStr();
    const size_t length = value.Length();
    // The text is split from the back, so a name may contain bars itself: "A|B|100|1" gives the
    // flag 1, the ticks 100 and the name "A|B". The shortest complete text, "|0|0", has four
    // characters.
    const char* flagBar = length > 3 ? LastBar(text, text + length) : nullptr;
    const char* timeBar = flagBar ? LastBar(text, flagBar) : nullptr;
    if (!timeBar) {
        SetStatus(status, FbxReturnStatus::UnknownError);
        return marker;
    }
    // Exactly 1 means looping; 2 reads as false.
    marker.loop = LeadingInteger(flagBar + 1, text + length) == 1;
    marker.time = FbxTimeValue(ParseTicks(timeBar + 1, flagBar));
    marker.name = FbxText(text, static_cast<size_t>(timeBar - text));
    return marker;
}

void FbxGlobalSettings::StoreTimeMarker(int index, const FbxTimeMarker& marker, FbxReturnStatus* status,
                                        bool append)
{
    if (!timeMarker.IsValid()) {
        SetStatus(status, FbxReturnStatus::UnknownError);
        return;
    }
    const int count = TimeMarkerCount();
    // An appended marker accepts any index that is not negative, since the count replaces it
    // below.
    if (index < 0 || (!append && index >= count)) {
        SetStatus(status, FbxReturnStatus::IndexOutOfRange);
        return;
    }
    // A looping marker "A" at 100 ticks becomes "A|100|1", the form GetTimeMarker splits.
    FbxText value = marker.name;
    value.AppendChar('|');
    value.AppendInt64(marker.time.Get());
    value.AppendCString(marker.loop ? "|1" : "|0");
    if (append)
        index = count;
    const FbxText childName = MarkerChildName(index);
    FbxPropertyRef child = timeMarker.FindChild(childName.CStr());
    if (!child.IsValid() && append) {
        child = FbxPropertyRef::Create(timeMarker, FbxBuiltinDataType(FbxDataTypeIndex::KString), childName.CStr(), "",
                                       true);
        if (!child.IsValid()) {
            SetStatus(status, FbxReturnStatus::UnknownError);
            return;
        }
        // Raised only once the child exists, which keeps the cached count right without another
        // walk.
        ++markerCount_;
    }
    if (!child.IsValid()) {
        SetStatus(status, FbxReturnStatus::UnknownError);
        return;
    }
    child.SetString(value);
}

void FbxGlobalSettings::AddTimeMarker(const FbxTimeMarker& marker, FbxReturnStatus* status)
{
    StoreTimeMarker(TimeMarkerCount(), marker, status, true);
}

void FbxGlobalSettings::SetTimeMarker(int index, const FbxTimeMarker& marker, FbxReturnStatus* status)
{
    StoreTimeMarker(index, marker, status, false);
}

void FbxGlobalSettings::RemoveAllTimeMarkers()
{
    timeMarker.DestroyChildren();
    markerCount_ = 0;
    // The old index would point at a marker that no longer exists, or at an unrelated one added
    // later.
    currentTimeMarker.SetInteger(-1);
}

bool FbxGlobalSettings::SetCurrentTimeMarker(int index, FbxReturnStatus* status)
{
    if (status)
        status->Clear();
    // With no markers, -1 is the only index accepted.
    if (index >= -1 && index < TimeMarkerCount()) {
        currentTimeMarker.SetInteger(index);
        return true;
    }
    SetStatus(status, FbxReturnStatus::IndexOutOfRange);
    return false;
}

// Returns the stored number without a range check, which is why TakeMarkersFrom tests it before
// use.
int FbxGlobalSettings::CurrentTimeMarker() const { return currentTimeMarker.GetInteger(); }
