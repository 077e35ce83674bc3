#pragma once
// libxml2, loaded on first XML use. The library links only its headers (types and constants);
// the functions come from a table resolved once, so a run that reads no XML never pays for
// loading libxml2 and its dependencies.

#include <libxml/entities.h>
#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

// Every libxml2 entry point the code base calls: member name, exported symbol.
// xmlFree is a variable holding the free function; the indentation flag is reached through the
// accessor its macro calls.
#define FBX_XML_FUNCTIONS(F)                                     \
    F(ReadMemory, xmlReadMemory)                                 \
    F(CtxtReadMemory, xmlCtxtReadMemory)                         \
    F(NewParserCtxt, xmlNewParserCtxt)                           \
    F(FreeParserCtxt, xmlFreeParserCtxt)                         \
    F(NewDoc, xmlNewDoc)                                         \
    F(FreeDoc, xmlFreeDoc)                                       \
    F(DocGetRootElement, xmlDocGetRootElement)                   \
    F(DocSetRootElement, xmlDocSetRootElement)                   \
    F(NewNode, xmlNewNode)                                       \
    F(NewDocNode, xmlNewDocNode)                                 \
    F(NewDocText, xmlNewDocText)                                 \
    F(NewTextChild, xmlNewTextChild)                             \
    F(AddChild, xmlAddChild)                                     \
    F(FreeNode, xmlFreeNode)                                     \
    F(HasProp, xmlHasProp)                                       \
    F(GetProp, xmlGetProp)                                       \
    F(GetNsProp, xmlGetNsProp)                                   \
    F(GetNoNsProp, xmlGetNoNsProp)                               \
    F(SetProp, xmlSetProp)                                       \
    F(NewProp, xmlNewProp)                                       \
    F(NodeGetContent, xmlNodeGetContent)                         \
    F(NodeListGetString, xmlNodeListGetString)                   \
    F(EncodeEntitiesReentrant, xmlEncodeEntitiesReentrant)       \
    F(ValidateName, xmlValidateName)                             \
    F(StrCmp, xmlStrcmp)                                         \
    F(SaveFormatFileEnc, xmlSaveFormatFileEnc)                   \
    F(IndentTreeOutputSlot, __xmlIndentTreeOutput)               \
    F(FreeSlot, xmlFree)

struct FbxXmlLibrary {
#define FBX_XML_MEMBER(member, symbol) decltype(&::symbol) member;
    FBX_XML_FUNCTIONS(FBX_XML_MEMBER)
#undef FBX_XML_MEMBER

    // Releases a string or buffer libxml2 returned.
    void Free(void* block) const
    {
        if (block)
            (*FreeSlot)(block);
    }
    // The calling thread's flag that makes saves indent the tree.
    int& IndentTreeOutput() const { return *IndentTreeOutputSlot(); }
};

// The table, or null when libxml2 cannot be loaded or lacks one of the entry points; every XML
// read and write then fails. Loaded at most once per process, safe from any thread.
const FbxXmlLibrary* FbxXml();
// Why FbxXml() is null ("" while it is not, or before the first use).
const char* FbxXmlLoadError();

// Tests: the library name to load instead of "libxml2.so.2". Effective only before the first
// FbxXml() call; false afterwards.
bool FbxXmlSetLibraryNameForTesting(const char* name);
