#pragma once
// Values of a code made in and released from storage the caller owns (TypeValueSize bytes),
// for holders that keep their value in their own block.

#include "object/value_type.h"

// Makes the code's initial value in storage.
void TypeValueConstruct(FbxValueType code, void* storage);
// Releases what the value owns; the storage itself is not freed.
void TypeValueDestruct(FbxValueType code, void* value);
