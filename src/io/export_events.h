#pragma once
// The two events that announce a document export to the manager's listeners: one before
// anything of the document is written, one after the last section. Both carry the document
// (not owned; the event lives on the stack of the write call).

#include "object/event.h"

class FbxDocument;

class FbxEventPreExport final : public FbxEvent<FbxEventPreExport> {
public:
    explicit FbxEventPreExport(FbxDocument* document) : document(document) {}
    static const char* TypeName() { return "FbxEventPreExport"; }

    FbxDocument* document;
};

class FbxEventPostExport final : public FbxEvent<FbxEventPostExport> {
public:
    explicit FbxEventPostExport(FbxDocument* document) : document(document) {}
    static const char* TypeName() { return "FbxEventPostExport"; }

    FbxDocument* document;
};
