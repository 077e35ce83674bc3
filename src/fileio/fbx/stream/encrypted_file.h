#pragma once
// EncryptedFile: the layer that enciphers an FBX file body. Everything from the start position
// on is stored in 16-byte blocks, each enciphered on its own with Twofish-128 (ECB) under the
// key from the file's own cipher block; positions are those of the stored file. The key travels
// in the file, so this keeps out casual readers only; it is no protection of the content.

#include "fileio/fbx/stream/stream_layer.h"

#include <cstdint>

struct twofish_ctx;

class EncryptedFile : public StreamLayer {
public:
    static constexpr int32_t kKeyBytes = 16;
    static constexpr int32_t kBlockBytes = 16;
    // Bytes of the enciphered area that can be addressed: the format keeps positions in 32-bit
    // signed fields, so a position this far past the start fails instead of wrapping.
    static constexpr int64_t kMaxAreaBytes = int64_t(1) << 31;
    // Layer errors this layer sets (see GetError).
    static constexpr int32_t kErrorWrite = 1;    // a block could not be stored whole
    static constexpr int32_t kErrorPosition = 2; // past kMaxAreaBytes, or a write before the area
    static constexpr int32_t kErrorCipher = 3;   // no key schedule (out of memory)

    // The inner layer is not owned unless ownsInner is set. With a mode other than 0 and an
    // open inner layer, the position is the inner layer's current one.
    EncryptedFile(const unsigned char key[kKeyBytes], int64_t startPosition, StreamLayer* inner, int32_t mode,
                  bool ownsInner);
    ~EncryptedFile() override;

    [[nodiscard]] bool Open(const char* name, int32_t openMode, bool binary, int32_t cacheSize) override;
    // Stores the block still held, then closes the inner layer; false when either failed.
    [[nodiscard]] bool Close() override;
    void Seek(int64_t offset, int32_t origin) override;
    int64_t Tell() override;
    int64_t Read(void* buffer, int64_t count) override;
    char* ReadLine(char* buffer, int32_t size) override;
    // Bytes accepted; fewer than count when a block could not be stored or the position left
    // the area (the layer error tells which).
    int64_t Write(const void* buffer, int64_t count) override;
    [[nodiscard]] bool SetLength(int64_t size) override;
    bool Eof() override;
    int64_t Size() override;
    void Extra(int32_t value, void* data) override;
    // Never in place: the stored bytes are not the plain ones.
    const unsigned char* View(int64_t, int64_t) override { return nullptr; }

    // Index of the last block present in the stored file, -1 when none.
    int64_t LastBlock() const { return lastBlock_; }

private:
    enum ELastOp : int32_t { kNone = 0, kReadBlock = 1, kWroteBlock = 3 };

    void ComputeLastBlock();
    // Position -> block index and offset; false (with the layer error) outside the area.
    bool Locate(int64_t position, int64_t* block, int32_t* offset);
    bool LoadBlock(int64_t block);
    bool FlushLoaded();
    // Deciphers whole blocks into out; the number delivered (fewer at a cut end).
    int64_t ReadWholeBlocks(unsigned char* out, int64_t firstBlock, int64_t blocks);

    int32_t lastOp_ = kNone;
    int64_t position_;
    int64_t loaded_ = -1;
    int64_t touched_ = -1;
    int64_t lastBlock_ = -1;
    bool dirty_ = false;
    unsigned char plain_[kBlockBytes] = {};
    unsigned char cipher_[kBlockBytes] = {};
    twofish_ctx* key_ = nullptr;
};
