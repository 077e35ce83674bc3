#pragma once
// Messages: small records of named attributes with a class name ("FbxLogMsg:Error"), handed by
// a producer to a message emitter, which passes them to its listeners (the loggers) and then
// destroys them. Attribute values are kept as Base64 of their bytes; a text's bytes include its
// terminating zero.
//
// FbxLogMsg is the message family "FbxLogMsg": a raw text that may name other attributes in
// {braces}, and an identifier for translation. Its label ("ERROR", "WARNING", ...) comes from
// the process-wide kind registry, keyed by the message class.
//
// The emitter belongs to the manager (made on first use, destroyed with it); it does not own
// its listeners, so an owner removes its listener before destroying it.

#include "foundation/dyn_array.h"
#include "foundation/ordered_map.h"
#include "foundation/text.h"

#include <cstdint>

class FbxReturnStatus;
class FbxTranslationTable;

class FbxMessage {
public:
    FBX_HANDLER_ALLOCATED
    // Null when memory runs out.
    static FbxMessage* Create(const char* className);

    // Destroys the message (any kind of message).
    virtual void Destroy();
    virtual ~FbxMessage() = default;
    virtual const char* GetTypeName() const { return "FbxMessage"; }

    // Adds the attribute; an existing attribute of that name keeps its value. False when the
    // name is null or memory runs out.
    bool SetAttribute(const char* name, const char* text);
    bool SetAttributeBytes(const char* name, const void* bytes, int count);
    bool HasAttribute(const char* name) const;

    // False when absent, the output untouched. Otherwise the decoded bytes up to the first zero.
    bool GetAttribute(const char* name, FbxText& text) const;
    // The text read as a decimal integer (0 when it does not start with one).
    bool GetAttributeInt(const char* name, int32_t& value) const;
    // The text read as a floating-point number (0 when it does not start with one).
    bool GetAttributeDouble(const char* name, double& value) const;
    // True exactly when the text is "true".
    bool GetAttributeBool(const char* name, bool& value) const;
    // A new buffer from FbxMemAlloc (the caller frees it; null for no bytes) and its count.
    // False when absent or memory runs out.
    bool GetAttributeBytes(const char* name, void*& bytes, int& count) const;

    // The message class ("FbxMessageClass"); empty when it has none.
    FbxText GetClassName() const;
    // The class equals the name, or one of its ":"-separated parts does.
    bool IsA(const char* name) const;

    // Value encodings. An encoding error gives the empty text.
    static FbxText EncodeValue(const char* text); // with its terminating zero
    static FbxText EncodeValue(int32_t value);    // 4 bytes
    static FbxText EncodeValue(double value);     // 8 bytes
    static FbxText EncodeValue(uint8_t value);    // 1 byte
    static FbxText EncodeBytes(const void* bytes, int count);
    // Decodings: false when the text does not decode to the width asked for.
    static bool DecodeValue(const char* encoded, FbxText& text);
    static bool DecodeValue(const char* encoded, int32_t& value);
    static bool DecodeValue(const char* encoded, double& value);
    static bool DecodeValue(const char* encoded, uint8_t& value);
    // A new buffer from FbxMemAlloc (null for no bytes) and its count; false on a bad text.
    static bool DecodeBytes(const char* encoded, void*& bytes, int& count);

    static constexpr const char* kClassAttribute = "FbxMessageClass";

protected:
    FbxMessage() = default;
    FbxMessage(const FbxMessage&) = delete;
    FbxMessage& operator=(const FbxMessage&) = delete;

    // The raw (encoded) value, null when absent.
    const FbxText* Find(const char* name) const;

private:
    FbxTextKeyMap<FbxText> attributes_;
};

class FbxLogMsg : public FbxMessage {
public:
    static constexpr const char* kRawMessageAttribute = "FbxLogMsgRawMessage";
    static constexpr const char* kIdAttribute = "FbxLogMsgID";

    // A log message of the given class, without text attributes. Null when memory runs out.
    static FbxLogMsg* Create(const char* className);
    // Log messages of the ten kinds; text and identifier may be null (not stored then).
    static FbxLogMsg* CreateDebug(const char* text, const char* id);
    static FbxLogMsg* CreateInfo(const char* text, const char* id);
    static FbxLogMsg* CreateWarning(const char* text, const char* id);
    static FbxLogMsg* CreateFatal(const char* text, const char* id);
    static FbxLogMsg* CreateError(const char* text, const char* id);
    // The status message is the text.
    static FbxLogMsg* CreateError(const FbxReturnStatus& status, const char* id);
    // The progress value is not kept.
    static FbxLogMsg* CreateProgress(const char* text, double progress, const char* id);
    // Granularity and initial completeness are not kept.
    static FbxLogMsg* CreateBeginOp(const char* text, const char* id, double granularity, double completeness);
    static FbxLogMsg* CreateEndOp(const char* text, const char* id);
    static FbxLogMsg* CreateJournal(const char* text, const char* id);
    static FbxLogMsg* CreateInvalidImages(const char* text, const char* id);
    static FbxLogMsg* CreateOOPRendererCrash(const char* text, const char* id);
    static FbxLogMsg* CreateInsufficientDisk(const char* text, const char* id);
    static FbxLogMsg* CreateInsufficientMemory(const char* text, const char* id);
    // The message code is not kept.
    static FbxLogMsg* CreatePluginError(const char* text, int32_t code, const char* id);

    const char* GetTypeName() const override { return "FbxLogMsg"; }

    // Expands the raw text into buffer (see the .cpp): placeholders {name} become the named
    // attribute's text, translated through the table when one is given. Always terminates a
    // usable buffer; true when the whole text fit in size - 1 characters. False, writing
    // nothing, for a null buffer, size <= 0, or no or an empty raw text.
    virtual bool FormatText(char* buffer, int size, const FbxTranslationTable* table) const;
    // The registry's label for the message class; "LOG" when it has none.
    virtual FbxText GetLabel() const;

    // The same for any message of the "FbxLogMsg" family, whatever its C++ type.
    static bool FormatMessageText(const FbxMessage& message, char* buffer, int size,
                                  const FbxTranslationTable* table);
    static FbxText MessageLabel(const FbxMessage& message);

protected:
    FbxLogMsg() = default;

private:
    static FbxLogMsg* Make(const char* className, const char* text, const char* id);
};

// Process-wide map from log-message kind (a message class) to its label.
class FbxLogMsgRegistry {
public:
    // Inserts the kind, or replaces the label of an existing one. False on a null argument or
    // when memory runs out.
    static bool Register(const char* kind, const char* label);
    static void Unregister(const char* kind);
    // The kind's label; false when it has none.
    static bool GetLabel(const char* kind, FbxText& label);
    static int Count();

    // The ten built-in kinds, as the class registration installs and removes them.
    struct Kind {
        const char* kind;
        const char* label;
    };
    static const Kind kBuiltInKinds[10];
    static void RegisterBuiltInKinds();
    static void UnregisterBuiltInKinds();
};

// The current local time from the library's clock as "%Y-%m-%d %H:%M:%S" (19 characters and the
// terminator). A smaller buffer receives what fits, terminated; false then (and for null/0).
bool FbxLogTimestamp(char* buffer, int size);

class FbxMessageListener {
public:
    virtual ~FbxMessageListener() = default;
    virtual void OnMessage(FbxMessage* message) = 0;
};

class FbxMessageEmitter {
public:
    FbxMessageEmitter() = default;
    FbxMessageEmitter(const FbxMessageEmitter&) = delete;
    FbxMessageEmitter& operator=(const FbxMessageEmitter&) = delete;
    virtual ~FbxMessageEmitter() = default;

    // Appends (duplicates allowed). False for null or when the list cannot grow.
    virtual bool AddListener(FbxMessageListener* listener);
    // Removes the first occurrence, keeping the order of the rest.
    virtual void RemoveListener(FbxMessageListener* listener);
    virtual int ListenerCount() const { return listeners_.GetCount(); }
    // Null outside 0 .. count - 1.
    virtual FbxMessageListener* ListenerAt(int index) const;
    // Broadcasts, then destroys the message (ownership passes).
    virtual void Emit(FbxMessage* message);
    // Every listener's OnMessage in list order.
    virtual void Broadcast(FbxMessage* message);

private:
    FbxDynArray<FbxMessageListener*> listeners_;
};
