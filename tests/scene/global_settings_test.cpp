/*
 * Checks the scene-wide settings for axes, units, time, ambient colour, default camera and time
 * markers. The values sit in typed properties, and the accessors resolve what they read: a stored
 * default time mode or protocol falls back on the global one in FbxTimeValue, and axis values out
 * of range are replaced. Markers are kept as text in child properties of timeMarker and parsed
 * when read, with failures reported through a status. The global time mode and format outlive a
 * manager, so the fixture saves them before each test and puts them back afterwards.
 */
#include "scene/global_settings.h"

#include "manager/manager.h"
#include "manager/status.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

class GlobalSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = FbxSdkManager::Create();
        settings_ = FbxGlobalSettings::Create(manager_, "GlobalSettings");
        ASSERT_NE(settings_, nullptr);
    }
    void TearDown() override
    {
        // Tests below change both globals. Without this, the resolved time mode and protocol seen
        // by a later test would depend on the order in which the tests run.
        FbxTimeValue::SetGlobalTimeMode(savedMode_);
        FbxTimeValue::SetGlobalTimeFormat(savedFormat_);
        manager_->Destroy();
    }

    FbxTimeMarker Marker(const char* name, int64_t ticks, bool loop)
    {
        FbxTimeMarker marker;
        marker.name = name;
        marker.time = FbxTimeValue(ticks);
        marker.loop = loop;
        return marker;
    }

    FbxSdkManager* manager_ = nullptr;
    FbxGlobalSettings* settings_ = nullptr;
    // Member initialisers run when the fixture is constructed, ahead of SetUp and the test body,
    // so these hold the values from before the test touched them.
    int savedMode_ = FbxTimeValue::GetGlobalTimeMode();
    int savedFormat_ = FbxTimeValue::GetGlobalTimeFormat();
};

TEST_F(GlobalSettingsTest, PropertiesHaveTheirDefaultsInCreationOrder)
{
    struct Row {
        const char* name;
        const char* type;
        std::string value;
    };
    // Both sides of the comparison go through std::to_string, so 1.0 is compared as "1.000000" and
    // the table needs no hand-written decimals.
    auto number = [](double v) { return std::to_string(v); };
    // The rows stand in the order that FirstProperty and NextProperty walk, so a property inserted
    // between these needs its row at the same place. AmbientColor and TimeMarker have an empty
    // value because the switch below does not format their types. The default stop time,
    // 46186158000 ticks, is one second.
    const Row rows[] = {
        {"UpAxis", "Integer", "1"},
        {"UpAxisSign", "Integer", "1"},
        {"FrontAxis", "Integer", "2"},
        {"FrontAxisSign", "Integer", "1"},
        {"CoordAxis", "Integer", "0"},
        {"CoordAxisSign", "Integer", "1"},
        {"OriginalUpAxis", "Integer", "-1"},
        {"OriginalUpAxisSign", "Integer", "1"},
        {"UnitScaleFactor", "Number", number(1.0)},
        {"OriginalUnitScaleFactor", "Number", number(1.0)},
        {"AmbientColor", "Color", ""},
        {"DefaultCamera", "KString", "Producer Perspective"},
        {"TimeMode", "Enum", "0"},
        {"TimeProtocol", "Enum", "2"},
        {"SnapOnFrameMode", "Enum", "0"},
        {"TimeSpanStart", "Time", "0"},
        {"TimeSpanStop", "Time", "46186158000"},
        {"CustomFrameRate", "Number", number(-1.0)},
        {"TimeMarker", "Compound", ""},
        {"CurrentTimeMarker", "Integer", "-1"},
    };
    FbxPropertyRef property = settings_->FirstProperty();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(property.IsValid());
        EXPECT_EQ(property.GetName(), row.name);
        EXPECT_STREQ(property.GetDataType().GetName(), row.type);
        std::string value;
        switch (property.GetValueType()) {
        case FbxValueType::Number:
            value = number(property.GetDouble());
            break;
        case FbxValueType::KString:
            value = property.GetString().CStr();
            break;
        case FbxValueType::Time:
            value = std::to_string(property.GetTime().Get());
            break;
        case FbxValueType::Integer:
        case FbxValueType::Enum:
            value = std::to_string(property.GetInteger());
            break;
        // Colour and compound values leave the text empty, which matches their rows; the colour is
        // checked by itself after the loop.
        default:
            break;
        }
        EXPECT_EQ(value, row.value);
        property = settings_->NextProperty(property);
    }
    EXPECT_EQ(settings_->timeMode.GetEnumCount(), 19);
    // Nineteen entries have indexes 0 to 18, so this is the last one.
    EXPECT_STREQ(settings_->timeMode.GetEnumValue(18), "TimeModeCount");
    EXPECT_STREQ(settings_->timeProtocol.GetEnumValue(2), "DefaultProtocol");
    EXPECT_STREQ(settings_->snapOnFrameMode.GetEnumValue(3), "SnapAndPlayOnFrame");
    FbxColor ambient = settings_->AmbientColor();
    EXPECT_EQ(ambient, FbxColor::FromComponents(0, 0, 0, 1));
}

TEST_F(GlobalSettingsTest, ResolvedTimeModeProtocolAndCustomRate)
{
    FbxTimeValue::SetGlobalTimeMode(11);
    // The stored mode is still 0, the default, so the global mode 11 shows through.
    EXPECT_EQ(settings_->TimeMode(), 11);
    settings_->SetCustomFrameRate(12.5);
    // The custom rate is reported only while the mode is 14. The 12.5 is stored at once but reads
    // as -1 until the mode changes, and then appears without being set again.
    EXPECT_EQ(settings_->CustomFrameRate(), -1.0);
    settings_->SetTimeMode(14);
    EXPECT_EQ(settings_->TimeMode(), 14);
    EXPECT_EQ(settings_->CustomFrameRate(), 12.5);

    FbxTimeValue::SetGlobalTimeFormat(0);
    EXPECT_EQ(settings_->TimeProtocol(), 0);
    FbxTimeValue::SetGlobalTimeFormat(2);
    // Global formats and protocols are numbered differently: format 0 resolves to protocol 0, but
    // format 2 to protocol 1.
    EXPECT_EQ(settings_->TimeProtocol(), 1);
    settings_->SetTimeProtocol(0);
    // The global format is still 2, which would resolve to 1, so the 0 shows that an explicit
    // protocol wins.
    EXPECT_EQ(settings_->TimeProtocol(), 0);
}

TEST_F(GlobalSettingsTest, AxisSystemIsReadBackLeniently)
{
    FbxAxes axes = settings_->AxisSystem();
    EXPECT_EQ(axes.UpAxis(), 1);
    EXPECT_EQ(axes.FrontAxis(), 2);
    EXPECT_EQ(axes.CoordAxis(), 0);
    // None of these three values is valid. On reading, axis 7 becomes 0, sign 0 becomes 1, and
    // sign -3 keeps only its direction and becomes -1.
    settings_->upAxis.SetInteger(7);
    settings_->coordAxisSign.SetInteger(0);
    settings_->frontAxisSign.SetInteger(-3);
    axes = settings_->AxisSystem();
    EXPECT_EQ(axes.UpAxis(), 0);
    EXPECT_EQ(axes.CoordSign(), 1);
    EXPECT_EQ(axes.FrontSign(), -1);

    FbxAxes other;
    other.SetFields(2, -1, 0, 1, 1, -1);
    settings_->SetAxisSystem(other);
    EXPECT_EQ(settings_->upAxis.GetInteger(), 2);
    EXPECT_EQ(settings_->upAxisSign.GetInteger(), -1);
    EXPECT_EQ(settings_->coordAxis.GetInteger(), 1);
    EXPECT_EQ(settings_->AxisSystem(), other);

    settings_->SetOriginalUpAxis(other);
    EXPECT_EQ(settings_->OriginalUpAxis(), 2);
    settings_->originalUpAxis.SetInteger(5);
    // A bad original up axis reads as -1, the same as its default, whereas a bad up axis above
    // reads as 0.
    EXPECT_EQ(settings_->OriginalUpAxis(), -1);

    // A null name is refused and the previous camera name stays in place.
    EXPECT_FALSE(settings_->SetDefaultCamera(nullptr));
    EXPECT_STREQ(settings_->DefaultCamera().CStr(), "Producer Perspective");
    EXPECT_TRUE(settings_->SetDefaultCamera("Camera1"));
    EXPECT_STREQ(settings_->DefaultCamera().CStr(), "Camera1");

    FbxUnit unit;
    unit.Init(2.54, 3.0);
    settings_->SetSystemUnit(unit);
    EXPECT_EQ(settings_->SystemUnit().ScaleFactor(), 2.54);
    // Only the scale factor is stored, so the multiplier 3.0 is lost and reads back as 1.0.
    EXPECT_EQ(settings_->SystemUnit().Multiplier(), 1.0);
}

TEST_F(GlobalSettingsTest, TimeMarkersRoundTripThroughTheirStoredText)
{
    // Above 2^53 ticks a double would lose the last tick.
    const int64_t big = (int64_t{1} << 53) + 1;
    // The entries cover a repeated name, a bar inside a name, negative ticks, ticks too large for
    // a double, and an empty name with the largest tick value.
    const FbxTimeMarker markers[] = {
        Marker("A", 0, false),
        Marker("A", FbxTimeValue::kTicksPerSecond, true),
        Marker("x|y", -5, true),
        Marker("big", big, false),
        Marker("", INT64_MAX, true),
    };
    for (const FbxTimeMarker& marker : markers)
        settings_->AddTimeMarker(marker);
    ASSERT_EQ(settings_->TimeMarkerCount(), 5);
    // Each marker is a child named by its index, holding name, ticks and loop flag joined by bars.
    // For "x|y|-5|1" to give back the name "x|y", the last two bars must be the separators, not
    // the first two.
    EXPECT_STREQ(settings_->timeMarker.FindChild("0").GetString().CStr(), "A|0|0");
    EXPECT_STREQ(settings_->timeMarker.FindChild("1").GetString().CStr(), "A|46186158000|1");
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        FbxReturnStatus status;
        FbxTimeMarker read = settings_->GetTimeMarker(i, &status);
        EXPECT_EQ(status.Code(), FbxReturnStatus::Success);
        EXPECT_STREQ(read.name.CStr(), markers[i].name.CStr());
        EXPECT_EQ(read.time.Get(), markers[i].time.Get());
        EXPECT_EQ(read.loop, markers[i].loop);
    }
}

TEST_F(GlobalSettingsTest, BadMarkerTextsAndIndexesAreReported)
{
    settings_->AddTimeMarker(Marker("a", 1, false));
    settings_->AddTimeMarker(Marker("b", 2, false));
    struct Case {
        const char* text;
        int32_t code;
    };
    // A text needs two bars to count as a marker, so the first three fail with code 1. With two
    // bars it is accepted even when the number is unreadable.
    const Case cases[] = {{"abc", 1}, {"ab|c", 1}, {"name|12", 1}, {"n|1.9e3|1", 0}, {"n|junk|7", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        settings_->timeMarker.FindChild("1").SetString(c.text);
        FbxReturnStatus status;
        FbxTimeMarker read = settings_->GetTimeMarker(1, &status);
        EXPECT_EQ(status.Code(), c.code);
        if (c.code != 0) {
            // A failed read hands back a marker with an empty name, not the part before the first
            // bar.
            EXPECT_STREQ(read.name.CStr(), "");
        }
    }
    // The child still holds "n|junk|7" from the last case, so the unreadable time gives 0.
    FbxTimeMarker fraction = settings_->GetTimeMarker(1);
    EXPECT_EQ(fraction.time.Get(), 0);
    settings_->timeMarker.FindChild("1").SetString("n|1.9e3|1");
    // An exponent is honoured: "1.9e3" gives 1900 ticks, where a plain integer parse would stop at
    // 1.
    EXPECT_EQ(settings_->GetTimeMarker(1).time.Get(), 1900);

    FbxReturnStatus status;
    // Setting a marker replaces an existing one and does not grow the list: index 5 with two
    // markers is an error and the count stays 2.
    settings_->SetTimeMarker(5, Marker("c", 3, true), &status);
    EXPECT_EQ(status.Code(), FbxReturnStatus::IndexOutOfRange);
    EXPECT_EQ(settings_->TimeMarkerCount(), 2);
    settings_->GetTimeMarker(-1, &status);
    EXPECT_EQ(status.Code(), FbxReturnStatus::IndexOutOfRange);
    settings_->SetTimeMarker(0, Marker("c", 3, true), &status);
    EXPECT_EQ(settings_->GetTimeMarker(0).name, "c");

    settings_->RemoveAllTimeMarkers();
    EXPECT_EQ(settings_->TimeMarkerCount(), 0);
    // -1 stands for no current marker and is accepted even with an empty list, while 0 needs at
    // least one marker.
    EXPECT_TRUE(settings_->SetCurrentTimeMarker(-1, &status));
    EXPECT_FALSE(settings_->SetCurrentTimeMarker(0, &status));
    EXPECT_EQ(status.Code(), FbxReturnStatus::IndexOutOfRange);
}

TEST_F(GlobalSettingsTest, MarkersMadeAsChildPropertiesAreCountedAndRead)
{
    // This child is made without AddTimeMarker, so the count and the lookup must come from the
    // child properties themselves. The marker added next takes the second place and leaves this
    // one untouched.
    FbxPropertyRef child = FbxPropertyRef::Create(settings_->timeMarker, FbxBuiltinDataType(FbxDataTypeIndex::KString),
                                                  "0", "", true);
    child.SetString("fromfile|7|1");
    FbxTimeMarker read = settings_->GetTimeMarker(0);
    EXPECT_STREQ(read.name.CStr(), "fromfile");
    EXPECT_EQ(read.time.Get(), 7);
    settings_->AddTimeMarker(Marker("second", 8, false));
    EXPECT_EQ(settings_->TimeMarkerCount(), 2);
    EXPECT_STREQ(settings_->GetTimeMarker(0).name.CStr(), "fromfile");
}

TEST_F(GlobalSettingsTest, CopyAndCloneKeepMarkersAndTheCurrentMarker)
{
    // The mode of settings_ itself stays at its stored default, so what it reports is this global
    // 6.
    FbxTimeValue::SetGlobalTimeMode(6);
    for (int i = 0; i < 3; ++i)
        settings_->AddTimeMarker(Marker("m", i, i == 1));
    ASSERT_TRUE(settings_->SetCurrentTimeMarker(2));
    settings_->SetAmbientColor(FbxColor::FromComponents(0.25, 0.5, 0.75));
    settings_->SetTimelineDefaultTimeSpan(FbxTimeValue(5), FbxTimeValue(50));

    FbxGlobalSettings* copy = FbxGlobalSettings::Create(manager_, "copy");
    // The target starts with four markers and the source has three, so Copy has to drop the
    // surplus as well as overwrite.
    copy->AddTimeMarker(Marker("old", 1, false));
    copy->AddTimeMarker(Marker("old", 2, false));
    copy->AddTimeMarker(Marker("old", 3, false));
    copy->AddTimeMarker(Marker("old", 4, false));
    copy->Copy(*settings_);

    FbxGlobalSettings* clone = static_cast<FbxGlobalSettings*>(settings_->Clone(FbxCloneReference));
    ASSERT_NE(clone, nullptr);
    for (FbxGlobalSettings* target : {copy, clone}) {
        ASSERT_EQ(target->TimeMarkerCount(), 3);
        // Index 2 is the last of the three markers, so it is meaningful only if all the markers
        // came along.
        EXPECT_EQ(target->CurrentTimeMarker(), 2);
        EXPECT_EQ(target->GetTimeMarker(1).time.Get(), 1);
        EXPECT_TRUE(target->GetTimeMarker(1).loop);
        EXPECT_EQ(target->AmbientColor(), FbxColor::FromComponents(0.25, 0.5, 0.75));
        FbxTimeValue start, stop;
        target->TimelineDefaultTimeSpan(start, stop);
        EXPECT_EQ(start.Get(), 5);
        EXPECT_EQ(stop.Get(), 50);
        // The global mode is still 6, so this holds whether the default or the resolved mode was
        // copied; the property check after the loop tells the two apart.
        EXPECT_EQ(target->TimeMode(), 6);
    }
    // The stored "Default" mode is copied resolved.
    EXPECT_EQ(copy->timeMode.GetInteger(), 6);

    // Restoring defaults reaches beyond plain values: the markers are removed and the current
    // marker goes back to -1.
    settings_->RestoreDefaults();
    EXPECT_EQ(settings_->TimeMarkerCount(), 0);
    EXPECT_EQ(settings_->CurrentTimeMarker(), -1);
    EXPECT_EQ(settings_->AmbientColor(), FbxColor::FromComponents(0, 0, 0));
}

} // namespace
