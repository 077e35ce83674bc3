// Preset files of the IO settings: one XML element per option, its label, UI flags, data type
// and value as attributes. Reading applies a file to the options that exist; it never creates,
// removes or retypes an option. Files are parsed without entity substitution, DTD loading or
// network access.

#include "io/io_settings_presets.h"

#include "foundation/file_system.h"
#include "foundation/memory.h"
#include "foundation/ordered_map.h"
#include "foundation/path_tools.h"
#include "foundation/sorted_map.h"
#include "foundation/text.h"
#include "foundation/xml_library.h"
#include "foundation/xml_util.h"
#include "object/property_type.h"

#include <charconv>
#include <climits>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

// libxml2 strings are unsigned bytes holding UTF-8. These two casts change only the pointer type,
// so nothing is copied and ownership stays where it was.
const xmlChar* X(const char* text) { return reinterpret_cast<const xmlChar*>(text); }
const char* C(const xmlChar* text) { return reinterpret_cast<const char*>(text); }

// A null name counts as blank, so the callers below need only this one test before handing a name
// to libxml2.
bool HasBlank(const char* name) { return !name || std::strpbrk(name, " \t\r\n") != nullptr; }

// Moves libxml2 text into memory that callers release with FbxMemFree. Null comes back for null
// input or a failed allocation, while an empty string gives a one-byte copy, so a present but
// empty value stays distinct from a missing one.
char* CopyText(const xmlChar* text)
{
    if (!text)
        return nullptr;
    size_t size = std::strlen(C(text)) + 1;
    char* copy = static_cast<char*>(FbxMemAlloc(size));
    if (copy)
        std::memcpy(copy, text, size);
    return copy;
}

// Owns a value returned by PresetAttribute.
struct AttributeText {
    // Null when the attribute is missing, which the bool conversion reports; an empty attribute
    // still tests true. Copying is deleted because two owners would free the same text.
    char* text;
    AttributeText(xmlNodePtr element, const char* name) : text(FbxIOSettings::PresetAttribute(element, name)) {}
    ~AttributeText() { FbxMemFree(text); }
    AttributeText(const AttributeText&) = delete;
    AttributeText& operator=(const AttributeText&) = delete;
    explicit operator bool() const { return text != nullptr; }
};

const char* Flag(uint32_t flags, uint32_t bit) { return (flags & bit) ? "1" : "0"; }

// Leading blanks and a sign, then digits up to the first other character; 0 without digits.
// Values beyond 32 bits saturate.
int32_t ParseInteger(const char* text)
{
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\f' || *text == '\v')
        ++text;
    bool negative = *text == '-';
    if (*text == '+' || *text == '-')
        ++text;
    // The sum is kept in 64 bits and held at 2147483648 after each digit, so a digit string of any
    // length cannot overflow it. That cap is one above INT32_MAX so that "-2147483648" still
    // negates to the lowest 32-bit value, while "2147483648" is cut to 2147483647 by the last
    // test. "12abc" gives 12.
    int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        if (value > static_cast<int64_t>(INT32_MAX) + 1)
            value = static_cast<int64_t>(INT32_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        value = INT32_MAX;
    return static_cast<int32_t>(value);
}

// Leading blanks and a "+" accepted; 0 when nothing parses. Independent of the locale.
double ParseNumber(const char* text)
{
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\f' || *text == '\v')
        ++text;
    if (*text == '+')
        ++text;
    // from_chars skips no blanks and rejects a leading "+", hence the two steps before it. It
    // stops at the first character that does not fit, so "2.5 cm" gives 2.5, and a number out of
    // range such as "1e999" gives 0.
    double value = 0.0;
    auto result = std::from_chars(text, text + std::strlen(text), value, std::chars_format::general);
    return result.ec == std::errc() ? value : 0.0;
}

// "%g": six significant digits, the shorter of fixed and exponent forms.
void FormatNumber(double value, char* buffer, size_t size)
{
    // to_chars writes no terminator, so one byte is held back for it. If the text does not fit,
    // the buffer becomes an empty string. 1234567.0 comes out as "1.23457e+06".
    auto result = std::to_chars(buffer, buffer + size - 1, value, std::chars_format::general, 6);
    *(result.ec == std::errc() ? result.ptr : buffer) = '\0';
}

void FormatInteger(int32_t value, char* buffer, size_t size)
{
    auto result = std::to_chars(buffer, buffer + size - 1, value);
    *(result.ec == std::errc() ? result.ptr : buffer) = '\0';
}

int32_t LimitAsInteger(double limit)
{
    // Only NaN differs from itself, and it becomes 0. The range tests must come before the cast,
    // because converting a double outside the int32_t range is undefined behaviour. 3e9 becomes
    // 2147483647, and -7.9 is cut toward zero to -7.
    if (!(limit == limit))
        return 0;
    if (limit >= 2147483647.0)
        return INT32_MAX;
    if (limit <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(limit);
}

// A built-in type that is not valid matches no option.
bool IsType(const FbxPropertyRef& option, FbxDataTypeIndex index)
{
    const FbxPropertyType& type = FbxBuiltinDataType(index);
    return type.IsValid() && option.GetDataType() == type;
}

// How the reader interprets an element's "v" text. Other means that the value is left alone,
// though flags, label and children are still applied.
enum class ParseType { KString, Bool, Number, Enum, Integer, Time, Other };

// Maps the file's "dt" text to a way of parsing, comparing case-sensitively. A missing or unknown
// name falls back to text. The option's own data type is not looked at here.
ParseType ParseTypeOf(const char* dt)
{
    if (!dt)
        return ParseType::KString;
    static constexpr struct {
        const char* name;
        ParseType type;
    } kTypes[] = {
        {"Bool", ParseType::Bool},        {"Number", ParseType::Number},   {"KString", ParseType::KString},
        {"Enum", ParseType::Enum},        {"Alias", ParseType::Enum},      {"Integer", ParseType::Integer},
        {"Time", ParseType::Time},        {"Presets", ParseType::Other},   {"Statistics", ParseType::Other},
        {"Units", ParseType::Other},      {"Warning", ParseType::KString},
    };
    for (const auto& entry : kTypes) {
        if (std::strcmp(entry.name, dt) == 0)
            return entry.type;
    }
    return ParseType::KString;
}

// Builds the whole document in memory, then writes it in one call. The path is checked first, so a
// bad path costs no tree walk.
bool SaveOption(FbxIOSettings& settings, const char* path, const FbxPropertyRef& option)
{
    if (!path || !*path)
        return false;
    // A missing folder fails here, before libxml2 would print its own error.
    if (const char* slash = std::strrchr(path, '/'); slash && slash != path) {
        // The length leaves out the slash itself: "/tmp/a/x.xml" checks "/tmp/a". A bare file
        // name, or a file directly below "/", skips the check.
        FbxText folder(path, static_cast<size_t>(slash - path));
        if (!FbxPathTools::FolderExists(folder.CStr()))
            return false;
    }
    const FbxXmlLibrary* xml = FbxXml();
    xmlDocPtr document = xml ? xml->NewDoc(X("1.0")) : nullptr;
    if (!document)
        return false;
    // With a null parent, the option's element becomes the document element, and the options below
    // it hang from there.
    settings.WritePresetTree(document, nullptr, option);
    // The document element carries only the option's name; an option below a top group also
    // gets its path, so that the file reads back into the same option.
    xmlNodePtr root = xml->DocGetRootElement(document);
    // A top group's parent is the root property, which has id 0, so its name alone is enough for
    // FindOption. An option such as "Import|AdvOptGrp" has a parent with another id and needs its
    // full path.
    FbxPropertyRef parent = option.GetParent();
    if (root && parent.IsValid() && parent.GetId() != 0)
        FbxIOSettings::AddAttribute(root, "path", option.GetHierarchicalName().CStr());
    // The save call returns -1 on failure and otherwise the number of bytes written; the final 1
    // asks for indented output. Freeing the document afterwards also frees every element linked
    // into it, so none may be freed separately.
    bool saved = xml->SaveFormatFileEnc(path, document, "utf-8", 1) != -1;
    xml->FreeDoc(document);
    return saved;
}

// Ordering for the set of enum items below. Str accepts a C string or an FbxText and treats a null
// C string as empty, so keys of either kind can be compared.
struct NoCaseOrder {
    static const char* Str(const char* s) { return s ? s : ""; }
    static const char* Str(const FbxText& t) { return t.CStr(); }
    template <class A, class B>
    int operator()(const A& a, const B& b) const
    {
        return CompareNamesNoCase(Str(a), Str(b));
    }
};

// The enum items of an element ("enumItem_0", "enumItem_1", ...) in index order, found in one
// pass over its attributes; stops at the first missing index.
void AddEnumItems(xmlNodePtr element, const FbxPropertyRef& option)
{
    static constexpr char kPrefix[] = "enumItem_";
    constexpr size_t kPrefixLength = sizeof(kPrefix) - 1;
    // The attribute count bounds the useful indices: with n attributes, an unbroken run from 0 can
    // reach n - 1 at most. A larger index could only follow a gap, where reading stops anyway, so
    // n slots are enough and a huge index in the file cannot enlarge the array.
    int32_t count = 0;
    for (xmlAttrPtr a = element->properties; a; a = a->next)
        ++count;
    if (count == 0)
        return;
    auto** slots = static_cast<xmlAttrPtr*>(FbxMemAlloc(sizeof(xmlAttrPtr) * static_cast<size_t>(count)));
    if (!slots)
        return;
    // A null slot marks a missing index and ends the loop that collects the items.
    for (int32_t i = 0; i < count; ++i)
        slots[i] = nullptr;
    for (xmlAttrPtr a = element->properties; a; a = a->next) {
        const char* name = C(a->name);
        if (std::strncmp(name, kPrefix, kPrefixLength) != 0)
            continue;
        // "enumItem_12" yields 12. "enumItem_" has no digits and "enumItem_1x" does not end after
        // the number, so both are skipped.
        const char* digits = name + kPrefixLength;
        int32_t index = -1;
        auto result = std::from_chars(digits, digits + std::strlen(digits), index);
        if (result.ec != std::errc() || *result.ptr != '\0' || index < 0 || index >= count)
            continue;
        // "%d" names only: no leading zeros or signs.
        if (digits[0] == '0' && digits[1] != '\0')
            continue;
        // The first attribute found for an index keeps the slot.
        if (!slots[index])
            slots[index] = a;
    }
    // The option's items (ignoring ASCII case, as FbxIOSettings::HasEnumText does), kept as
    // they grow, so an item is looked up once rather than against the whole list.
    FbxOrderedSet<FbxText, NoCaseOrder> known;
    // Seeded with the option's present items, so that an item already in the list is not added
    // again by the file.
    for (int32_t i = 0, n = option.GetEnumCount(); i < n; ++i)
        if (const char* item = option.GetEnumValue(i))
            known.InsertKey(FbxText(item));
    // The new items go to the option in one call: adding them one by one would look each up in
    // the whole list again.
    try {
        std::vector<FbxText, FbxHandlerAllocator<FbxText>> items;
        for (int32_t i = 0; i < count && slots[i]; ++i) {
            // Returns a new string that libxml2's own free must release, or null for an empty
            // attribute, which then becomes an empty item.
            xmlChar* text = FbxXml()->NodeListGetString(element->doc, slots[i]->children, 1);
            FbxText item(text ? C(text) : "");
            if (text)
                FbxXml()->Free(text);
            // The set is updated at once, so repeats inside the file are dropped too: of "Fast"
            // and "FAST" only the first is added. The key goes in before the move, which gives up
            // the item's text.
            if (!known.Contains(item)) {
                known.InsertKey(item);
                items.push_back(std::move(item));
            }
        }
        // The views point into the texts held by items, so items must not change or go away until
        // AddEnumValues has returned.
        std::vector<std::string_view, FbxHandlerAllocator<std::string_view>> views;
        views.reserve(items.size());
        for (const FbxText& item : items)
            views.emplace_back(item.CStr(), item.Length());
        (void)option.AddEnumValues(views.data(), views.size());
    } catch (...) {
        // Out of memory: the option keeps the items it had.
    }
    // Placed after the try block so that the array is released whether or not an allocation
    // failed. The slots only point at attributes, which the document owns.
    FbxMemFree(slots);
}

} // namespace

// --- XML helpers ---------------------------------------------------------------------------------

char* FbxIOSettings::PresetAttribute(xmlNodePtr element, const char* name)
{
    // GetProp returns a string from libxml2's allocator. It is copied and released here, so
    // callers deal with a single way of freeing.
    if (!element || !name)
        return nullptr;
    xmlChar* value = FbxXml()->GetProp(element, X(name));
    if (!value)
        return nullptr;
    char* copy = CopyText(value);
    FbxXml()->Free(value);
    return copy;
}

char* FbxIOSettings::ElementText(xmlNodePtr element)
{
    // Looks at the first child only: an element that is empty, or that starts with a child element
    // or a comment, gives null even if text follows.
    if (!element || !element->children || element->children->type != XML_TEXT_NODE)
        return nullptr;
    return CopyText(element->children->content ? element->children->content : X(""));
}

xmlAttrPtr FbxIOSettings::FindAttributeNode(xmlNodePtr element, const char* name)
{
    if (!element || HasBlank(name))
        return nullptr;
    // The attribute node still belongs to the element; callers must not free it.
    return FbxXml()->HasProp(element, X(name));
}

xmlNodePtr FbxIOSettings::AddTextChild(xmlNodePtr element, const char* name, const char* text)
{
    if (!element || HasBlank(name))
        return nullptr;
    // The text-child call escapes characters such as "&" and "<", so any text can be passed as it
    // is. The new node belongs to the element.
    return FbxXml()->NewTextChild(element, nullptr, X(name), text ? X(text) : nullptr);
}

xmlAttrPtr FbxIOSettings::AddAttribute(xmlNodePtr element, const char* name, const char* value)
{
    if (!element || HasBlank(name))
        return nullptr;
    // Appends without looking for an attribute of the same name, so each name should be added only
    // once per element.
    return FbxXml()->NewProp(element, X(name), value ? X(value) : nullptr);
}

// Matches the word anywhere in the name, ignoring ASCII case, so a text option named
// "UserPassword2" is secret. Options whose value type is not text are not tested by name.
bool FbxIOSettings::IsSecretOption(const FbxPropertyRef& option)
{
    if (option.GetValueType() != FbxValueType::KString)
        return false;
    const char* name = option.GetNameCStr();
    static constexpr char kWord[] = "password";
    size_t length = std::strlen(name);
    // Written as start + 8 <= length because length - 8 would wrap around for names shorter than
    // eight characters. A name of 11 characters is tried at starts 0 to 3.
    for (size_t start = 0; start + 8 <= length; ++start) {
        size_t i = 0;
        for (; i < 8; ++i) {
            char c = name[start + i];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            if (c != kWord[i])
                break;
        }
        if (i == 8)
            return true;
    }
    return false;
}

// --- Writing -------------------------------------------------------------------------------------

bool FbxIOSettings::WritePresetFile(const FbxText& path) { return SaveOption(*this, path.CStr(), RootProperty()); }

// An unknown option path returns false before any file is touched.
bool FbxIOSettings::WriteOptionPresetFile(const FbxText& path, const char* optionPath)
{
    FbxPropertyRef option = FindOption(optionPath);
    return option.IsValid() && SaveOption(*this, path.CStr(), option);
}

// Writes an option and then its children, depth first and in sibling order. An option marked
// NotSavable is left out together with everything below it, as is one for which no element could
// be made.
void FbxIOSettings::WritePresetTree(xmlDocPtr document, xmlNodePtr parent, const FbxPropertyRef& option)
{
    if (!document || !option.IsValid() || option.GetFlag(FbxOptionFlags::NotSavable))
        return;
    xmlNodePtr element = MakePresetElement(option);
    if (!element)
        return;
    if (parent) {
        // Until it is linked, the element belongs to nobody but this call, so a failed link must
        // free it here.
        if (!FbxXml()->AddChild(parent, element)) {
            FbxXml()->FreeNode(element);
            return;
        }
    } else {
        // Setting the document element hands back the one it replaces, which the document then no
        // longer owns.
        xmlNodePtr old = FbxXml()->DocSetRootElement(document, element);
        if (old)
            FbxXml()->FreeNode(old);
    }
    for (FbxPropertyRef child = option.FirstChild(); child.IsValid(); child = child.NextSibling())
        WritePresetTree(document, element, child);
}

// Returns an element not yet linked to any document; the caller must link it or free it. The
// attributes written here are the ones ReadPresetElement looks for, so a name changed on one side
// must be changed on the other.
xmlNodePtr FbxIOSettings::MakePresetElement(const FbxPropertyRef& option)
{
    const FbxXmlLibrary* xml = FbxXml();
    if (!xml)
        return nullptr;
    // ValidateName returns 0 for a valid name, and its second argument of 0 allows no surrounding
    // spaces. "3D" would be refused, since an XML name cannot start with a digit.
    FbxText name = option.GetName();
    // A name that is no XML name would make the whole file unreadable: leave the option out.
    if (name.IsEmpty() || xml->ValidateName(X(name.CStr()), 0) != 0)
        return nullptr;
    xmlNodePtr element = xml->NewNode(nullptr, X(name.CStr()));
    if (!element)
        return nullptr;
    uint32_t flags = option.GetFlags();
    bool group = (flags & FbxOptionFlags::Group) != 0;
    AddAttribute(element, "UIH", Flag(flags, FbxOptionFlags::Hidden));
    AddAttribute(element, "UID", Flag(flags, FbxOptionFlags::Disabled));
    AddAttribute(element, "UIG", Flag(flags, FbxOptionFlags::Group));
    if (IsType(option, FbxDataTypeIndex::Bool))
        AddAttribute(element, "UIBG", Flag(flags, FbxOptionFlags::Switch));
    // The expanded state is written only for options that can open, namely groups and switches.
    if (flags & (FbxOptionFlags::Group | FbxOptionFlags::Switch))
        AddAttribute(element, "UIX", Flag(flags, FbxOptionFlags::Expanded));
    if (group)
        AddAttribute(element, "UIP", Flag(flags, FbxOptionFlags::PresetsPanel));
    FbxText label = option.GetLabel();
    // An option without a label is written with its name in place of the label, so reading the
    // file back sets that name as its base label.
    AddAttribute(element, "lbENU", label.IsEmpty() ? name.CStr() : label.CStr());
    // A group has no value of its own, so its element ends here without "dt" or "v".
    if (group)
        return element;

    FbxPropertyType type = option.GetDataType();
    AddAttribute(element, "dt", type.GetName());
    char buffer[100];
    // A secret option keeps its element and "dt" but gets no "v". Since the reader sets a value
    // only when "v" is present, loading the file leaves the current secret as it is.
    bool secret = IsSecretOption(option);
    if (IsType(option, FbxDataTypeIndex::Bool)) {
        AddAttribute(element, "v", option.GetBool() ? "1" : "0");
    } else if (IsType(option, FbxDataTypeIndex::Integer)) {
        FormatInteger(option.GetInteger(), buffer, sizeof(buffer));
        AddAttribute(element, "v", buffer);
        if (option.HasMinLimit()) {
            // Limits are held as doubles, so they are brought into the 32-bit range before being
            // printed as integers.
            FormatInteger(LimitAsInteger(option.GetMinLimit()), buffer, sizeof(buffer));
            AddAttribute(element, "min", buffer);
        }
        if (option.HasMaxLimit()) {
            FormatInteger(LimitAsInteger(option.GetMaxLimit()), buffer, sizeof(buffer));
            AddAttribute(element, "max", buffer);
        }
    } else if (IsType(option, FbxDataTypeIndex::Number)) {
        FormatNumber(option.GetDouble(), buffer, sizeof(buffer));
        AddAttribute(element, "v", buffer);
        if (option.HasMinLimit()) {
            FormatNumber(option.GetMinLimit(), buffer, sizeof(buffer));
            AddAttribute(element, "min", buffer);
        }
        if (option.HasMaxLimit()) {
            FormatNumber(option.GetMaxLimit(), buffer, sizeof(buffer));
            AddAttribute(element, "max", buffer);
        }
    } else if (IsType(option, FbxDataTypeIndex::Time)) {
        option.GetTime().GetTimeString(buffer, sizeof(buffer), 5, 0, FbxTimeValue::kTimeCodeForm);
        AddAttribute(element, "v", buffer);
    } else if (IsType(option, FbxDataTypeIndex::KString) || std::strcmp(type.GetName(), "Warning") == 0) {
        if (!secret)
            AddAttribute(element, "v", option.GetString().CStr());
    } else if (IsType(option, FbxDataTypeIndex::Enum) || IsType(option, FbxDataTypeIndex::Alias)) {
        int32_t selected = option.GetInteger();
        int32_t count = option.GetEnumCount();
        // With a negative selection neither "v" nor "enumSelected" is written, and on reading the
        // option then gains no items and keeps its selection.
        if (selected >= 0) {
            FormatInteger(selected, buffer, sizeof(buffer));
            AddAttribute(element, "v", buffer);
            // The text is stored beside the index because the list may be ordered differently when
            // the file is read; the reader lets the text win.
            if (selected < count) {
                const char* text = option.GetEnumValue(selected);
                AddAttribute(element, "enumSelected", text ? text : "");
            }
        }
        for (int32_t i = 0; i < count; ++i) {
            char attribute[32] = "enumItem_";
            // The prefix "enumItem_" is 9 characters long, so the number is written directly after
            // it. The 23 bytes left hold any 32-bit index and its terminator.
            FormatInteger(i, attribute + 9, sizeof(attribute) - 9);
            const char* text = option.GetEnumValue(i);
            AddAttribute(element, attribute, text ? text : "");
        }
    }
    return element;
}

// --- Reading -------------------------------------------------------------------------------------

bool FbxIOSettings::ReadPresetFile(const FbxText& path)
{
    if (path.IsEmpty() || !FbxFileSystem::Exists(path.CStr()))
        return false;
    // The options forbid network access and keep the parser from printing; a file that cannot be
    // parsed shows up only as a null document.
    xmlDocPtr document =
        XmlUtil::ReadDocumentFile(path.CStr(), XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!document)
        return false;
    xmlNodePtr root = FbxXml()->DocGetRootElement(document);
    if (!root) {
        FbxXml()->FreeDoc(document);
        return false;
    }
    FbxPropertyRef option;
    if (AttributeText path(root, "path"); path) {
        // With a "path" attribute, the element's name must equal the last part of that path,
        // otherwise the option is dropped. Without one, the element name itself is looked up as a
        // top-level option.
        option = FindOption(path.text);
        if (option.IsValid() && std::strcmp(option.GetNameCStr(), C(root->name)) != 0)
            option = FbxPropertyRef();
    } else {
        option = FindOption(C(root->name));
    }
    // Of the document element only the label is applied; flags and values come from the elements
    // below it. If the option does not exist nothing is changed, and the result is still true,
    // because it reports only that the document could be read.
    if (option.IsValid()) {
        AttributeText label(root, "lbENU");
        ManagerTextHolder* info = OptionInfo(option);
        if (label && info)
            info->labels.SetAt(0, label.text);
        for (xmlNodePtr child = root->children; child; child = child->next)
            ReadPresetElement(child, option);
    }
    FbxXml()->FreeDoc(document);
    return true;
}

void FbxIOSettings::ReadPresetElement(xmlNodePtr element, const FbxPropertyRef& parent)
{
    // Depth is bounded by the option tree: only elements naming an existing option go deeper.
    if (!element || element->type != XML_ELEMENT_NODE || !parent.IsValid())
        return;
    // The name is looked up among this parent's options, so an element counts only at the same
    // place in the tree. An unknown name skips the element and everything inside it.
    FbxPropertyRef option = parent.FindChild(C(element->name), true);
    if (!option.IsValid())
        return;

    if (AttributeText label(element, "lbENU"); label) {
        if (ManagerTextHolder* info = OptionInfo(option))
            info->labels.SetAt(0, label.text);
    }
    AttributeText dt(element, "dt");
    ParseType parseType = ParseTypeOf(dt.text);

    static constexpr struct {
        const char* attribute;
        uint32_t bit;
    } kFlags[] = {
        {"UIG", FbxOptionFlags::Group},    {"UIBG", FbxOptionFlags::Switch},   {"UID", FbxOptionFlags::Disabled},
        {"UIH", FbxOptionFlags::Hidden},   {"UIX", FbxOptionFlags::Expanded},  {"UIP", FbxOptionFlags::PresetsPanel},
    };
    // A missing attribute leaves its flag unchanged. When present, exactly "1" sets the flag and
    // any other text clears it.
    for (const auto& flag : kFlags) {
        AttributeText value(element, flag.attribute);
        if (value)
            option.ModifyFlag(flag.bit, std::strcmp(value.text, "1") == 0);
    }

    AttributeText v(element, "v");
    // Everything in this block, including limits and enum items, is applied only when the element
    // has a "v".
    if (v) {
        switch (parseType) {
        case ParseType::KString: {
            FbxText text(v.text);
            option.SetValue(&text, FbxValueType::KString, true);
            break;
        }
        case ParseType::Integer: {
            int32_t value = ParseInteger(v.text);
            option.SetValue(&value, FbxValueType::Integer, true);
            if (AttributeText minimum(element, "min"); minimum)
                option.SetMinLimit(ParseInteger(minimum.text));
            if (AttributeText maximum(element, "max"); maximum)
                option.SetMaxLimit(ParseInteger(maximum.text));
            break;
        }
        case ParseType::Number: {
            double value = ParseNumber(v.text);
            option.SetValue(&value, FbxValueType::Number, true);
            if (AttributeText minimum(element, "min"); minimum)
                option.SetMinLimit(ParseNumber(minimum.text));
            if (AttributeText maximum(element, "max"); maximum)
                option.SetMaxLimit(ParseNumber(maximum.text));
            break;
        }
        case ParseType::Bool: {
            bool value = std::strcmp(v.text, "1") == 0;
            option.SetValue(&value, FbxValueType::Bool, true);
            break;
        }
        case ParseType::Time: {
            FbxTimeValue value;
            value.SetTimeString(v.text, 0, FbxTimeValue::kTimeCodeForm);
            option.SetValue(&value, FbxValueType::Time, true);
            break;
        }
        case ParseType::Enum: {
            // The items must be added before the index is checked, so that a selection pointing at
            // an item from the file is within range.
            AddEnumItems(element, option);
            // The selection starts at the first item, so that is what remains when neither the
            // index nor the text below is accepted.
            int32_t index = 0;
            option.SetValue(&index, FbxValueType::Integer, true);
            // An index outside the list is refused: it would not be written back.
            index = ParseInteger(v.text);
            if (index >= 0 && index < option.GetEnumCount())
                option.SetValue(&index, FbxValueType::Integer, true);
            // The text overrides the index, since added items go behind the existing ones. If the
            // option holds A, B, C and the file lists C, D with "v" 1 and "enumSelected" D, the
            // list becomes A, B, C, D; index 1 would pick B, while the text finds D at 3. The
            // comparison is case-sensitive.
            if (AttributeText selected(element, "enumSelected"); selected) {
                index = IndexOfEnumText(option, selected.text, false);
                if (index >= 0)
                    option.SetValue(&index, FbxValueType::Integer, true);
            }
            break;
        }
        case ParseType::Other: break;
        }
    }

    // Children are visited whatever the parent's value type and whether or not it had a value.
    for (xmlNodePtr child = element->children; child; child = child->next)
        ReadPresetElement(child, option);
}

// --- The user's documents folder -----------------------------------------------------------------

FbxText FbxIOSettings::UserDocumentsFolder()
{
    // A set XDG_DOCUMENTS_DIR is returned as it stands, without checking that the folder exists.
    FbxText folder = FbxPathTools::GetEnvironment("XDG_DOCUMENTS_DIR");
    if (!folder.IsEmpty())
        return folder;
    FbxText home = FbxPathTools::GetEnvironment("HOME");
    if (home.IsEmpty())
        return FbxText();
    FbxText documents = home;
    // Reading the last character relies on the empty test above. Both "/home/u" and "/home/u/"
    // lead to "/home/u/Documents".
    if (documents[static_cast<int>(documents.Length()) - 1] != '/')
        documents += "/";
    documents += "Documents";
    // Falls back to the home folder itself when it has no Documents folder; nothing is created.
    return FbxPathTools::FolderExists(documents.CStr()) ? documents : home;
}

bool FbxIOSettings::MachineKeyExists(const char* /*keyPath*/)
{
    // There is no machine-wide key store to consult.
    return false;
}

bool FbxIOSettings::ReadDocumentsPreset(const char* folder, const char* fileName)
{
    return ReadPresetFile(FbxIOSettingsPresetPath(folder, fileName));
}

bool FbxIOSettings::WriteDocumentsPreset(const char* folder, const char* fileName, const char* optionPath)
{
    // The option path must name an existing option, as in WriteOptionPresetFile, and the target
    // folder must already exist because saving does not create it.
    return WriteOptionPresetFile(FbxIOSettingsPresetPath(folder, fileName), optionPath);
}

FbxText FbxIOSettingsPresetPath(const char* folder, const char* fileName)
{
    FbxText path = FbxIOSettings::UserDocumentsFolder();
    // No separator is put before folder, so it must bring its own leading slash: "/Presets" and
    // "a.xml" give "/home/u/Documents/Presets//a.xml". POSIX treats the doubled slash as one. Null
    // parts count as empty.
    path += folder ? folder : "";
    path += "//";
    path += fileName ? fileName : "";
    return path;
}
