/*
 * Reads FBX files into plain record trees, compares two trees under a set of options, and writes
 * or dumps a tree. Loading goes through FbxFieldStream, which hands over the header extension
 * while it opens the file and the remaining records afterwards. A Comparer then walks the expected
 * and actual trees together and stops at the first difference, which it reports with a path such
 * as Objects[0]/Model[2]. Options relax the walk: ignored paths, remapped ids, extra records, free
 * order of objects or connections. Their paths are record names without instance numbers, so one
 * rule covers every instance.
 */
#include "interop/fbx_compare.h"

#include "fileio/fbx/stream/base64.h"
#include "fileio/fbx/stream/field_stream.h"
#include "manager/status.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace {

// ---- Reading ----

FbxTreeNumber IntNumber(int64_t v)
{
    // Both forms are filled, so an integer can be compared exactly with another integer and,
    // through its double, with a real number.
    return {static_cast<double>(v), v, true};
}

FbxTreeNumber RealNumber(double v)
{
    // The integer form stays 0 for a real, so isInt must be checked before i is used for an id or
    // a comparison.
    return {v, 0, false};
}

// An ASCII scalar: a number when the whole text reads as one, else a string.
FbxTreeValue AsciiScalar(std::string text)
{
    FbxTreeValue v;
    v.kind = FbxTreeValue::kString;
    const char* b = text.data();
    const char* e = b + text.size();
    double d;
    // The parse has to reach the end of the text: "12" becomes a number that is also an integer,
    // "1.5" a real only, and "12abc" stays a string.
    auto rd = std::from_chars(b, e, d);
    if (!text.empty() && rd.ec == std::errc() && rd.ptr == e) {
        v.kind = FbxTreeValue::kNumber;
        v.number = RealNumber(d);
        int64_t i;
        auto ri = std::from_chars(b, e, i);
        if (ri.ec == std::errc() && ri.ptr == e) {
            v.number.i = i;
            v.number.isInt = true;
        }
    }
    // The text is kept for numbers too. ASCII does not tell a string "12" from the number 12 here,
    // and CompareValue needs the spelling when the other side holds a string.
    v.text = std::move(text);
    return v;
}

// Widens every element to the one number type, as integers or as reals by the flag, so arrays of
// different element sizes can be compared by one loop. The count must not be negative, since it is
// cast to size_t for the reserve; with 0 the data pointer is not read.
template <typename T>
void TakeArray(const T* data, int64_t count, bool integers, FbxTreeValue* v)
{
    v->kind = FbxTreeValue::kArray;
    v->array.reserve(static_cast<size_t>(count));
    for (int64_t k = 0; k < count; ++k) {
        if (integers)
            v->array.push_back(IntNumber(static_cast<int64_t>(data[k])));
        else
            v->array.push_back(RealNumber(static_cast<double>(data[k])));
    }
}

// Reads the value at the stream's value cursor. Strings are copied before the next read.
bool ReadValue(FbxFieldStream& s, bool binary, FbxTreeValue* v, std::string* error)
{
    // The type has to be asked for before the read, because it decides which read function fits
    // the value.
    const char type = s.NextValueType();
    int64_t n = 0;
    if (!binary) {
        if (type == 'a') {
            // ASCII arrays are all read as doubles, whatever they held. An element 3 still matches
            // the integer 3 of a binary array, because SameNumber falls back to the doubles when
            // one side is not an integer.
            const double* data = s.ReadDoubleArray(&n);
            TakeArray(data, n, false, v);
            return true;
        }
        *v = AsciiScalar(s.ReadStringValue());
        return true;
    }
    // The code is kept for two later uses: CompareValue requires equal codes when both files are
    // binary, and WriteValue picks the write function by it.
    v->code = type;
    switch (type) {
    case 'C': {
        const char c = s.ReadCharValue();
        v->kind = FbxTreeValue::kString;
        v->text.assign(1, c);
        return true;
    }
    case 'Z': v->kind = FbxTreeValue::kNumber; v->number = IntNumber(s.ReadByteValue()); return true;
    case 'Y': v->kind = FbxTreeValue::kNumber; v->number = IntNumber(s.ReadShortValue()); return true;
    case 'I': v->kind = FbxTreeValue::kNumber; v->number = IntNumber(s.ReadIntValue()); return true;
    case 'L': v->kind = FbxTreeValue::kNumber; v->number = IntNumber(s.ReadInt64Value()); return true;
    case 'F': v->kind = FbxTreeValue::kNumber; v->number = RealNumber(s.ReadFloatValue()); return true;
    case 'D': v->kind = FbxTreeValue::kNumber; v->number = RealNumber(s.ReadDoubleValue()); return true;
    case 'S': v->kind = FbxTreeValue::kString; v->text = s.ReadStringValue(); return true;
    case 'R': {
        const void* bytes = s.ReadBytesValue(&n);
        v->kind = FbxTreeValue::kBytes;
        // A null pointer or a length of 0 leaves the text empty, which compares as zero raw bytes.
        if (bytes && n > 0)
            v->text.assign(static_cast<const char*>(bytes), static_cast<size_t>(n));
        return true;
    }
    case 'b': {
        const auto* data = s.ReadBoolArray(&n);
        TakeArray(data, n, true, v);
        return true;
    }
    case 'c': {
        const auto* data = s.ReadByteArray(&n);
        TakeArray(data, n, true, v);
        return true;
    }
    case 'h': {
        const auto* data = s.ReadShortArray(&n);
        TakeArray(data, n, true, v);
        return true;
    }
    case 'i': {
        const auto* data = s.ReadIntArray(&n);
        TakeArray(data, n, true, v);
        return true;
    }
    case 'l': {
        const auto* data = s.ReadInt64Array(&n);
        TakeArray(data, n, true, v);
        return true;
    }
    case 'f': {
        const auto* data = s.ReadFloatArray(&n);
        TakeArray(data, n, false, v);
        return true;
    }
    case 'd': {
        const auto* data = s.ReadDoubleArray(&n);
        TakeArray(data, n, false, v);
        return true;
    }
    // An unknown code stops the whole load. ReadBlock puts the path of the record in front of this
    // message.
    default:
        *error = std::string("unknown value type code ") + std::to_string(static_cast<int>(type));
        return false;
    }
}

// Reads every record of the current block, name group by name group.
bool ReadBlock(FbxFieldStream& s, bool binary, const std::string& path, std::vector<FbxTreeRecord>* out,
               std::string* error)
{
    // Records are collected by name, so a file order of A, B, A is stored as A, A, B. The tree
    // keeps order within a name, while order between different names is that of the stream's field
    // list.
    const int32_t fields = s.FieldCount();
    for (int32_t f = 0; f < fields; ++f) {
        const std::string name = s.FieldNameAt(f);
        const int32_t instances = s.FieldInstanceCount(name.c_str());
        for (int32_t n = 0; n < instances; ++n) {
            const std::string where = path + name + "[" + std::to_string(n) + "]";
            // Makes this instance the stream's current field; the value count, the value reads and
            // EnterBlock below all refer to it.
            if (!s.FindFieldByIndex(f, n)) {
                *error = where + ": cannot be found again";
                return false;
            }
            FbxTreeRecord record;
            record.name = name;
            const int32_t count = s.ValueCount();
            bool asciiArray = false;
            for (int32_t k = 0; k < count; ++k) {
                FbxTreeValue v;
                if (!ReadValue(s, binary, &v, error)) {
                    *error = where + ": " + *error;
                    return false;
                }
                asciiArray = asciiArray || (!binary && v.kind == FbxTreeValue::kArray);
                record.values.push_back(std::move(v));
            }
            // An ASCII array's "{ a: ... }" is the array's text, not a block of records.
            record.hasBlock = !asciiArray && s.IsBlockField();
            if (record.hasBlock) {
                if (!s.EnterBlock()) {
                    *error = where + ": its block cannot be read";
                    return false;
                }
                const bool ok = ReadBlock(s, binary, where + "/", &record.children, error);
                // The block is left even when reading it failed, so each EnterBlock that succeeded
                // is matched before the error goes up.
                s.LeaveBlock();
                if (!ok)
                    return false;
            }
            out->push_back(std::move(record));
        }
    }
    return true;
}

// Collects the header extension's block while the stream has it open.
class TreeHeader : public FbxFileHeader {
public:
    // The tree is only borrowed and must outlive this object. LoadFbxTree keeps the header on its
    // stack while the caller owns the tree.
    explicit TreeHeader(FbxTree* tree) : tree_(tree) {}
    bool ReadExtraFields(FbxFieldStream& stream) override
    {
        // The flag is set before reading, so the tree counts as having a header extension even if
        // its block is empty. The result is also stored in ok_ and error_, because the caller of
        // OpenFile sees just one failure value and has to tell a bad block from a file that did
        // not open.
        tree_->hasHeaderExtension = true;
        tree_->headerExtension.name = "FBXHeaderExtension";
        tree_->headerExtension.hasBlock = true;
        ok_ = ReadBlock(stream, stream.IsBinary(), "FBXHeaderExtension/", &tree_->headerExtension.children, &error_);
        return ok_;
    }
    bool ok_ = true;
    std::string error_;

private:
    FbxTree* tree_;
};

// ---- Comparing ----

std::string NumberText(const FbxTreeNumber& n)
{
    // The shortest form of a double that reads back exactly needs at most 24 characters, and 64
    // bits need at most 16 hex digits, so both buffers have room to spare.
    char buffer[64];
    auto r = n.isInt ? std::to_chars(buffer, buffer + sizeof buffer, n.i)
                     : std::to_chars(buffer, buffer + sizeof buffer, n.d);
    std::string text(buffer, r.ptr);
    // Reals also show their bit pattern, because the comparison is by bits: 1.5 prints as 1.5
    // (0x3ff8000000000000), and two values that differ in the last bit can be told apart.
    if (!n.isInt) {
        uint64_t bits;
        std::memcpy(&bits, &n.d, sizeof bits);
        char hex[24];
        auto h = std::to_chars(hex, hex + sizeof hex, bits, 16);
        text += " (0x" + std::string(hex, h.ptr) + ")";
    }
    return text;
}

// Equality by representation, not by value: 0.0 and -0.0 differ, with no tolerance for rounding.
// NaNs are the exception and match each other whatever their payload.
bool SameBits(double a, double b)
{
    if (std::isnan(a) && std::isnan(b))
        return true;
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool SameNumber(const FbxTreeNumber& a, const FbxTreeNumber& b)
{
    // Integers are compared as integers because a double cannot hold all of them: 9007199254740992
    // and 9007199254740993 have the same double. A mixed pair such as 3 and 3.0 is equal through
    // the doubles.
    if (a.isInt && b.isInt)
        return a.i == b.i;
    return SameBits(a.d, b.d);
}

std::string Quoted(const std::string& s)
{
    return "\"" + s + "\"";
}

std::string ValueText(const FbxTreeValue& v)
{
    switch (v.kind) {
    case FbxTreeValue::kNumber: return NumberText(v.number);
    case FbxTreeValue::kString: return Quoted(v.text);
    case FbxTreeValue::kBytes: return std::to_string(v.text.size()) + " raw bytes";
    case FbxTreeValue::kArray: return "array of " + std::to_string(v.array.size());
    }
    return "";
}

// Raw bytes of an ASCII file are Base64 text: decoded, for a comparison with binary bytes.
bool DecodeBase64(const std::string& text, std::string* bytes)
{
    // Four characters hold three bytes, so three quarters of the text length is enough, and the 4
    // covers the rounding of the division: 8 characters give a buffer of 10. The string is cut to
    // the decoded length afterwards.
    bytes->assign(text.size() * 3 / 4 + 4, '\0');
    const int64_t n = Base64Decode(text.data(), static_cast<int64_t>(text.size()), bytes->data(),
                                   static_cast<int64_t>(bytes->size()));
    if (n < 0)
        return false;
    bytes->resize(static_cast<size_t>(n));
    return true;
}

// An object's name without its class prefix: "Prefix::Name" in ASCII, "Name\x00\x01Prefix" in
// binary (where the stream hands over only the part before the NUL).
std::string BareObjectName(const std::string& value)
{
    // The length is passed because the text begins with a NUL, which would otherwise end it at
    // once and make the search match at position 0.
    const size_t binary = value.find(std::string("\x00\x01", 2));
    if (binary != std::string::npos)
        return value.substr(0, binary);
    // Cuts at the first "::", so "Model::a::b" becomes "a::b". A name without a prefix comes back
    // unchanged.
    const size_t ascii = value.find("::");
    return ascii == std::string::npos ? value : value.substr(ascii + 2);
}

// A trailing * matches by prefix: "LastSaved|*" accepts each name that begins with "LastSaved|",
// and a lone * accepts every name. Without it the whole name must be equal, and a * elsewhere is
// an ordinary character.
bool MatchesProperty(const std::string& pattern, const std::string& name)
{
    if (!pattern.empty() && pattern.back() == '*')
        return name.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
    return name == pattern;
}

// Holds the state of one comparison: the first difference, the id pairs found so far, and lookups
// learned from the two trees before the walk. It is copied to try out a pairing of records, so
// whatever a failed trial learned disappears with the copy. The options are held by reference and
// the templates as pointers into the actual tree, so both must stay alive and unchanged while Run
// is working.
class Comparer {
public:
    explicit Comparer(const FbxCompareOptions& options) : options_(options) {}

    // The learning steps come first, since comparing one record may need facts from a section
    // further on, such as Connections for an object's properties. The header extension is compared
    // before the other records, and these are skipped once it differs.
    FbxCompareResult Run(const FbxTree& e, const FbxTree& a)
    {
        // Type codes can be compared only when both files have them, which ASCII files do not.
        binaryPair_ = e.binary && a.binary;
        if (options_.allowExtraRecords)
            LearnTemplates(a.records);
        if (options_.connectedPropertiesMayBeAdded)
            LearnConnectedProperties(e.records);
        if (options_.idsMayDiffer)
            LearnObjectIds(e.records, a.records);
        std::vector<std::string> names;
        if (e.hasHeaderExtension != a.hasHeaderExtension) {
            Fail("FBXHeaderExtension", e.hasHeaderExtension ? "missing" : "not expected");
        } else if (e.hasHeaderExtension) {
            names.push_back("FBXHeaderExtension");
            CompareBlocks(e.headerExtension.children, a.headerExtension.children, names, "FBXHeaderExtension/",
                          false);
            names.pop_back();
        }
        if (result_.equal)
            CompareBlocks(e.records, a.records, names, "", false);
        return result_;
    }

private:
    // The property templates of the actual file, by object type record name and property name:
    // a writer leaves out properties that hold their template's value.
    void LearnTemplates(const std::vector<FbxTreeRecord>& records)
    {
        const FbxTreeRecord* definitions = Child(records, "Definitions");
        if (!definitions)
            return;
        for (const FbxTreeRecord& type : definitions->children) {
            if (type.name != "ObjectType" || type.values.empty())
                continue;
            for (const FbxTreeRecord& t : type.children) {
                if (t.name != "PropertyTemplate")
                    continue;
                const FbxTreeRecord* block = Child(t.children, "Properties70");
                if (!block)
                    continue;
                // Keeps a pointer to the record inside the actual tree, not a copy. If a type
                // lists the same property twice, the later one wins.
                for (const FbxTreeRecord& p : block->children)
                    if (p.name == "P" && !p.values.empty())
                        templates_[type.values[0].text][p.values[0].text] = &p;
            }
        }
    }

    // For every object of the expected file, the names of its properties that a connection
    // gives a source: "OP" source, owner, name; "PP" source, name, owner, name; "EP" owner, name.
    void LearnConnectedProperties(const std::vector<FbxTreeRecord>& records)
    {
        const FbxTreeRecord* connections = Child(records, "Connections");
        if (!connections)
            return;
        for (const FbxTreeRecord& c : connections->children) {
            if (c.name != "C" || c.values.empty())
                continue;
            const std::string& kind = c.values[0].text;
            // The index of the owner's id in the values, with the property name right after it.
            // For "OP" they are values 2 and 3, so the record needs at least four; 0 marks a kind
            // that names no property of an owner.
            const size_t owner = kind == "OP" ? 2 : kind == "PP" ? 3 : kind == "EP" ? 1 : 0;
            if (owner == 0 || c.values.size() <= owner + 1)
                continue;
            const FbxTreeValue& id = c.values[owner];
            const FbxTreeValue& name = c.values[owner + 1];
            if (id.kind == FbxTreeValue::kNumber && id.number.isInt && name.kind == FbxTreeValue::kString)
                connectedProperties_[id.number.i].insert(name.text);
        }
    }

    // Whether an actual "P" record is one of the current object's connected properties that
    // the expected block does not list.
    bool AddedConnectedProperty(const FbxTreeRecord& p, const std::vector<const FbxTreeRecord*>& expected) const
    {
        if (!hasCurrentObject_ || p.name != "P" || p.values.empty() || p.values[0].kind != FbxTreeValue::kString)
            return false;
        const auto it = connectedProperties_.find(currentObject_);
        if (it == connectedProperties_.end() || !it->second.count(p.values[0].text))
            return false;
        // A property that the expected block lists itself is not an addition. It stays in and is
        // compared like the others.
        for (const FbxTreeRecord* e : expected)
            if (e->name == "P" && !e->values.empty() && e->values[0].text == p.values[0].text)
                return false;
        return true;
    }

    // Drops from the actual records of an object's block what the connected-properties rule
    // allows: added "P" records, and a whole "Properties70" of only such records.
    void DropAddedConnectedProperties(const std::vector<std::string>& names,
                                      const std::vector<const FbxTreeRecord*>& ke,
                                      std::vector<const FbxTreeRecord*>& ka, std::vector<int>& ia) const
    {
        if (names.size() < 2 || names[0] != "Objects")
            return;
        // Compacts the records and their instance numbers in step, so each kept record still
        // reports the position it had in the file.
        auto drop = [&](const std::function<bool(const FbxTreeRecord&)>& added) {
            size_t kept = 0;
            for (size_t k = 0; k < ka.size(); ++k) {
                if (added(*ka[k]))
                    continue;
                ka[kept] = ka[k];
                ia[kept++] = ia[k];
            }
            ka.resize(kept);
            ia.resize(kept);
        };
        // Depth 3 is inside an object's Properties70, where single "P" records can go. Depth 2 is
        // the object's own block, where the whole Properties70 goes, but only if the expected
        // object has none.
        if (names.size() == 3 && names[2] == "Properties70") {
            drop([&](const FbxTreeRecord& r) { return AddedConnectedProperty(r, ke); });
        } else if (names.size() == 2) {
            for (const FbxTreeRecord* e : ke)
                if (e->name == "Properties70")
                    return;
            drop([&](const FbxTreeRecord& r) {
                if (r.name != "Properties70")
                    return false;
                // The expected list is empty here, so each "P" need only be a connected property
                // of the object. One other record keeps the whole block, while a block with no
                // records at all is dropped.
                for (const FbxTreeRecord& p : r.children)
                    if (!AddedConnectedProperty(p, {}))
                        return false;
                return true;
            });
        }
    }

    // The template record of an object's property, when the path is Objects/<type>/Properties70.
    const FbxTreeRecord* TemplateOf(const std::vector<std::string>& names, const std::string& property) const
    {
        if (names.size() != 3 || names[0] != "Objects" || names[2] != "Properties70")
            return nullptr;
        // The record name of the object, the second part of the path, is looked up as the type
        // name given by the first value of an "ObjectType" record.
        const auto type = templates_.find(names[1]);
        if (type == templates_.end())
            return nullptr;
        const auto p = type->second.find(property);
        return p == type->second.end() ? nullptr : p->second;
    }

    static std::vector<const FbxTreeRecord*> Pointers(const std::vector<FbxTreeRecord>& records)
    {
        std::vector<const FbxTreeRecord*> out;
        for (const FbxTreeRecord& r : records)
            out.push_back(&r);
        return out;
    }

    static std::vector<int> Indexes(size_t count)
    {
        std::vector<int> out(count);
        for (size_t k = 0; k < count; ++k)
            out[k] = static_cast<int>(k);
        return out;
    }

    void Fail(const std::string& path, const std::string& message)
    {
        // The first difference stands, and later calls do nothing. Callers need not check before
        // reporting, but loops test result_.equal to stop early.
        if (!result_.equal)
            return;
        result_.equal = false;
        result_.path = path;
        result_.message = message;
    }

    static std::string Join(const std::vector<std::string>& names)
    {
        std::string path;
        for (const auto& n : names)
            path += (path.empty() ? "" : "/") + n;
        return path;
    }

    static const FbxTreeRecord* Child(const std::vector<FbxTreeRecord>& records, const char* name, int instance = 0)
    {
        // The instance number goes down only on records whose name matches, so instance 1 is the
        // second record of that name, however many others lie between.
        for (const FbxTreeRecord& r : records)
            if (r.name == name && instance-- == 0)
                return &r;
        return nullptr;
    }

    static bool IdOf(const FbxTreeRecord* r, int64_t* id)
    {
        // Takes null as well, which lets the callers pass the result of Child without a check. The
        // output is written only on success.
        if (!r || r->values.empty() || r->values[0].kind != FbxTreeValue::kNumber || !r->values[0].number.isInt)
            return false;
        *id = r->values[0].number.i;
        return true;
    }

    void LearnId(const FbxTreeRecord* e, const FbxTreeRecord* a)
    {
        int64_t ie, ia;
        // A pair is taken only if both ids are new, so the first pairing wins and the two maps
        // stay exact inverses of each other.
        if (IdOf(e, &ie) && IdOf(a, &ia) && !forward_.count(ie) && !backward_.count(ia)) {
            forward_.emplace(ie, ia);
            backward_.emplace(ia, ie);
        }
    }

    // An object record's kind, class-prefixed name and sub-type.
    std::string ObjectKey(const FbxTreeRecord& r) const
    {
        // The id in value 0 is left out, as it may differ between the files. The parts are joined
        // by a NUL, so that "ab" with "c" and "a" with "bc" give different keys.
        std::string key = r.name;
        for (size_t k = 1; k < 3 && k < r.values.size(); ++k)
            key += std::string(1, '\0') +
                   (k == 1 && options_.objectNamePrefixMayDiffer ? BareObjectName(r.values[k].text) : r.values[k].text);
        return key;
    }

    // Ids are paired first from the objects (the n-th record of the same kind, name and
    // sub-type on both sides) and the documents, so that connections compared before them
    // resolve through the same pairs.
    void LearnObjectIds(const std::vector<FbxTreeRecord>& e, const std::vector<FbxTreeRecord>& a)
    {
        const FbxTreeRecord* eo = Child(e, "Objects");
        const FbxTreeRecord* ao = Child(a, "Objects");
        if (eo && ao) {
            std::unordered_map<std::string, std::vector<const FbxTreeRecord*>> actual;
            for (const FbxTreeRecord& r : ao->children)
                actual[ObjectKey(r)].push_back(&r);
            std::unordered_map<std::string, size_t> seen;
            for (const FbxTreeRecord& r : eo->children) {
                const std::string key = ObjectKey(r);
                // Counts earlier expected records with the same key. If three share a key and the
                // actual file has two, the third gets no pair here, and SameId can still pair its
                // id when it first meets it.
                const size_t n = seen[key]++;
                const auto it = actual.find(key);
                if (it != actual.end() && n < it->second.size())
                    LearnId(&r, it->second[n]);
            }
        }
        const FbxTreeRecord* ed = Child(e, "Documents");
        const FbxTreeRecord* ad = Child(a, "Documents");
        // The loop follows the expected documents. The actual file may have fewer, in which case
        // da is null and LearnId does nothing.
        for (int k = 0; ed && ad && Child(ed->children, "Document", k); ++k) {
            const FbxTreeRecord* de = Child(ed->children, "Document", k);
            const FbxTreeRecord* da = Child(ad->children, "Document", k);
            LearnId(de, da);
            if (de && da)
                LearnId(Child(de->children, "RootNode"), Child(da->children, "RootNode"));
        }
    }

    bool Ignored(const std::vector<std::string>& names, const FbxTreeRecord& r) const
    {
        // Builds the path from names only, for instance Objects/Material/Properties70/P, which is
        // the form the rules use.
        const std::string path = Join(names) + (names.empty() ? "" : "/") + r.name;
        for (const FbxIgnoreRule& rule : options_.ignore) {
            if (rule.path != path)
                continue;
            // A rule without a property covers every record at its path. One with a property needs
            // a string as the record's first value, so it suits "P" records, which start with
            // their property name.
            if (rule.property.empty())
                return true;
            if (!r.values.empty() && r.values[0].kind == FbxTreeValue::kString &&
                MatchesProperty(rule.property, r.values[0].text))
                return true;
        }
        return false;
    }

    // Positions that hold object ids: the first value of every object record and of
    // "Document", "RootNode", a pose's "Node" and a reference's "Object"; every integer of a
    // connection.
    static bool IsIdSite(const std::vector<std::string>& names, const std::string& record, size_t index)
    {
        // Value 0 of a connection is its kind, so ids are looked for from value 1 on. Property
        // names among those values are left alone, because CompareValue treats only pairs of
        // integers as ids.
        const std::string parent = Join(names);
        if (parent == "Connections" && record == "C")
            return index > 0;
        if (index != 0)
            return false;
        if (parent == "Objects")
            return true;
        if (parent == "Documents" && record == "Document")
            return true;
        if (parent == "Documents/Document" && record == "RootNode")
            return true;
        if (record == "Node" && names.size() >= 2 && names.back() == "PoseNode")
            return true;
        return parent == "References/Reference" && record == "Object";
    }

    bool SameId(int64_t e, int64_t a)
    {
        // Two ids not seen before become a pair, and from then on each may stand only for the
        // other. After 5 is paired with 50, both 5 against 60 and 6 against 50 fail.
        auto fe = forward_.find(e);
        auto ba = backward_.find(a);
        if (fe == forward_.end() && ba == backward_.end()) {
            forward_.emplace(e, a);
            backward_.emplace(a, e);
            return true;
        }
        return fe != forward_.end() && fe->second == a;
    }

    void CompareBlocks(const std::vector<FbxTreeRecord>& e, const std::vector<FbxTreeRecord>& a,
                       std::vector<std::string>& names, const std::string& path, bool meshBody)
    {
        // Both sides are filtered first, then handed to one of three comparisons: connections as a
        // set, expected records as a subset, or strictly position by position.
        std::vector<const FbxTreeRecord*> ke, ka;
        std::vector<int> ie, ia; // instance index of each kept record among its name
        auto keep = [&](const std::vector<FbxTreeRecord>& in, std::vector<const FbxTreeRecord*>& out,
                        std::vector<int>& index) {
            std::unordered_map<std::string, int> seen;
            for (const FbxTreeRecord& r : in) {
                // Counted before the ignore test, so a reported index is the record's position in
                // the file and not among the kept ones.
                const int i = seen[r.name]++;
                if (Ignored(names, r))
                    continue;
                out.push_back(&r);
                index.push_back(i);
            }
        };
        keep(e, ke, ie);
        keep(a, ka, ia);
        if (options_.connectedPropertiesMayBeAdded)
            DropAddedConnectedProperties(names, ke, ka, ia);
        if (options_.connectionsAnyOrder && names.size() == 1 && names[0] == "Connections") {
            CompareConnections(ke, ie, ka, path);
            return;
        }
        if (options_.allowExtraRecords) {
            CompareKeptSubset(ke, ie, ka, names, path, meshBody);
            return;
        }
        // The strict case: records at equal positions must have equal names and contents. A length
        // difference is reported only after the common part has matched, naming the first surplus
        // record.
        const size_t common = std::min(ke.size(), ka.size());
        for (size_t k = 0; k < common && result_.equal; ++k) {
            const std::string where = path + ke[k]->name + "[" + std::to_string(ie[k]) + "]";
            if (ke[k]->name != ka[k]->name) {
                Fail(where, "found record \"" + ka[k]->name + "\" instead");
                return;
            }
            CompareRecord(*ke[k], *ka[k], names, where, meshBody);
        }
        if (!result_.equal)
            return;
        if (ke.size() > common)
            Fail(path + ke[common]->name + "[" + std::to_string(ie[common]) + "]", "missing");
        else if (ka.size() > common)
            Fail(path + ka[common]->name + "[" + std::to_string(ia[common]) + "]", "not expected");
    }

    // Every expected record has its counterpart among the actual records of its name, in the
    // same order: the next equal one (a "P" record: the next of its property name); the actual
    // side may hold more.
    void CompareKeptSubset(const std::vector<const FbxTreeRecord*>& ke, const std::vector<int>& ie,
                           const std::vector<const FbxTreeRecord*>& ka, std::vector<std::string>& names,
                           const std::string& path, bool meshBody)
    {
        // Grouping by name removes the order between different names, so only the order within a
        // name can still matter.
        std::unordered_map<std::string, std::vector<const FbxTreeRecord*>> groups;
        for (const FbxTreeRecord* r : ka)
            groups[r->name].push_back(r);
        std::unordered_map<std::string, size_t> next;
        // Objects are found by id, so their order says nothing: each expected object may pair
        // with any actual one of its record name not paired yet.
        const bool anyOrder = options_.objectsAnyOrder && names.size() == 1 && names[0] == "Objects";
        std::unordered_map<std::string, std::vector<bool>> paired;
        for (size_t k = 0; k < ke.size() && result_.equal; ++k) {
            const FbxTreeRecord& e = *ke[k];
            const std::string where = path + e.name + "[" + std::to_string(ie[k]) + "]";
            // These references stay valid while later names are added, since inserting into an
            // unordered_map does not move its elements.
            const auto& group = groups[e.name];
            size_t& j = next[e.name];
            std::vector<bool>& taken = paired[e.name];
            taken.resize(group.size(), false);
            if (e.name == "P" && !e.values.empty()) {
                // Properties are written in their class's order, whatever order the file had.
                j = 0;
                // Searches from the start each time and by property name alone. The values are
                // compared further down, so a wrong value is reported as such and not as a missing
                // property.
                while (j < group.size() && !(!group[j]->values.empty() && group[j]->values[0].text == e.values[0].text))
                    ++j;
            } else {
                // The next equal one; when there is none, the next one shows the difference.
                bool found = false;
                // With actual records A, B, C and an expected B, the trial against A fails, B
                // matches, and the search for the next expected record starts at C. In any order
                // it starts at 0 instead and skips the records already taken.
                for (size_t t = anyOrder ? 0 : j; t < group.size() && !found; ++t) {
                    if (anyOrder && taken[t])
                        continue;
                    // The trial runs on a copy, so a failed attempt leaves neither a reported
                    // difference nor id pairs behind. After a match only the id maps are taken
                    // over, as later records must agree with the pairs it made.
                    Comparer trial(*this);
                    trial.CompareRecord(e, *group[t], names, where, meshBody);
                    if (trial.result_.equal) {
                        forward_ = std::move(trial.forward_);
                        backward_ = std::move(trial.backward_);
                        j = t + 1;
                        taken[t] = true;
                        found = true;
                    }
                }
                if (found)
                    continue;
                if (anyOrder) {
                    // The partner of its id shows the difference, else the first one not paired.
                    j = static_cast<size_t>(std::find(taken.begin(), taken.end(), false) - taken.begin());
                    // If every record is taken, j is already the group's size and the object is
                    // reported as missing. Otherwise a record with the paired id replaces the
                    // first free one, so the message compares the two versions of one object and
                    // not two unrelated ones.
                    int64_t id, partner;
                    const auto known = IdOf(&e, &id) ? forward_.find(id) : forward_.end();
                    for (size_t t = 0; known != forward_.end() && t < group.size(); ++t)
                        if (!taken[t] && IdOf(group[t], &partner) && partner == known->second)
                            j = t;
                }
            }
            // The actual object lacks this property. That is accepted if the expected record
            // equals the actual file's template for it, because the left out property then has the
            // same value.
            if (j >= group.size() && e.name == "P" && !e.values.empty()) {
                if (const FbxTreeRecord* t = TemplateOf(names, e.values[0].text)) {
                    Comparer trial(*this);
                    trial.CompareRecord(e, *t, names, where, meshBody);
                    if (trial.result_.equal)
                        continue;
                }
            }
            if (j >= group.size() && e.name == "Properties70" && names.size() == 2 && names[0] == "Objects") {
                // A block of properties that all hold their template's values may be left out.
                names.push_back(e.name);
                // Compares against an empty list, so each property has to pass the template check
                // above or be reported as missing. The name is pushed first because TemplateOf
                // looks for a path of three parts.
                CompareKeptSubset(Pointers(e.children), Indexes(e.children.size()), {}, names, where + "/", meshBody);
                names.pop_back();
                continue;
            }
            if (j >= group.size()) {
                Fail(where, e.name == "P" && !e.values.empty() ? "property " + Quoted(e.values[0].text) + " missing"
                                                               : "missing");
                return;
            }
            // Reached by a property found by name, or by a record for which no equal one was
            // found. In the second case the comparison is repeated on this object, not on a copy,
            // so the difference is recorded.
            CompareRecord(e, *group[j++], names, where, meshBody);
        }
    }

    std::string ConnectionText(const FbxTreeRecord& c, bool mapIds) const
    {
        // Gives a connection one text that serves as its key. With mapIds the expected ids are
        // replaced by their partners: if 5 is paired with 50, "OP" 5 0 becomes "OP" 50 0 and can
        // be looked up among the actual connections.
        std::string text;
        for (size_t k = 0; k < c.values.size(); ++k) {
            const FbxTreeValue& v = c.values[k];
            text += k ? " " : "";
            if (k > 0 && v.kind == FbxTreeValue::kNumber && v.number.isInt) {
                if (!mapIds) {
                    text += std::to_string(v.number.i);
                    continue;
                }
                // An id of no object record (the root node's 0 without a "Documents" section)
                // stands for itself, unless that id is another one's partner.
                auto it = forward_.find(v.number.i);
                if (it != forward_.end())
                    text += std::to_string(it->second);
                else if (!backward_.count(v.number.i))
                    text += std::to_string(v.number.i);
                else
                    text += "unpaired:" + std::to_string(v.number.i);
            } else {
                text += v.kind == FbxTreeValue::kNumber ? NumberText(v.number) : Quoted(v.text);
            }
        }
        return text;
    }

    // Connections as a set of links (ids through the pairs), and for every destination the
    // order of its sources, which is the order of children and materials.
    void CompareConnections(const std::vector<const FbxTreeRecord*>& ke, const std::vector<int>& ie,
                            const std::vector<const FbxTreeRecord*>& ka, const std::string& path)
    {
        // The texts are counted, not just noted, so a connection listed twice in the expected file
        // must also be there twice in the actual one.
        std::unordered_map<std::string, int> available;
        std::unordered_map<std::string, std::vector<std::string>> actualOrder;
        // Splits "OP" 50 0 "Color" into the source 50 and the destination "OP" 0 "Color". The kind
        // stays with the destination, so links of different kinds to one object are ordered
        // separately.
        auto split = [](const std::string& text, std::string* source, std::string* destination) {
            // kind, source, then the destination's values
            const size_t a = text.find(' ');
            const size_t b = a == std::string::npos ? a : text.find(' ', a + 1);
            *source = a == std::string::npos ? "" : text.substr(a + 1, b == std::string::npos ? b : b - a - 1);
            *destination = text.substr(0, a == std::string::npos ? text.size() : a) + " " +
                           (b == std::string::npos ? "" : text.substr(b + 1));
        };
        for (const FbxTreeRecord* c : ka) {
            const std::string text = ConnectionText(*c, false);
            ++available[text];
            std::string source, destination;
            split(text, &source, &destination);
            actualOrder[destination].push_back(source);
        }
        std::unordered_map<std::string, size_t> position;
        for (size_t k = 0; k < ke.size(); ++k) {
            const std::string where = path + "C[" + std::to_string(ie[k]) + "]";
            const std::string text = ConnectionText(*ke[k], true);
            int& count = available[text];
            // Looking up an unknown text adds it with a count of 0, so a connection that is absent
            // and one whose copies are used up end here alike.
            if (count == 0) {
                Fail(where, "no connection " + ConnectionText(*ke[k], false) + " (" + text + " in the output)");
                return;
            }
            --count;
            std::string source, destination;
            split(text, &source, &destination);
            const auto& order = actualOrder[destination];
            size_t& p = position[destination];
            // Moves forward through the actual sources of this destination and does not go back.
            // With actual sources A, B, C, the expected A, C passes by skipping B, while C, A
            // fails, since A lies behind by then.
            while (p < order.size() && order[p] != source)
                ++p;
            if (p == order.size()) {
                Fail(where, "connection " + ConnectionText(*ke[k], false) + " comes in another order among the sources of its destination");
                return;
            }
            ++p;
        }
        // The counts still above 0 are actual connections that no expected one used. They are an
        // error unless extra records are allowed.
        if (!options_.allowExtraRecords) {
            for (size_t k = 0; k < ka.size(); ++k) {
                const std::string text = ConnectionText(*ka[k], false);
                if (available[text] > 0) {
                    Fail(path + "C", "connection " + text + " not expected");
                    return;
                }
            }
        }
    }

    void CompareRecord(const FbxTreeRecord& e, const FbxTreeRecord& a, std::vector<std::string>& names,
                       const std::string& where, bool meshBody)
    {
        if (e.values.size() != a.values.size()) {
            Fail(where, std::to_string(a.values.size()) + " values instead of " + std::to_string(e.values.size()));
            return;
        }
        // Only the "Vertices" directly in a mesh geometry's block are meant, and of these only the
        // first value, the coordinate array.
        const bool grounded = options_.groundedMeshes && meshBody && e.name == "Vertices";
        const bool object = names.size() == 1 && names[0] == "Objects";
        for (size_t k = 0; k < e.values.size() && result_.equal; ++k) {
            // Value 1 of an object is its name. It is compared here without the class prefix and
            // then skipped, so the type code and text checks of CompareValue do not see it.
            if (object && k == 1 && options_.objectNamePrefixMayDiffer && e.values[k].kind == FbxTreeValue::kString &&
                a.values[k].kind == FbxTreeValue::kString) {
                if (BareObjectName(e.values[k].text) != BareObjectName(a.values[k].text))
                    Fail(where + " value 1", ValueText(a.values[k]) + " instead of " + ValueText(e.values[k]));
                continue;
            }
            const bool idSite = options_.idsMayDiffer && IsIdSite(names, e.name, k);
            CompareValue(e.values[k], a.values[k], where + " value " + std::to_string(k), idSite,
                         grounded && k == 0);
        }
        if (!result_.equal)
            return;
        if (e.hasBlock != a.hasBlock) {
            Fail(where, e.hasBlock ? "its block is missing" : "has a block that is not expected");
            return;
        }
        // The body of a mesh: "Geometry" with the sub-type "Mesh" directly under "Objects".
        const bool mesh = names.size() == 1 && names[0] == "Objects" && e.name == "Geometry" && e.values.size() >= 3 &&
                          e.values[2].kind == FbxTreeValue::kString && e.values[2].text == "Mesh";
        // The object whose block is compared, for the connected-properties rule.
        const bool wasInObject = hasCurrentObject_;
        const int64_t outerObject = currentObject_;
        // Only records directly under Objects change the current object. Deeper records keep it,
        // so a "P" two levels down still knows its owner, and the old state is put back below.
        if (object)
            hasCurrentObject_ = IdOf(&e, &currentObject_);
        // The list of names is shared by reference with trial comparisons, so the push must be
        // undone. The early returns above all come before it.
        names.push_back(e.name);
        CompareBlocks(e.children, a.children, names, where + "/", mesh);
        names.pop_back();
        hasCurrentObject_ = wasInObject;
        currentObject_ = outerObject;
    }

    void CompareValue(const FbxTreeValue& e, const FbxTreeValue& a, const std::string& where, bool idSite,
                      bool grounded)
    {
        if (binaryPair_ && e.code != a.code) {
            Fail(where, std::string("type '") + a.code + "' instead of '" + e.code + "'");
            return;
        }
        if (e.kind != a.kind) {
            // An ASCII value has no type: its text stands for whatever the other side holds.
            const FbxTreeValue* text = e.code == 0 ? &e : (a.code == 0 ? &a : nullptr);
            const FbxTreeValue* other = text == &e ? &a : &e;
            if (text && other->kind == FbxTreeValue::kString && text->kind == FbxTreeValue::kNumber) {
                // ASCII turns a string such as "12" into a number, so its kept text is compared
                // with the string of the binary side. Different texts go on to the general message
                // below.
                if (text->text == other->text)
                    return;
            } else if (text && other->kind == FbxTreeValue::kBytes && text->kind == FbxTreeValue::kString) {
                // The ASCII side holds encoded text, so it is decoded before the bytes are
                // compared. A text that cannot be decoded counts as a difference.
                std::string bytes;
                if (DecodeBase64(text->text, &bytes) && bytes == other->text)
                    return;
                Fail(where, "raw bytes differ");
                return;
            }
            Fail(where, ValueText(a) + " instead of " + ValueText(e));
            return;
        }
        switch (e.kind) {
        case FbxTreeValue::kNumber:
            // At an id position two integers must be partners, not equal. A pair that is not made
            // of integers falls through to the plain comparison.
            if (idSite && e.number.isInt && a.number.isInt) {
                if (!SameId(e.number.i, a.number.i))
                    Fail(where, "id " + NumberText(a.number) + " does not stand for id " + NumberText(e.number));
                return;
            }
            if (!SameNumber(e.number, a.number))
                Fail(where, NumberText(a.number) + " instead of " + NumberText(e.number));
            return;
        case FbxTreeValue::kString:
        case FbxTreeValue::kBytes:
            if (e.text != a.text)
                Fail(where, ValueText(a) + " instead of " + ValueText(e));
            return;
        case FbxTreeValue::kArray:
            CompareArray(e.array, a.array, where, grounded);
            return;
        }
    }

    void CompareArray(const std::vector<FbxTreeNumber>& e, const std::vector<FbxTreeNumber>& a,
                      const std::string& where, bool grounded)
    {
        if (e.size() != a.size()) {
            Fail(where, "array of " + std::to_string(a.size()) + " instead of " + std::to_string(e.size()));
            return;
        }
        // NaN stands for no minimum. It remains if the mesh is not grounded or holds no usable Z,
        // and the loop below then compares the elements as they are.
        double minZ = std::numeric_limits<double>::quiet_NaN();
        if (grounded) {
            // The array is x, y, z in turn, so Z sits at indexes 2, 5, 8. NaN coordinates are
            // passed over when looking for the minimum.
            for (size_t k = 2; k < e.size(); k += 3)
                if (!std::isnan(e[k].d) && (std::isnan(minZ) || e[k].d < minZ))
                    minZ = e[k].d;
        }
        for (size_t k = 0; k < e.size(); ++k) {
            if (grounded && k % 3 == 2 && !std::isnan(minZ)) {
                // The actual mesh must be the expected one moved to stand on Z 0: expected heights
                // 2, 5, 3 have the minimum 2 and must come out as 0, 3, 1. The result is compared
                // by bits, so the file must come from the same double subtraction.
                const double z = e[k].d - minZ;
                if (!SameBits(z, a[k].d)) {
                    Fail(where, "Z at element " + std::to_string(k) + " is " + NumberText(a[k]) + ", not " +
                                    NumberText(RealNumber(z)) + " (" + NumberText(e[k]) + " - minimum " +
                                    NumberText(RealNumber(minZ)) + ")");
                    return;
                }
                continue;
            }
            if (!SameNumber(e[k], a[k])) {
                Fail(where, "element " + std::to_string(k) + " is " + NumberText(a[k]) + " instead of " +
                                NumberText(e[k]));
                return;
            }
        }
    }

    const FbxCompareOptions& options_;
    // Filled by Fail alone. Trials read its equal flag to learn whether two records match.
    FbxCompareResult result_;
    bool binaryPair_ = false;
    // Expected id to actual id; backward_ holds the reverse. LearnId and SameId add to both
    // together, so neither id of a pair can be used again.
    std::unordered_map<int64_t, int64_t> forward_;
    // Object type name, then property name, to the "P" record in the actual tree. It stays empty
    // unless extra records are allowed, and TemplateOf then finds nothing.
    std::unordered_map<std::string, std::unordered_map<std::string, const FbxTreeRecord*>> templates_;
    std::unordered_map<int64_t, int64_t> backward_;
    // The id of an expected object to the names of its properties that a connection feeds. The
    // keys are expected ids, which is why CompareRecord takes the current object from the expected
    // record.
    std::unordered_map<int64_t, std::unordered_set<std::string>> connectedProperties_;
    bool hasCurrentObject_ = false;
    int64_t currentObject_ = 0;
};

// ---- Writing ----

void WriteValue(FbxFieldStream& s, const FbxTreeValue& v)
{
    const FbxTreeNumber& n = v.number;
    // Values read from a binary file go out under their own type code. The casts undo the widening
    // done on reading, so a value that came from the same code keeps its value.
    switch (v.code) {
    case 'C': s.WriteCharValue(v.text.empty() ? ' ' : v.text[0]); return;
    case 'Z': s.WriteByteValue(static_cast<int8_t>(n.i)); return;
    case 'Y': s.WriteShortValue(static_cast<int16_t>(n.i)); return;
    case 'I': s.WriteIntValue(static_cast<int32_t>(n.i)); return;
    case 'L': s.WriteInt64Value(n.i); return;
    case 'F': s.WriteFloatValue(static_cast<float>(n.d)); return;
    case 'D': s.WriteDoubleValue(n.d); return;
    case 'S': s.WriteStringValue(v.text.c_str()); return;
    // Raw bytes are passed with their length because they may contain NULs, at which the C string
    // calls used for text would stop.
    case 'R': (void)s.WriteBytesValue(v.text.data(), static_cast<int64_t>(v.text.size())); return; // failures show in the stream's status
    default: break;
    }
    if (v.kind == FbxTreeValue::kArray) {
        const int64_t count = static_cast<int64_t>(v.array.size());
        // The elements were widened on reading and are narrowed again for the code. Arrays from
        // ASCII files have no code and go out as doubles, which is how they were read.
        if (v.code == 'i') {
            std::vector<int32_t> ints;
            for (const auto& x : v.array)
                ints.push_back(static_cast<int32_t>(x.i));
            s.WriteIntArray(count, ints.data());
        } else if (v.code == 'l') {
            std::vector<int64_t> longs;
            for (const auto& x : v.array)
                longs.push_back(x.i);
            s.WriteInt64Array(count, longs.data());
        } else if (v.code == 'f') {
            std::vector<float> floats;
            for (const auto& x : v.array)
                floats.push_back(static_cast<float>(x.d));
            s.WriteFloatArray(count, floats.data());
        } else {
            std::vector<double> doubles;
            for (const auto& x : v.array)
                doubles.push_back(x.d);
            s.WriteDoubleArray(count, doubles.data());
        }
        return;
    }
    // Values without a binary code: by kind.
    if (v.kind == FbxTreeValue::kNumber) {
        // Values from ASCII files land here. The original integer width is unknown, so integers
        // are written with 64 bits to lose nothing.
        if (n.isInt)
            s.WriteInt64Value(n.i);
        else
            s.WriteDoubleValue(n.d);
    } else {
        s.WriteStringValue(v.text.c_str());
    }
}

void WriteRecords(FbxFieldStream& s, const std::vector<FbxTreeRecord>& records)
{
    // The calls must nest: a record's values come before its block, and the block is closed before
    // the field. The recursion writes each child between its parent's block calls.
    for (const FbxTreeRecord& r : records) {
        s.BeginWriteField(r.name.c_str());
        for (const FbxTreeValue& v : r.values)
            WriteValue(s, v);
        if (r.hasBlock) {
            s.BeginWriteBlock();
            WriteRecords(s, r.children);
            s.EndWriteBlock();
        }
        s.EndWriteField();
    }
}

} // namespace

FbxCompareOptions SaveCompareOptions()
{
    // Options for comparing a file with its saved copy. The ignored records are the version,
    // stamps, creator entries and document paths, so differences there are not reported.
    FbxCompareOptions o;
    o.groundedMeshes = true;
    o.connectedPropertiesMayBeAdded = true;
    o.ignore = {
        // The tool saves every file as 7.5.
        {"FBXHeaderExtension/FBXVersion", ""},
        {"FBXHeaderExtension/CreationTimeStamp", ""},
        {"FBXHeaderExtension/Creator", ""},
        {"FBXHeaderExtension/EncryptionType", ""},
        {"FileId", ""},
        {"CreationTime", ""},
        {"Creator", ""},
    };
    // Two places times three properties make six rules. The rules need the "P" at the end of the
    // path, because the property name is checked against that record's first value.
    for (const char* info : {"FBXHeaderExtension/SceneInfo/Properties70/P", "Documents/Document/SceneInfo/Properties70/P"})
        for (const char* property : {"DocumentUrl", "SrcDocumentUrl", "LastSaved|*"})
            o.ignore.push_back({info, property});
    return o;
}

FbxCompareOptions ForeignSaveCompareOptions()
{
    // Starts from the save rules and loosens them: objects and connections may come in any order,
    // and the actual file may hold more. Ignoring the definitions only skips their comparison; the
    // templates are still learned from them to excuse properties that were left out.
    FbxCompareOptions o = SaveCompareOptions();
    o.allowExtraRecords = true;
    o.objectsAnyOrder = true;
    o.connectionsAnyOrder = true;
    o.skipDanglingLayerEntries = true;
    o.objectNamePrefixMayDiffer = true;
    // Counts and property templates come from the writer's own class tables.
    o.ignore.push_back({"Definitions", ""});
    // Layer elements are written with the record version of what the writer puts in them.
    for (const char* element : {"LayerElementNormal", "LayerElementBinormal", "LayerElementTangent", "LayerElementUV",
                                "LayerElementColor", "LayerElementMaterial", "LayerElementSmoothing",
                                "LayerElementVisibility", "LayerElementPolygonGroup", "LayerElementEdgeCrease",
                                "LayerElementVertexCrease", "LayerElementHole", "LayerElementUserData"})
        o.ignore.push_back({std::string("Objects/Geometry/") + element + "/Version", ""});
    // Deformers are written with the writer's own record versions.
    o.ignore.push_back({"Objects/Deformer/Version", ""});
    // The single-property channels of Lambert and Phong materials are made again from the
    // colour/factor pairs on writing.
    for (const char* channel : {"Emissive", "Ambient", "Diffuse", "Specular", "Shininess", "Opacity", "Reflectivity"})
        o.ignore.push_back({"Objects/Material/Properties70/P", channel});
    return o;
}

FbxCompareOptions FixedPointCompareOptions()
{
    // Stricter than the save options: the header's version and creator are compared here, and no
    // rule excuses a difference in document paths.
    FbxCompareOptions o;
    // Connections are written object by object in the scene's object order, which is the
    // file's order on reading: the first save of a file whose objects are not in the writer's
    // class order moves links between destinations once more on the second save.
    o.connectionsAnyOrder = true;
    o.ignore = {
        {"FBXHeaderExtension/CreationTimeStamp", ""},
        {"FBXHeaderExtension/EncryptionType", ""},
        // The identity records of binary files: the file id and creation time change with the
        // time, and ASCII files have none of the three.
        {"FileId", ""},
        {"CreationTime", ""},
        {"Creator", ""},
    };
    return o;
}

bool LoadFbxTree(const std::string& path, FbxTree* tree, std::string* error)
{
    *tree = FbxTree();
    // Files of 7500 and later have 8-byte record headers, earlier ones 4-byte headers.
    for (bool eightBytes : {true, false}) {
        // Each attempt gets its own status and stream, so an error left by the first header size
        // cannot be taken for one of the second.
        FbxReturnStatus status;
        FbxFieldStream s(eightBytes, &status);
        s.SetVersion7Mode(true);
        *tree = FbxTree();
        TreeHeader header(tree);
        if (!s.OpenFile(path.c_str(), nullptr, false, true, &header)) {
            // A header block that was reached but could not be read is reported at once with its
            // own message, without trying the other header size.
            if (!header.ok_) {
                *error = header.error_;
                return false;
            }
            // A failure without a status code on the first attempt leads to the second one with
            // 4-byte headers. An error code, or a failure of the second attempt, is final.
            if (status.Code() != 0 || !eightBytes) {
                *error = path + ": cannot be opened: " + std::string(status.Message());
                return false;
            }
            continue;
        }
        tree->binary = s.IsBinary();
        tree->version = s.FileVersion();
        // The header extension was already collected during OpenFile, so this reads the records
        // after it. The section and file are closed whether or not this works.
        const bool ok = ReadBlock(s, tree->binary, "", &tree->records, error);
        s.CloseSection();
        // A file that was read needs nothing from its close.
        (void)s.FileClose();
        return ok;
    }
    return false;
}

bool WriteFbxTree(const FbxTree& tree, const std::string& path, bool binary, int32_t version, bool compressArrays,
                  std::string* error)
{
    FbxReturnStatus status;
    // The header size has to fit the version from the start: 8-byte record headers from 7500 on,
    // 4-byte ones below.
    FbxFieldStream s(version >= 7500, &status);
    s.SetVersion7Mode(true);
    s.SetCompressArrays(compressArrays);
    bool ok = s.CreateFile(path.c_str(), nullptr, version, binary, false) && s.WriteFileHeader();
    if (ok) {
        s.BeginHeaderExtension();
        if (tree.hasHeaderExtension) {
            // The version written in the header extension is the file's.
            std::vector<FbxTreeRecord> records = tree.headerExtension.children;
            // Works on a copy, so the caller's tree keeps its version. The record's values are
            // replaced by one integer with the code for 32 bits, so it agrees with the version
            // passed to CreateFile.
            for (FbxTreeRecord& r : records)
                if (r.name == "FBXVersion") {
                    FbxTreeValue v;
                    v.kind = FbxTreeValue::kNumber;
                    v.code = 'I';
                    v.number = {static_cast<double>(version), version, true};
                    r.values = {v};
                }
            WriteRecords(s, records);
        }
        else
            s.WriteHeaderExtension(nullptr);
        s.EndHeaderExtension();
        // The body may start only after the header extension is closed. If this fails, no records
        // are written, but the file is still closed below.
        ok = s.BeginSectionBody();
    }
    if (ok) {
        // A binary section starts with identity records of the stream's own.
        std::vector<FbxTreeRecord> body;
        for (const FbxTreeRecord& r : tree.records)
            if (!binary || (r.name != "FileId" && r.name != "CreationTime" && r.name != "Creator"))
                body.push_back(r);
        // For a binary file the three identity records of the tree were left out above, or the
        // section would hold them twice. An ASCII file gets them from the tree.
        WriteRecords(s, body);
        s.CloseSection();
    }
    // FileClose stands first so that it runs even after an earlier failure. The status is read
    // after it, which also catches errors that the write calls did not return.
    ok = s.FileClose() && ok && status.Code() == 0;
    if (!ok)
        *error = path + ": cannot be written: " + std::string(status.Message());
    return ok;
}

namespace {
void DumpRecords(const std::vector<FbxTreeRecord>& records, int depth, std::string* out)
{
    for (const FbxTreeRecord& r : records) {
        // One tab for each level of depth. A record prints as its name, a colon and its values,
        // for instance Version: 101, followed by its block in braces if it has one.
        out->append(static_cast<size_t>(depth), '\t');
        *out += r.name + ":";
        for (size_t k = 0; k < r.values.size(); ++k)
            *out += (k ? ", " : " ") + ValueText(r.values[k]);
        *out += r.hasBlock ? " {\n" : "\n";
        DumpRecords(r.children, depth + 1, out);
        if (r.hasBlock) {
            out->append(static_cast<size_t>(depth), '\t');
            *out += "}\n";
        }
    }
}
} // namespace

std::string DumpFbxTree(const FbxTree& tree)
{
    std::string out = std::string(tree.binary ? "binary " : "ASCII ") + std::to_string(tree.version) + "\n";
    // The header extension is stored apart from the other records, so it is put in a list of its
    // own and printed first.
    if (tree.hasHeaderExtension)
        DumpRecords({tree.headerExtension}, 0, &out);
    DumpRecords(tree.records, 0, &out);
    return out;
}

namespace {
// Drops the "LayerElement" entries of every geometry's "Layer" records that name an element
// record kind the geometry holds fewer of than the entry's typed index needs.
void SkipDanglingLayerEntries(FbxTree* tree)
{
    for (FbxTreeRecord& objects : tree->records) {
        if (objects.name != "Objects")
            continue;
        for (FbxTreeRecord& geometry : objects.children) {
            if (geometry.name != "Geometry")
                continue;
            std::unordered_map<std::string, int64_t> elements;
            // Counts the element records directly in the geometry, by full name. The entries
            // inside a "Layer" lie one level deeper and are not counted.
            for (const FbxTreeRecord& r : geometry.children)
                if (r.name.rfind("LayerElement", 0) == 0)
                    ++elements[r.name];
            for (FbxTreeRecord& layer : geometry.children) {
                if (layer.name != "Layer")
                    continue;
                auto& entries = layer.children;
                entries.erase(std::remove_if(entries.begin(), entries.end(),
                                             [&](const FbxTreeRecord& entry) {
                                                 if (entry.name != "LayerElement")
                                                     return false;
                                                 std::string type;
                                                 int64_t index = 0;
                                                 for (const FbxTreeRecord& f : entry.children) {
                                                     if (f.name == "Type" && !f.values.empty())
                                                         type = f.values[0].text;
                                                     if (f.name == "TypedIndex" && !f.values.empty())
                                                         index = f.values[0].number.i;
                                                 }
                                                 // Entries for materials and textures are kept even
                                                 // if their element record is absent, so they still
                                                 // take part in the comparison.
                                                 if (type == "LayerElementMaterial" || type == "LayerElementTexture" ||
                                                     type.find("Textures") != std::string::npos)
                                                     return false;
                                                 // Typed index 1 needs two records of the kind: with
                                                 // one, 1 <= 1 drops the entry, while index 0 is
                                                 // kept. An entry without a type is looked up under
                                                 // an empty name, counts 0 records and is dropped as
                                                 // well.
                                                 return elements[type] <= index;
                                             }),
                              entries.end());
            }
        }
    }
}
} // namespace

FbxCompareResult CompareFbxTrees(const FbxTree& expected, const FbxTree& actual, const FbxCompareOptions& options)
{
    if (options.skipDanglingLayerEntries) {
        // Prunes a copy, so the caller's tree is untouched. Only the expected side is pruned; such
        // an entry in the actual file is then an extra record, which passes only if the options
        // allow it.
        FbxTree pruned = expected;
        SkipDanglingLayerEntries(&pruned);
        return Comparer(options).Run(pruned, actual);
    }
    return Comparer(options).Run(expected, actual);
}

FbxCompareResult CompareFbxFiles(const std::string& expected, const std::string& actual,
                                 const FbxCompareOptions& options)
{
    FbxTree e, a;
    std::string error;
    FbxCompareResult r;
    // The second file is loaded only if the first one could be. A failed load is returned as a
    // difference with the load error as its message, so a caller who checks just the equal flag
    // does not take an unreadable file for a match.
    if (!LoadFbxTree(expected, &e, &error) || !LoadFbxTree(actual, &a, &error)) {
        r.equal = false;
        r.message = error;
        return r;
    }
    return CompareFbxTrees(e, a, options);
}
