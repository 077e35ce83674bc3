#pragma once
// Events a reader sends to the listeners of the document it reads.

#include "foundation/text.h"
#include "object/event.h"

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
