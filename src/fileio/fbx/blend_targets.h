#pragma once
// The formats that keep one target per blend-shape channel (FBX 2011, FBX 6 and FBX 5) write the
// target the channel reaches at its full percentage: the one of the greatest full weight.

class FbxBlendShapeChannel;
class FbxShape;

// The target of the greatest full weight (the first of equal ones); null for none.
FbxShape* FbxSingleTargetShape(const FbxBlendShapeChannel* channel);
