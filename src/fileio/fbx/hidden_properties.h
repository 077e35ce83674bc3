#pragma once
// Properties a writer keeps out of one write: flagged not saved for the write and let back in
// afterwards. They are found again by owner and hierarchical name, so a property table that
// changed in between is no harm.

#include "foundation/text.h"

#include <vector>

class FbxObject;
class FbxPropertyRef;

class FbxHiddenProperties {
public:
    // Nothing for an invalid property or one that is not saved already.
    void Hide(FbxObject* owner, const FbxPropertyRef& property);
    // Every hidden property saved again; the list is emptied.
    void RestoreAll();

private:
    struct Entry {
        FbxObject* owner;
        FbxText name;
    };
    std::vector<Entry> entries_;
};
