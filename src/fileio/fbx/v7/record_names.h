#pragma once
// Record names of FBX 7 documents, shared by the reader and the writer so that a misspelt name
// can't silently turn into a default value on one side only. Add names here, never as literals
// in reader_*.cpp or writer_*.cpp.

namespace fbx7 {

// Sections
inline constexpr char kFBXHeaderExtension[] = "FBXHeaderExtension";
inline constexpr char kGlobalSettings[] = "GlobalSettings";
inline constexpr char kDocuments[] = "Documents";
inline constexpr char kReferences[] = "References";
inline constexpr char kDefinitions[] = "Definitions";
inline constexpr char kObjects[] = "Objects";
inline constexpr char kConnections[] = "Connections";
inline constexpr char kTakes[] = "Takes";

// -- writer and reader add their names below, grouped by section --

} // namespace fbx7
