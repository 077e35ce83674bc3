/*
 * WriteFbx turns a body callback into a complete file: header first, then an optional password,
 * then whatever the callback writes, then the close. The record helpers are called inside such a
 * callback; they write to the stream they are given and close the fields and blocks they open.
 * ReaderTest gives a test its own temporary folder, manager, settings and scene, and WriteAndLoad
 * chains WriteFbx with Load. Load leaves its outcome in status_, initialized_ and fileVersion_,
 * which the next Load overwrites.
 */
#pragma once
// Shared by the reader tests: files written with the field stream in each format (ASCII and
// binary, 8-byte and 4-byte record headers), and a manager + importer that loads them through
// the registry exactly as the tool does.

#include "fileio/fbx/stream/field_stream.h"
#include "io/importer.h"
#include "io/io_settings.h"
#include "io/plugin_registry.h"
#include "manager/manager.h"
#include "manager/status.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>

namespace fbx7test {

struct Format {
    const char* name;
    bool binary;
    int32_t version;
};

inline const Format kFormats[] = {
    {"ascii 7500", false, 7500},
    {"binary 7500", true, 7500},
    {"binary 7400", true, 7400},
    {"ascii 7100", false, 7100},
};

using Body = std::function<void(FbxFieldStream&)>;

// The result covers creating the file, the header, opening the section, the password and the
// close; the body returns nothing, so its own writes are not checked here.
inline bool WriteFbx(const std::string& path, const Format& f, const Body& body, const char* password = nullptr)
{
    FbxReturnStatus status;
    // True from 7500 on: that version takes the 8-byte record headers, 7400 and 7100 the 4-byte
    // ones.
    FbxFieldStream s(f.version >= 7500, &status);
    s.SetVersion7Mode(true);
    if (!s.CreateFile(path.c_str(), nullptr, f.version, f.binary, false) || !s.WriteFileHeader())
        return false;
    s.BeginHeaderExtension();
    s.WriteHeaderExtension(nullptr);
    s.EndHeaderExtension();
    if (!s.BeginSectionBody())
        return false;
    // Written ahead of the body's records. Only the pointer is tested, so an empty string still
    // counts as a password.
    if (password && !s.WritePassword(password))
        return false;
    body(s);
    s.CloseSection();
    return s.FileClose();
}

// ---- Record helpers for bodies ----

inline void Documents(FbxFieldStream& s, int32_t count = 1)
{
    s.BeginWriteField("Documents");
    s.BeginWriteBlock();
    // Only this value follows the argument: one Document record is written whatever it is, so a
    // count of 3 declares three and holds one.
    s.WriteIntField("Count", count);
    s.BeginWriteField("Document");
    s.WriteInt64Value(1000);
    s.WriteStringValue("Doc");
    s.WriteStringValue("Scene");
    s.BeginWriteBlock();
    s.WriteInt64Field("RootNode", 0);
    s.EndWriteBlock();
    s.EndWriteField();
    s.EndWriteBlock();
    s.EndWriteField();
}

inline void Definitions(FbxFieldStream& s, std::initializer_list<const char*> types,
                        const std::function<void(FbxFieldStream&, const char*)>& templates = nullptr)
{
    s.BeginWriteField("Definitions");
    s.BeginWriteBlock();
    s.WriteIntField("Version", 100);
    for (const char* type : types) {
        s.BeginWriteField("ObjectType");
        s.WriteStringValue(type);
        s.BeginWriteBlock();
        s.WriteIntField("Count", 1);
        // Runs once per type, inside the still open ObjectType block and after its Count.
        if (templates)
            templates(s, type);
        s.EndWriteBlock();
        s.EndWriteField();
    }
    s.EndWriteBlock();
    s.EndWriteField();
}

// An object record: id, class-prefixed name, sub-type; the body writes inside its block.
inline void Object(FbxFieldStream& s, const char* type, int64_t id, const char* name, const char* subType,
                   const Body& body)
{
    s.BeginWriteField(type);
    s.WriteInt64Value(id);
    s.WriteStringValue(name);
    s.WriteStringValue(subType);
    s.BeginWriteBlock();
    if (body)
        body(s);
    s.EndWriteBlock();
    s.EndWriteField();
}

// One "P" record: name, type, data type, flags, then the values.
inline void P(FbxFieldStream& s, const char* name, const char* type, const char* dataType, const char* flags,
              const std::function<void(FbxFieldStream&)>& values = nullptr)
{
    s.BeginWriteField("P");
    s.WriteStringValue(name);
    s.WriteStringValue(type);
    s.WriteStringValue(dataType);
    s.WriteStringValue(flags);
    // The field is still open and has no block, so the callback adds further values to this same
    // record.
    if (values)
        values(s);
    s.EndWriteField();
}

inline void Properties(FbxFieldStream& s, const Body& records)
{
    s.BeginWriteField("Properties70");
    s.BeginWriteBlock();
    // Called without a test, unlike the body in Object: an empty std::function would throw here.
    records(s);
    s.EndWriteBlock();
    s.EndWriteField();
}

inline void Connection(FbxFieldStream& s, const char* kind, int64_t a, int64_t b)
{
    s.BeginWriteField("C");
    s.WriteStringValue(kind);
    s.WriteInt64Value(a);
    s.WriteInt64Value(b);
    s.EndWriteField();
}

inline void Section(FbxFieldStream& s, const char* name, const Body& body)
{
    s.BeginWriteField(name);
    s.BeginWriteBlock();
    body(s);
    s.EndWriteBlock();
    s.EndWriteField();
}

// A manager with the built-in registry, an importer and a scene, in a private folder.
class ReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/fbx7readerXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        NewManager();
    }
    void TearDown() override
    {
        // Null when SetUp stopped at a failed assertion, since TearDown still runs then.
        if (manager_)
            manager_->Destroy();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // Replaces settings_ and scene_ too, so options set earlier are gone and pointers taken from
    // the old manager must not be used afterwards.
    void NewManager()
    {
        if (manager_)
            manager_->Destroy();
        manager_ = FbxSdkManager::Create();
        ASSERT_NE(manager_, nullptr);
        settings_ = FbxIOSettings::Create(manager_, "IOSRoot");
        ASSERT_NE(settings_, nullptr);
        manager_->SetIOSettings(settings_);
        scene_ = FbxScene::Create(manager_, "scene");
        ASSERT_NE(scene_, nullptr);
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    // Initialize + Import; the importer's status is kept in status_.
    bool Load(const std::string& path, const char* password = nullptr)
    {
        FbxImporter* importer = FbxImporter::Create(manager_, "");
        if (password) {
            // These stay set in settings_ until NewManager replaces it, so a later Load without a
            // password still carries them.
            settings_->SetBool("Import|AdvOptGrp|FileFormat|Fbx|Password_Enable", true);
            settings_->SetString("Import|AdvOptGrp|FileFormat|Fbx|Password", FbxText(password));
        }
        initialized_ = importer->Initialize(path.c_str(), -1, settings_);
        // Import is skipped when Initialize fails; initialized_ tells a test which of the two
        // steps refused the file.
        bool imported = initialized_ && importer->Import(scene_);
        status_ = importer->GetStatus();
        int32_t major = 0, minor = 0, revision = 0;
        importer->FileVersion(major, minor, revision);
        // Folded into the form of Format::version: 7, 4, 0 gives 7000 + 400 + 0 = 7400.
        fileVersion_ = major * 1000 + minor * 100 + revision;
        importer->Dispose();
        return imported;
    }
    // Writes the body in the format and loads it.
    bool WriteAndLoad(const Format& f, const Body& body, const char* password = nullptr,
                      const char* loadPassword = nullptr)
    {
        const std::string path = Path(std::string("f") + std::to_string(++files_) + ".fbx");
        if (!WriteFbx(path, f, body, password)) {
            // Recorded as a test failure, so that a failed write is not mistaken for a reader that
            // rightly refused the file.
            ADD_FAILURE() << "cannot write " << path;
            return false;
        }
        return Load(path, loadPassword);
    }

    std::filesystem::path dir_;
    FbxSdkManager* manager_ = nullptr;
    FbxIOSettings* settings_ = nullptr;
    FbxScene* scene_ = nullptr;
    FbxReturnStatus status_;
    bool initialized_ = false;
    int32_t fileVersion_ = 0;
    int files_ = 0;
};

} // namespace fbx7test
