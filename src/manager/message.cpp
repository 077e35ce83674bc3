/*
 * Builds messages out of named attributes, renders them as text and hands them to listeners.
 * Values are kept as base64 text, so strings and raw bytes share one map, and the getters decode
 * them on the way out. The log-message factories store a class name, a raw text and an identifier;
 * formatting reads the last two back and fills placeholders from the other attributes. Labels come
 * from a process-wide registry keyed by class name, which has to be filled before a lookup yields
 * more than the default "LOG". Emitting a message ends its life once the listeners have seen it.
 */
#include "manager/message.h"

#include "fileio/fbx/stream/base64.h"
#include "foundation/memory.h"
#include "foundation/time.h"
#include "manager/localization.h"
#include "manager/status.h"

#include <charconv>
#include <cstring>
#include <new>
#include <utility>

// ---- FbxMessage ----

FbxMessage* FbxMessage::Create(const char* className)
{
    FbxMessage* message = new (std::nothrow) FbxMessage();
    // The class goes in first and, as SetAttribute keeps the first value, cannot be replaced
    // through it later. A message that cannot store its class is not handed out.
    if (message && !message->SetAttribute(kClassAttribute, className ? className : "")) {
        message->Destroy();
        return nullptr;
    }
    return message;
}

// Only for messages made with new, as the factories do; the pointer is dead afterwards.
void FbxMessage::Destroy()
{
    delete this;
}

// An empty result stands for a failure and for zero bytes alike, so a caller that allows zero
// bytes has to look at its own count to tell them apart.
FbxText FbxMessage::EncodeBytes(const void* bytes, int count)
{
    FbxText text;
    if (count < 0 || Base64EncodeText(bytes, count, text) < 0)
        return FbxText();
    return text;
}

FbxText FbxMessage::EncodeValue(const char* text)
{
    if (!text)
        text = "";
    // The terminating zero is encoded as well: "ab" is stored as three bytes, "YWIA". Even ""
    // therefore gives a non-empty encoding, which lets SetAttribute read an empty one as failure.
    size_t length = std::strlen(text) + 1;
    if (length > static_cast<size_t>(INT32_MAX))
        return FbxText();
    return EncodeBytes(text, static_cast<int>(length));
}

// Encodes the bytes as they lie in memory, so the text depends on the machine's byte order. Four
// bytes become 8 characters, and the matching DecodeValue accepts exactly four bytes back.
FbxText FbxMessage::EncodeValue(int32_t value)
{
    return EncodeBytes(&value, sizeof(value));
}

FbxText FbxMessage::EncodeValue(double value)
{
    return EncodeBytes(&value, sizeof(value));
}

FbxText FbxMessage::EncodeValue(uint8_t value)
{
    return EncodeBytes(&value, sizeof(value));
}

// On success the caller owns the buffer and releases it with FbxMemFree; empty input succeeds with
// a null buffer and a count of 0. On failure both outputs keep their former values.
bool FbxMessage::DecodeBytes(const char* encoded, void*& bytes, int& count)
{
    if (!encoded)
        return false;
    size_t length = std::strlen(encoded);
    if (length == 0) {
        bytes = nullptr;
        count = 0;
        return true;
    }
    // Padded base64 comes in groups of four characters, so any other length is refused before
    // allocating.
    if (length % 4 != 0 || length > static_cast<size_t>(INT32_MAX))
        return false;
    // An upper bound, since padding yields fewer bytes: the 8 characters of an encoded int32_t
    // reserve 6 bytes but decode to 4. The count handed back is the number written, not this
    // capacity.
    size_t capacity = length / 4 * 3;
    void* buffer = FbxMemAlloc(capacity);
    if (!buffer)
        return false;
    int64_t written = Base64Decode(encoded, static_cast<int64_t>(length), buffer, static_cast<int64_t>(capacity));
    if (written < 0) {
        FbxMemFree(buffer);
        return false;
    }
    bytes = buffer;
    count = static_cast<int>(written);
    return true;
}

namespace {

// Decodes exactly `width` bytes into out.
bool DecodeFixed(const char* encoded, void* out, int width)
{
    void* bytes = nullptr;
    int count = 0;
    if (!FbxMessage::DecodeBytes(encoded, bytes, count))
        return false;
    // The width must match exactly, so a stored double cannot be read as an int32_t; on a mismatch
    // the destination stays unwritten.
    bool ok = count == width;
    if (ok)
        std::memcpy(out, bytes, static_cast<size_t>(width));
    FbxMemFree(bytes);
    return ok;
}

} // namespace

bool FbxMessage::DecodeValue(const char* encoded, FbxText& text)
{
    void* bytes = nullptr;
    int count = 0;
    if (!DecodeBytes(encoded, bytes, count))
        return false;
    // Up to the first zero, never past the decoded bytes.
    const char* chars = static_cast<const char*>(bytes);
    size_t length = 0;
    if (chars) {
        // Text stored by SetAttribute carries its own zero, but bytes stored by SetAttributeBytes
        // may have none; then all decoded bytes become the text.
        const void* zero = std::memchr(chars, 0, static_cast<size_t>(count));
        length = zero ? static_cast<size_t>(static_cast<const char*>(zero) - chars) : static_cast<size_t>(count);
    }
    text = FbxText(chars ? chars : "", length);
    FbxMemFree(bytes);
    return true;
}

bool FbxMessage::DecodeValue(const char* encoded, int32_t& value)
{
    return DecodeFixed(encoded, &value, sizeof(value));
}

bool FbxMessage::DecodeValue(const char* encoded, double& value)
{
    return DecodeFixed(encoded, &value, sizeof(value));
}

bool FbxMessage::DecodeValue(const char* encoded, uint8_t& value)
{
    return DecodeFixed(encoded, &value, sizeof(value));
}

// True means that the name has a value afterwards, not that this text was stored: setting an
// existing name changes nothing and still succeeds.
bool FbxMessage::SetAttribute(const char* name, const char* text)
{
    if (!name)
        return false;
    if (Find(name))
        return true; // the first value stays
    FbxText encoded = EncodeValue(text);
    if (encoded.IsEmpty())
        return false;
    return attributes_.Insert(FbxText(name), encoded).node != nullptr;
}

bool FbxMessage::SetAttributeBytes(const char* name, const void* bytes, int count)
{
    if (!name || count < 0 || (count > 0 && !bytes))
        return false;
    if (Find(name))
        return true;
    FbxText encoded = EncodeBytes(bytes, count);
    // Unlike in SetAttribute, an empty encoding is valid here when no bytes were given; the
    // attribute then exists and reads back as null with a count of 0.
    if (count > 0 && encoded.IsEmpty())
        return false;
    return attributes_.Insert(FbxText(name), encoded).node != nullptr;
}

// Returns the encoded text inside the map, not a copy; readers have to decode it.
const FbxText* FbxMessage::Find(const char* name) const
{
    if (!name)
        return nullptr;
    auto* node = attributes_.Find(name);
    return node ? &node->pair.value : nullptr;
}

bool FbxMessage::HasAttribute(const char* name) const
{
    return Find(name) != nullptr;
}

bool FbxMessage::GetAttribute(const char* name, FbxText& text) const
{
    const FbxText* encoded = Find(name);
    if (!encoded)
        return false;
    // Decoded into a local first, so the caller's text is untouched when the attribute is missing
    // or does not decode. GetClassName relies on this to return an empty name.
    FbxText decoded;
    if (!DecodeValue(encoded->CStr(), decoded))
        return false;
    text = decoded;
    return true;
}

namespace {

// Reads a number the way atoi/atof would: leading blanks and "+" skipped, junk reads as 0.
template <typename T>
T ParseLenientNumber(const FbxText& text)
{
    // from_chars accepts a minus sign but neither blanks nor "+", hence the skipping. " +12abc"
    // gives 12, "abc" gives 0, and a number out of range, such as "3000000000" for an int32_t,
    // gives 0 too.
    const char* first = text.CStr();
    const char* last = first + text.Length();
    while (first < last && (*first == ' ' || *first == '\t'))
        ++first;
    if (first < last && *first == '+')
        ++first;
    T parsed{};
    if (std::from_chars(first, last, parsed).ec != std::errc())
        parsed = T{};
    return parsed;
}

} // namespace

// Parses the attribute as written text such as "12", not as the four raw bytes that
// EncodeValue(int32_t) encodes. The result only tells whether the attribute could be read: junk
// still returns true, with the value 0.
bool FbxMessage::GetAttributeInt(const char* name, int32_t& value) const
{
    FbxText text;
    if (!GetAttribute(name, text))
        return false;
    value = ParseLenientNumber<int32_t>(text);
    return true;
}

bool FbxMessage::GetAttributeDouble(const char* name, double& value) const
{
    FbxText text;
    if (!GetAttribute(name, text))
        return false;
    value = ParseLenientNumber<double>(text);
    return true;
}

bool FbxMessage::GetAttributeBool(const char* name, bool& value) const
{
    FbxText text;
    if (!GetAttribute(name, text))
        return false;
    // The match is exact and case-sensitive: "TRUE" and "1" read as false, while the function
    // still returns true because the attribute exists.
    value = std::strcmp(text.CStr(), "true") == 0;
    return true;
}

// The buffer is the caller's to release, as with DecodeBytes. An attribute set as text includes
// its terminating zero, so "ab" comes back as 3 bytes.
bool FbxMessage::GetAttributeBytes(const char* name, void*& bytes, int& count) const
{
    const FbxText* encoded = Find(name);
    if (!encoded)
        return false;
    return DecodeBytes(encoded->CStr(), bytes, count);
}

FbxText FbxMessage::GetClassName() const
{
    FbxText name;
    GetAttribute(kClassAttribute, name);
    return name;
}

// Matches the whole class name or any one part between colons. "FbxLogMsg:Error" is a "FbxLogMsg",
// an "Error" and a "FbxLogMsg:Error"; of "A:B:C", however, "A:B" is not matched.
bool FbxMessage::IsA(const char* name) const
{
    if (!name)
        return false;
    FbxText className = GetClassName();
    if (std::strcmp(className.CStr(), name) == 0)
        return true;
    size_t nameLength = std::strlen(name);
    const char* part = className.CStr();
    for (;;) {
        const char* end = std::strchr(part, ':');
        size_t length = end ? static_cast<size_t>(end - part) : std::strlen(part);
        // Comparing lengths first keeps "Err" from matching the part "Error".
        if (length == nameLength && std::memcmp(part, name, length) == 0)
            return true;
        if (!end)
            return false;
        part = end + 1;
    }
}

// ---- FbxLogMsg ----

FbxLogMsg* FbxLogMsg::Make(const char* className, const char* text, const char* id)
{
    FbxLogMsg* message = new (std::nothrow) FbxLogMsg();
    if (!message)
        return nullptr;
    bool ok = message->SetAttribute(kClassAttribute, className);
    // A null text or identifier leaves its attribute out instead of storing "", so a caller can
    // still set it later. If any store fails the whole message is destroyed, never returned half
    // filled.
    if (ok && text)
        ok = message->SetAttribute(kRawMessageAttribute, text);
    if (ok && id)
        ok = message->SetAttribute(kIdAttribute, id);
    if (!ok) {
        message->Destroy();
        return nullptr;
    }
    return message;
}

// Carries no raw text, so FormatText fails on it until the raw-message attribute is set.
FbxLogMsg* FbxLogMsg::Create(const char* className)
{
    return Make(className ? className : "", nullptr, nullptr);
}

// The class name serves twice: as a whole it is the registry key for the label, and its first part
// makes IsA("FbxLogMsg") hold for every kind.
FbxLogMsg* FbxLogMsg::CreateDebug(const char* text, const char* id) { return Make("FbxLogMsg:Debug", text, id); }
FbxLogMsg* FbxLogMsg::CreateInfo(const char* text, const char* id) { return Make("FbxLogMsg:Info", text, id); }
FbxLogMsg* FbxLogMsg::CreateWarning(const char* text, const char* id) { return Make("FbxLogMsg:Warning", text, id); }
FbxLogMsg* FbxLogMsg::CreateFatal(const char* text, const char* id) { return Make("FbxLogMsg:Fatal", text, id); }
FbxLogMsg* FbxLogMsg::CreateError(const char* text, const char* id) { return Make("FbxLogMsg:Error", text, id); }

FbxLogMsg* FbxLogMsg::CreateError(const FbxReturnStatus& status, const char* id)
{
    return Make("FbxLogMsg:Error", status.Message(), id);
}

FbxLogMsg* FbxLogMsg::CreateProgress(const char* text, double, const char* id)
{
    return Make("FbxLogMsg:Progress", text, id);
}

FbxLogMsg* FbxLogMsg::CreateBeginOp(const char* text, const char* id, double, double)
{
    return Make("FbxLogMsg:BeginOp", text, id);
}

FbxLogMsg* FbxLogMsg::CreateEndOp(const char* text, const char* id) { return Make("FbxLogMsg:EndOp", text, id); }
FbxLogMsg* FbxLogMsg::CreateJournal(const char* text, const char* id) { return Make("FbxLogMsg:Journal", text, id); }

// This kind and the four below have no entry in kBuiltInKinds, so their label is "LOG" unless one
// is registered for them.
FbxLogMsg* FbxLogMsg::CreateInvalidImages(const char* text, const char* id)
{
    return Make("FbxLogMsg:InvalidImages", text, id);
}

FbxLogMsg* FbxLogMsg::CreateOOPRendererCrash(const char* text, const char* id)
{
    return Make("FbxLogMsg:FbxOOPRendererCrash", text, id);
}

FbxLogMsg* FbxLogMsg::CreateInsufficientDisk(const char* text, const char* id)
{
    return Make("FbxLogMsg:InsufficientDisk", text, id);
}

FbxLogMsg* FbxLogMsg::CreateInsufficientMemory(const char* text, const char* id)
{
    return Make("FbxLogMsg:InsufficientMemory", text, id);
}

FbxLogMsg* FbxLogMsg::CreatePluginError(const char* text, int32_t, const char* id)
{
    return Make("FbxLogMsg:PluginError", text, id);
}

namespace {

// Writes into a fixed room, counting every character offered; remembers when one was refused.
struct Room {
    char* out;
    int left;
    bool cut = false;

    void Put(char c)
    {
        if (left > 0) {
            *out++ = c;
            --left;
        } else {
            // Once set this stays set; the string overload and the formatting loop both stop on
            // it.
            cut = true;
        }
    }
    void Put(const char* s, size_t n)
    {
        for (size_t i = 0; i < n && !cut; ++i)
            Put(s[i]);
    }
};

const char* Translate(const FbxTranslationTable* table, const char* text)
{
    return table ? table->Translate(text) : text;
}

} // namespace

// The text is the raw message, or with a table the translation of the identifier (of the raw
// message when the identifier translates to itself). Then, left to right: "\{" gives "{";
// "{name}" gives the named attribute's text (translated) or stays as it is when the message
// has no such attribute; a "{" without a later "}" is an ordinary character.
bool FbxLogMsg::FormatText(char* buffer, int size, const FbxTranslationTable* table) const
{
    return FormatMessageText(*this, buffer, size, table);
}

bool FbxLogMsg::FormatMessageText(const FbxMessage& message, char* buffer, int size,
                                  const FbxTranslationTable* table)
{
    if (!buffer || size <= 0)
        return false;
    FbxText raw;
    // Failing here leaves the buffer unwritten, not even terminated. A cut text also returns
    // false, but then the buffer holds a terminated beginning of it.
    if (!message.GetAttribute(kRawMessageAttribute, raw) || raw.IsEmpty())
        return false;

    FbxText text = raw;
    if (table) {
        FbxText id;
        message.GetAttribute(kIdAttribute, id);
        const char* translated = table->Translate(id.CStr());
        // An identifier that comes back unchanged is taken as having no translation, so the raw
        // text is offered to the table instead.
        if (std::strcmp(translated, id.CStr()) == 0)
            text = table->Translate(raw.CStr());
        else
            text = translated;
    }

    // One character is held back for the closing zero. With size 4, "abc" fits and succeeds;
    // "abcd" leaves "abc" in the buffer and returns false.
    Room room{buffer, size - 1};
    const char* p = text.CStr();
    while (*p && !room.cut) {
        // Both characters are consumed together, so the brace is not seen as opening a
        // placeholder: with n set to "7", "\{x} {n}" gives "{x} 7".
        if (p[0] == '\\' && p[1] == '{') {
            room.Put('{');
            p += 2;
            continue;
        }
        if (*p == '{') {
            // The nearest closing brace ends the name, so "{a{b}" asks for an attribute called
            // "a{b".
            const char* close = std::strchr(p + 1, '}');
            if (close) {
                FbxText name(p + 1, static_cast<size_t>(close - p - 1));
                FbxText value;
                if (message.GetAttribute(name.CStr(), value)) {
                    const char* shown = Translate(table, value.CStr());
                    // The value goes straight to the output and the scan resumes after the
                    // placeholder, so braces inside a value are not expanded again.
                    room.Put(shown, std::strlen(shown));
                } else {
                    room.Put(p, static_cast<size_t>(close - p + 1));
                }
                p = close + 1;
                continue;
            }
        }
        room.Put(*p++);
    }
    *room.out = 0;
    // Cut when a character was refused, or when text remains that the room could not take.
    return !room.cut && *p == 0;
}

// The label of the message's own class. (Looking the kind up under an attribute named
// "FbxLogMsg", which nothing sets, would label every line "LOG".)
FbxText FbxLogMsg::GetLabel() const
{
    return MessageLabel(*this);
}

FbxText FbxLogMsg::MessageLabel(const FbxMessage& message)
{
    FbxText label;
    FbxText kind;
    // The lookup takes the whole class name and does not fall back to its first part: an
    // unregistered "FbxLogMsg:Custom" is labelled by the default below.
    if (message.GetAttribute(kClassAttribute, kind) && FbxLogMsgRegistry::GetLabel(kind.CStr(), label))
        return label;
    return FbxText("LOG");
}

// ---- Registry ----

namespace {

// A local static is built on first use, so kinds can be registered even while other statics are
// still being initialised.
FbxTextKeyMap<FbxText>& KindMap()
{
    static FbxTextKeyMap<FbxText> kinds;
    return kinds;
}

} // namespace

// Each key has to equal the class name given by its factory character for character, or the
// message loses its label.
const FbxLogMsgRegistry::Kind FbxLogMsgRegistry::kBuiltInKinds[10] = {
    {"FbxLogMsg", "LOG"},
    {"FbxLogMsg:Debug", "DEBUG"},
    {"FbxLogMsg:Info", "INFO"},
    {"FbxLogMsg:Warning", "WARNING"},
    {"FbxLogMsg:Fatal", "FATAL"},
    {"FbxLogMsg:Error", "ERROR"},
    {"FbxLogMsg:Progress", "PROGRESS"},
    {"FbxLogMsg:BeginOp", "BEGIN-OP"},
    {"FbxLogMsg:EndOp", "END-OP"},
    {"FbxLogMsg:Journal", "JOURNAL"},
};

bool FbxLogMsgRegistry::Register(const char* kind, const char* label)
{
    if (!kind || !label)
        return false;
    // A text that cannot be allocated reads as "": an entry made from one would sit under the
    // wrong key where no unregistration finds it. (The map itself refuses a failed key copy; the
    // copy of the value is checked here.)
    FbxText key(kind);
    FbxText text(label);
    if (key != kind || text != label)
        return false;
    auto result = KindMap().Insert(key, text);
    if (!result.node)
        return false;
    auto& pair = result.node->pair;
    // Registering a kind again replaces its label. The new text was already checked against the
    // label, so it is moved in, not copied once more.
    if (!result.inserted) {
        pair.value = std::move(text);
    } else if (pair.value != label) {
        // The map's copy of a new value came out wrong, so the entry goes again; the kind then
        // counts as unregistered instead of having an empty label.
        KindMap().RemoveNode(result.node);
        return false;
    }
    return true;
}

void FbxLogMsgRegistry::Unregister(const char* kind)
{
    if (kind)
        KindMap().Remove(kind);
}

bool FbxLogMsgRegistry::GetLabel(const char* kind, FbxText& label)
{
    if (!kind)
        return false;
    auto* node = KindMap().Find(kind);
    if (!node)
        return false;
    label = node->pair.value;
    return true;
}

int FbxLogMsgRegistry::Count()
{
    return KindMap().GetCount();
}

void FbxLogMsgRegistry::RegisterBuiltInKinds()
{
    for (const Kind& kind : kBuiltInKinds)
        Register(kind.kind, kind.label);
}

// Removes by key alone: a label that a host registered over a built-in kind goes too, and the
// built-in one is not brought back.
void FbxLogMsgRegistry::UnregisterBuiltInKinds()
{
    for (const Kind& kind : kBuiltInKinds)
        Unregister(kind.kind);
}

// ---- Timestamp ----

namespace {

// Writes exactly width digits from the right, without a terminator, and returns the place after
// them. At width 2, 7 gives "07" and 123 keeps only "23"; negative values are written as zeros.
char* PutNumber(char* out, int value, int width)
{
    if (value < 0)
        value = 0;
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return out + width;
}

} // namespace

bool FbxLogTimestamp(char* buffer, int size)
{
    if (!buffer || size <= 0)
        return false;
    FbxTimeStamp now;
    FbxReadLocalClock(now);
    // Exactly filled: 14 digits, 5 separators and the closing zero.
    char text[20];
    char* p = PutNumber(text, now.year, 4);
    *p++ = '-';
    p = PutNumber(p, now.month, 2);
    *p++ = '-';
    p = PutNumber(p, now.day, 2);
    *p++ = ' ';
    p = PutNumber(p, now.hour, 2);
    *p++ = ':';
    p = PutNumber(p, now.minute, 2);
    *p++ = ':';
    p = PutNumber(p, now.second, 2);
    *p = 0;
    int length = static_cast<int>(p - text);
    // A short buffer gets a terminated beginning and the result is false: size 11 holds just the
    // date, such as "2001-02-03".
    int n = length < size - 1 ? length : size - 1;
    std::memcpy(buffer, text, static_cast<size_t>(n));
    buffer[n] = 0;
    return n == length;
}

// ---- Emitter ----

bool FbxMessageEmitter::AddListener(FbxMessageListener* listener)
{
    return listener && listeners_.Add(listener) >= 0;
}

// Takes out the first match only; a pointer that is not listed changes nothing.
void FbxMessageEmitter::RemoveListener(FbxMessageListener* listener)
{
    for (int i = 0; i < listeners_.GetCount(); ++i) {
        if (listeners_[i] == listener) {
            listeners_.RemoveAt(i);
            return;
        }
    }
}

FbxMessageListener* FbxMessageEmitter::ListenerAt(int index) const
{
    if (index < 0 || index >= listeners_.GetCount())
        return nullptr;
    return listeners_[index];
}

// The message stays the caller's, unlike with Emit. The count is read again on each pass, so
// changes listeners make to the list take effect during the walk.
void FbxMessageEmitter::Broadcast(FbxMessage* message)
{
    // By index: a listener that removes itself does not leave a dangling iterator.
    for (int i = 0; i < listeners_.GetCount(); ++i)
        listeners_[i]->OnMessage(message);
}

// Takes over the message, so a listener must not keep the pointer after OnMessage returns. A null
// message is still broadcast; only the destruction is skipped.
void FbxMessageEmitter::Emit(FbxMessage* message)
{
    Broadcast(message);
    if (message)
        message->Destroy();
}
