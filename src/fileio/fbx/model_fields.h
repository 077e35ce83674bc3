#pragma once
// Fields of a "Model" record that every reader reads the same way.

class FbxFieldStream;
class FbxNode;

// "Shading": the mode from its letter ('W' 1, 'F' 2, 'Y' 3, 'T' 4, 'U' 5); 0 without the field
// or for another letter.
void FbxReadModelShading(FbxFieldStream& s, FbxNode* node);

// "Culling": "CullingOnCCW" or "CullingOnCW"; off for anything else.
void FbxReadModelCulling(FbxFieldStream& s, FbxNode* node);
