/*
 * Looks mode numbers up in fixed text tables, with a fallback text for numbers out of range, and
 * measures how long an object's chain of instance sources is.
 */
#include "fileio/fbx/layer_names.h"

#include "object/object.h"

const char* BlendModeName(int32_t mode)
{
    static const char* const kNames[] = {
        "Translucent", "Add",        "Modulate",   "Modulate2",   "Over",      "Normal",       "Dissolve",
        "Darken",      "Colorburn",  "Linearburn", "Darkercolor", "Lighten",   "Screen\t",     "Colordodge",
        "Lineardodge", "Lightercolor", "Softlight", "Hardlight\t", "Vividlight", "Linearlight", "Pinlight",
        "Hardmix",     "Difference", "Exclusion",  "Subtract",    "Divide",    "Hue",          "Saturation",
        "Color",       "Luminosity", "Overlay",    "MaxBlend"};
    // The bound has to match the number of table entries. Mode 5 gives "Normal" from the table,
    // while -1 and 32 give it from the fallback.
    return mode >= 0 && mode < 32 ? kNames[mode] : "Normal";
}

const char* MappingModeName(int32_t mode)
{
    static const char* const kNames[] = {"NoMappingInformation", "ByVertice", "ByPolygonVertex",
                                         "ByPolygon",            "ByEdge",    "AllSame"};
    return mode >= 0 && mode < 6 ? kNames[mode] : kNames[0];
}

const char* ReferenceModeName(int32_t mode)
{
    static const char* const kNames[] = {"Direct", "Index", "IndexToDirect"};
    return mode >= 0 && mode < 3 ? kNames[mode] : kNames[0];
}

int32_t GetParentDepth(const FbxObject* object)
{
    // Counts the steps from source to source: an object whose source itself instances a third
    // object has depth 2, and that third object has 0.
    int32_t depth = 0;
    // Instance chains cannot loop, but a bound keeps a damaged one from hanging the write.
    for (const FbxObject* o = object ? object->GetInstanceSource() : nullptr; o && depth < 1 << 20;
         o = o->GetInstanceSource())
        ++depth;
    return depth;
}
