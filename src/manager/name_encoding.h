#pragma once
// Text rules that make object names portable and unique, and turn them back:
//   - characters a format cannot carry become "FBXASC%03d" (bytes) or "FBXCHR%05X" (UTF-16
//     units) tags;
//   - repeated names get "_ncl1_<n>" suffixes;
//   - names that differ from another only in letter case become that other name followed by
//     "_ncl2_" and decimal masks of the changed positions ("ul<mask>" lowered, "lu<mask>"
//     raised on decoding).
// Every rule here works on texts only, is locale-free (ASCII letter classes, ASCII case
// folding) and accepts names read from files: malformed tags and masks are left alone.
//
// FbxNameClashStrategy keeps the names met during one encode pass and applies the rules to the
// names of a scene's objects (EncodeScene before writing, DecodeScene after reading).
// GatherSourceObjects collects the objects connected to an object as sources, recursively.

#include "foundation/ordered_map.h"
#include "foundation/sorted_map.h"
#include "foundation/text.h"
#include "object/object_filter.h"

#include <cstdint>

// Encodes the characters of name that a format cannot carry. With firstCharacterRule the first
// character must also be a letter (or one of allowedChars). byteMode 1 works on bytes
// (EncodeNameCharsAscii); any other value works on UTF-16 units (EncodeNameCharsWide). True
// when the name changed; otherwise it is left as it was.
bool EncodeNameChars(FbxText& name, bool firstCharacterRule, const char* allowedChars, int byteMode);
// A byte stays when it is an ASCII letter or digit (letter only for a ruled first byte) or one
// of allowedChars (never a byte of 128 or above in the first position); others become
// "FBXASC" and three decimal digits.
bool EncodeNameCharsAscii(FbxText& name, bool firstCharacterRule, const char* allowedChars);
// A unit stays when it is one of allowedChars, or an ASCII letter or digit; a ruled first unit
// also stays when it is a letter of any script. Others become "FBXCHR" and five upper-case
// hexadecimal digits.
bool EncodeNameCharsWide(FbxText& name, bool firstCharacterRule, const char* allowedChars);

// Decodes one kind of tag: "FBXASC" when the name holds that text anywhere, else "FBXCHR".
// Only well-formed tags are decoded: "FBXASC" with three decimal digits of value 1 to 255,
// "FBXCHR" with five hexadecimal digits of value 1 to 0xFFFF (a high and a low surrogate tag
// in a row give their one character; a lone surrogate gives U+FFFD). Anything else stays as it
// is. One left-to-right pass: decoded characters never combine into new tags. True when a tag
// was decoded.
bool DecodeNameChars(FbxText& name);

// Appends "_ncl1_" and number in decimal. Always true.
bool AppendClashSuffix(FbxText& name, int number);
// Removes the first "_ncl1_" and what follows it up to a "_ncl2_" part, which is kept; without
// "_ncl1_", a trailing "(digits)" is removed. False (name unchanged) when there is neither.
bool StripClashSuffix(FbxText& name);

// When name and other have the same length and differ only in the case of ASCII letters,
// name becomes other + "_ncl2_" + "ul<mask>" and/or "lu<mask>": bit i of the ul mask marks a
// position where name has the lower-case letter, bit i of the lu mask one where it has the
// upper-case letter. Masks are exact for names of any length (decimal numbers of as many bits
// as needed). False for identical names, other differences, different lengths or no memory.
bool EncodeCaseClash(FbxText& name, const char* other);
// Reverses EncodeCaseClash at the first "_ncl2_": the text before it is the name; set bits of
// the ul mask lower the case of their positions, those of the lu mask raise it. A mask with
// more digits than the name's length can need is malformed: false and the name unchanged.
bool DecodeCaseClash(FbxText& name);

// The text after the first "::" (the whole name when there is none); a::b::c gives b::c.
FbxText& StripNamespace(FbxText& out, const char* name);
FbxText& StripNamespaceText(FbxText& out, const FbxText& name);

class FbxObject;
class FbxObjectName;
class FbxScene;

// Adds to set the source objects of object's properties (root property first, then every other
// property in order) that the filter accepts, and the owners of their source properties whose
// root property the filter accepts, each followed by its own sources with depth - 1. Nothing
// for a null object or a depth outside 1 to 255 (the depth also bounds the recursion). The
// number of objects added.
int32_t GatherSourceObjects(PointerSet& set, FbxObject* object, const FbxObjectFilter& filter, int32_t depth);

// The name map of a renaming strategy: name -> {stored name, clash counter}.
class FbxNameClashStrategyBase {
public:
    struct NameRecord {
        FbxText name;
        int32_t counter;
    };

    FbxNameClashStrategyBase();
    virtual ~FbxNameClashStrategyBase();
    FbxNameClashStrategyBase(const FbxNameClashStrategyBase&) = delete;
    FbxNameClashStrategyBase& operator=(const FbxNameClashStrategyBase&) = delete;

    void Init(char separator);
    char GetSeparator() const { return separator_; }

    // True when any object's name changed.
    virtual bool DecodeScene(FbxScene* scene) = 0;
    virtual bool EncodeScene(FbxScene* scene) = 0;
    // On the record's current name (and name space); true when the name changed.
    virtual bool DecodeName(FbxObjectName& record) = 0;
    virtual bool EncodeName(FbxObjectName& record) = 0;
    // Releases every record of the name map and empties it.
    virtual void ClearNames();
    int GetNameCount() const { return names_.GetCount(); }

protected:
    char separator_ = ':';
    FbxSortedNameMap names_;
};

class FbxNameClashStrategy : public FbxNameClashStrategyBase {
public:
    FbxNameClashStrategy() { Init(); }
    ~FbxNameClashStrategy() override = default;

    // Separator ':'.
    void Init();

    // The objects of the scene of these classes (and their subclasses), class by class in this
    // order, each class's objects in the scene's member order: nodes, node attributes, poses,
    // global settings, surface materials, textures, videos, deformers, sub-deformers,
    // constraints. Encoding gives every object a unique name (and the name space before the
    // last separator); decoding restores the names and empties the name spaces.
    bool DecodeScene(FbxScene* scene) override;
    bool EncodeScene(FbxScene* scene) override;
    bool DecodeName(FbxObjectName& record) override;
    bool EncodeName(FbxObjectName& record) override;

    // The first name of a kind keeps it; later ones get "_ncl1_1", "_ncl1_2" ... in the order
    // they are met (a suffixed name already taken moves on to the next number). When the
    // resulting name holds the separator, nameSpace becomes the text before its last
    // occurrence. True when currentName changed. A name that cannot be recorded for want of
    // memory is not seen as a clash later.
    bool EncodeName(FbxText& currentName, FbxText& nameSpace);
    // StripClashSuffix then DecodeCaseClash; true when either changed the name.
    bool DecodeName(FbxText& currentName);
    void Clear() { ClearNames(); }
};
