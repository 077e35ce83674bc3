#pragma once
// Exactness checker for the interop tests: reads FBX files (ASCII or binary, any mix) through
// the library's field stream into record trees and compares them value by value.
//
// What "equal" means:
// - the same record names, the same number of records of each name, in the same order among
//   records of one name (the field stream lists a block's records grouped by name, so the order
//   between records of different names is not seen);
// - the same values: numbers bit for bit as doubles (and exactly as integers when both sides
//   are integers), strings byte for byte, raw bytes byte for byte, arrays element by element;
//   when both files are binary also the same type codes;
// - except the records of the ignore list (save-time records), and, with groundedMeshes, the Z
//   of every mesh's "Vertices", which must be z - minZ computed in double (minZ over that
//   mesh's Z values that are numbers).
// Object ids may be renumbered by a save (they are memory addresses): with idsMayDiffer they
// are compared through a one-to-one map, paired first from the object records (the n-th
// record of the same kind, name and sub-type on both sides), then wherever an id appears first.
//
// ASCII arrays are read as doubles: integers above 2^53 inside ASCII arrays are compared after
// rounding to double.

#include <cstdint>
#include <string>
#include <vector>

// One number: its double value and, for integers, its exact integer value.
struct FbxTreeNumber {
    double d = 0;
    int64_t i = 0;
    bool isInt = false;
};

struct FbxTreeValue {
    enum Kind { kNumber, kString, kBytes, kArray };
    Kind kind = kString;
    // Binary type code ('I', 'D', 'S', 'd' ...); 0 for ASCII values, whose text has no type.
    char code = 0;
    FbxTreeNumber number;
    // Strings and raw bytes; the original text of an ASCII number.
    std::string text;
    std::vector<FbxTreeNumber> array;
};

struct FbxTreeRecord {
    std::string name;
    std::vector<FbxTreeValue> values;
    bool hasBlock = false;
    std::vector<FbxTreeRecord> children;
};

struct FbxTree {
    bool binary = false;
    int32_t version = 0;
    bool hasHeaderExtension = false;
    FbxTreeRecord headerExtension; // "FBXHeaderExtension" and its block
    std::vector<FbxTreeRecord> records; // the top level of the main section
};

// A record that a save legitimately changes, skipped on both sides. The path is the record
// names from the top level joined by "/". With a property name, only "P" records whose first
// value is that name are skipped; a trailing '*' makes the name a prefix.
struct FbxIgnoreRule {
    std::string path;
    std::string property;
};

struct FbxCompareOptions {
    bool groundedMeshes = false;
    bool idsMayDiffer = true;
    // The actual file may hold records that the expected one lacks (sections, default
    // properties a writer adds); every expected record must still be there, in the same order
    // among the records of its name ("P" records are paired by property name, in any order).
    bool allowExtraRecords = false;
    // With allowExtraRecords: the object records of "Objects" may come in any order (a writer
    // writes them class by class); each still pairs with one equal record of its name.
    bool objectsAnyOrder = false;
    // "C" records compared as a set of links, plus the order of the sources of each
    // destination (the order of children and materials).
    bool connectionsAnyOrder = false;
    // "Layer" entries of the expected file that name an element record the geometry does not
    // have (readers drop them) are skipped. Materials and textures are left alone: a reader
    // makes an element for those.
    bool skipDanglingLayerEntries = false;
    // An object of the actual file may list, in its "Properties70", a "P" record that the
    // expected one lacks when the expected file connects a source to that property of it
    // ("OP", "PP", "EP"): readers make such a property to keep the link.
    bool connectedPropertiesMayBeAdded = false;
    // The class prefix of an object record's name ("Prefix::Name"; "Name\x00\x01Prefix" in
    // binary files) may differ: readers drop it and writers write their class's own.
    bool objectNamePrefixMayDiffer = false;
    std::vector<FbxIgnoreRule> ignore;
};

// Input against the tool's output: meshes grounded; the version, creation time, file id and
// creator records and the document information that a save rewrites are ignored; an object may
// gain a property that a connection of the input names.
FbxCompareOptions SaveCompareOptions();
// A file written by another program against the tool's output: as SaveCompareOptions, but the
// output may add records of its own, objects and connections may come in another order (sources
// of one destination keep theirs), "Definitions" (counts, templates) is the writer's own (a property
// left out of an object may hold its template's value there), layer entries that name no
// element are not expected back, and object names may come back with another class prefix.
FbxCompareOptions ForeignSaveCompareOptions();
// The tool's output against the output of a second run: nothing moves but connections of
// different destinations (the sources of each destination keep their order), only the creation time
// (and the identity records of binary files) may differ.
FbxCompareOptions FixedPointCompareOptions();

struct FbxCompareResult {
    bool equal = true;
    std::string path;    // e.g. "Objects/Geometry[0]/Vertices[0]"
    std::string message; // what differs there
    std::string Describe() const { return equal ? "equal" : path + ": " + message; }
};

// False with a reason when the file cannot be opened or a block cannot be read.
bool LoadFbxTree(const std::string& path, FbxTree* tree, std::string* error);
// Writes a tree as an FBX 7 file of the given version, ASCII or binary (arrays zlib-compressed
// on request). Without a header extension in the tree the stream writes its own; its
// "FBXVersion" is set to the version written. Binary files get the stream's identity records
// in place of the tree's "FileId", "CreationTime" and "Creator".
bool WriteFbxTree(const FbxTree& tree, const std::string& path, bool binary, int32_t version, bool compressArrays,
                  std::string* error);

FbxCompareResult CompareFbxTrees(const FbxTree& expected, const FbxTree& actual, const FbxCompareOptions& options);
// Loads both files; a file that cannot be loaded is reported as a difference at path "".
FbxCompareResult CompareFbxFiles(const std::string& expected, const std::string& actual,
                                 const FbxCompareOptions& options);

// The tree as indented text (names and values, arrays by their size), for failure messages.
std::string DumpFbxTree(const FbxTree& tree);
