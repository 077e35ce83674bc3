/*
 * Tells the framing code how to treat a tag, by a linear search through a small table of
 * structural tags. A hit copies the row's flags; a miss means a plain data chunk, perhaps with
 * badDigit set.
 */
#include "cache/iff/iff_format.h"

namespace {

// alignMask is the alignment minus one, so 3 rounds up to multiples of 4 and 7 to multiples of 8.
struct TagRow {
    char tag[5];
    bool group, topLevel, list, property;
    uint32_t alignMask;
};

// The tags with a meaning of their own; every other tag is a plain data chunk.
constexpr TagRow kTagTable[] = {
    {"FOR4", true, true, false, false, 3},  {"FORM", true, true, false, false, 1},
    {"FOR8", true, true, false, false, 7},  {"CAT4", true, true, false, false, 3},
    {"CAT ", true, true, false, false, 1},  {"CAT8", true, true, false, false, 7},
    {"LIS4", true, true, true, false, 3},   {"LIST", true, true, true, false, 1},
    {"LIS8", true, true, true, false, 7},   {"PRO4", true, false, false, true, 3},
    {"PROP", true, false, false, true, 1},  {"PRO8", true, false, false, true, 7},
    {"GEND", false, false, false, false, 3}, {"PATH", false, false, false, false, 3},
    {"INCL", false, false, false, false, 3},
};

} // namespace

IffTagClass ClassifyIffTag(uint32_t tag)
{
    IffTagClass c;
    for (const TagRow& row : kTagTable) {
        if (IffTag(row.tag) != tag)
            continue;
        c.known = true;
        c.group = row.group;
        c.topLevel = row.topLevel;
        c.list = row.list;
        c.property = row.property;
        c.structural = true;
        c.alignMask = row.alignMask;
        c.end = tag == kIffTagEnd;
        c.path = tag == IffTag("PATH");
        return c;
    }
    // The last character is masked off, so the underscores in the patterns never matter. FOR5
    // misses the table but matches FOR and ends in a digit, so it is marked; FORX stays a plain
    // chunk.
    const uint32_t head = tag & 0xFFFFFF00u;
    const uint32_t last = tag & 0xFFu;
    const bool groupLike = head == (IffTag("FOR_") & 0xFFFFFF00u) || head == (IffTag("CAT_") & 0xFFFFFF00u) ||
                           head == (IffTag("LIS_") & 0xFFFFFF00u) || head == (IffTag("PRO_") & 0xFFFFFF00u);
    c.badDigit = groupLike && last >= '0' && last <= '9';
    return c;
}
