#pragma once
// Text pieces of the reference listing of the option tree (tests/fixtures/default_option_tree.txt),
// shared by the table test and the live IO settings test.

#include "io/default_option_tree.h"

#include <charconv>
#include <cstdint>
#include <string>

inline std::string DoubleText(double value)
{
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed);
    std::string text(buffer, result.ptr);
    if (text.find('.') == std::string::npos)
        text += ".0";
    return text;
}

// Names of the option flags joined by ","; "-" for none. With markUnknown, bits without a name
// add "unknown".
inline std::string FlagsText(uint32_t flags, bool markUnknown)
{
    static constexpr struct {
        uint32_t bit;
        const char* name;
    } kNames[] = {
        {FbxOptionFlags::TopLevelSide, "top-level"},  {FbxOptionFlags::Hidden, "hidden"},
        {FbxOptionFlags::NotSavable, "not-savable"},  {FbxOptionFlags::Disabled, "disabled"},
        {FbxOptionFlags::Switch, "switch"},           {FbxOptionFlags::Expanded, "expanded"},
        {FbxOptionFlags::PresetsPanel, "presets-panel"}, {FbxOptionFlags::AutoConversionSwitch, "auto-conversion"},
    };
    std::string text;
    uint32_t known = 0;
    for (const auto& entry : kNames) {
        known |= entry.bit;
        if (flags & entry.bit)
            text += (text.empty() ? "" : ",") + std::string(entry.name);
    }
    if (markUnknown && (flags & ~known))
        text += (text.empty() ? "" : ",") + std::string("unknown");
    return text.empty() ? "-" : text;
}
