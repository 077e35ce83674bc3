#pragma once
// Events a reader sends to the listeners of the document it reads.

#include "foundation/text.h"
#include "object/event.h"

class FbxDocument;

// Sent around a read, before anything is read and after everything is: listeners tell the
// two apart by the type name.
class FbxEventPreImport final : public FbxEvent<FbxEventPreImport> {
public:
    explicit FbxEventPreImport(FbxDocument* d) : document(d) {}
    static const char* TypeName() { return "FbxEventPreImport"; }
    FbxDocument* document;
};

class FbxEventPostImport final : public FbxEvent<FbxEventPostImport> {
public:
    explicit FbxEventPostImport(FbxDocument* d) : document(d) {}
    static const char* TypeName() { return "FbxEventPostImport"; }
    FbxDocument* document;
};

// One document that the file being read refers to (a "FilePathUrl" of its references): the
// document's own name, its object type, the "::"-joined names of the documents around it and
// the URL of the file that holds it.
class FbxEventReferencedDocument final : public FbxEvent<FbxEventReferencedDocument> {
public:
    static const char* TypeName() { return "FbxEventReferencedDocument"; }

    FbxText documentName;
    FbxText objectType;
    FbxText documentPath;
    FbxText filePathUrl;
};
