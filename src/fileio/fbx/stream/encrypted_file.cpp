/*
 * Presents a file whose tail is stored as enciphered 16-byte blocks as a plain stream of bytes.
 * One deciphered block is held in plain_ for partial access, while runs of whole blocks bypass it;
 * dirty_ says that the held block has changes still to be stored. loaded_, touched_ and lastBlock_
 * are block indexes counted from start_, and touched_ with lastOp_ tells whether the inner layer
 * already stands at the wanted block. A changed block may stay in memory until Close, so a writer
 * must close the layer and check the result.
 */
#include "fileio/fbx/stream/encrypted_file.h"

#include "foundation/memory.h"
#include "foundation/secure_memory.h"

#include <algorithm>
#include <cstring>

#include <nettle/twofish.h>

namespace {

// Blocks enciphered per inner write on the bulk path.
constexpr int64_t kBulkBlocks = 256;

} // namespace

EncryptedFile::EncryptedFile(const unsigned char key[kKeyBytes], int64_t startPosition, StreamLayer* inner,
                             int32_t mode, bool ownsInner)
    : StreamLayer(startPosition, inner, mode, ownsInner), position_(startPosition)
{
    key_ = key ? FbxNew<twofish_ctx>() : nullptr;
    if (key_)
        twofish128_set_key(key_, key);
    else
        SetLayerError(kErrorCipher);
    // A layer put on a stream that is already open begins where that stream stands, which lets the
    // enciphered body follow a clear part without an Open call here.
    if (mode != kClosed && inner_ && inner_->IsOpen()) {
        position_ = inner_->Tell();
        ComputeLastBlock();
    }
}

EncryptedFile::~EncryptedFile()
{
    FbxSecureWipe(plain_, sizeof plain_);
    FbxSecureWipe(cipher_, sizeof cipher_);
    if (key_) {
        FbxSecureWipe(key_, sizeof *key_);
        FbxDelete(key_);
        key_ = nullptr;
    }
}

void EncryptedFile::ComputeLastBlock()
{
    const int64_t here = inner_->Tell();
    inner_->Seek(0, 2);
    const int64_t end = inner_->Tell();
    // The last byte decides: an area of 1 to 16 bytes ends in block 0 and one of 17 bytes in block
    // 1, even though that block is cut short.
    lastBlock_ = end <= start_ ? -1 : (end - 1 - start_) / kBlockBytes;
    inner_->Seek(here, 0);
}

bool EncryptedFile::Open(const char* name, int32_t openMode, bool binary, int32_t cacheSize)
{
    position_ = start_;
    loaded_ = touched_ = lastBlock_ = -1;
    dirty_ = false;
    lastOp_ = kNone;
    // Everything but reading opens the inner layer in mode 4, because changing part of a stored
    // block means reading it back first.
    if (!inner_ || !inner_->Open(name, openMode == 1 ? 1 : 4, binary, cacheSize)) {
        mode_ = kClosed;
        return false;
    }
    mode_ = openMode == 1 ? kReading : kWriting;
    ComputeLastBlock();
    inner_->Seek(start_, 0);
    return true;
}

bool EncryptedFile::Close()
{
    // The held block must go out before the inner layer closes. A layer error set earlier also
    // makes the result false, so a write that failed on the way still shows here.
    bool ok = FlushLoaded();
    loaded_ = touched_ = -1;
    FbxSecureWipe(plain_, sizeof plain_);
    if (inner_ && !inner_->Close())
        ok = false;
    mode_ = kClosed;
    return ok && LayerError() == 0;
}

void EncryptedFile::Seek(int64_t offset, int32_t origin)
{
    if (!inner_)
        return;
    int64_t base = 0;
    if (origin == 1) {
        base = position_;
    } else if (origin == 2) {
        inner_->Seek(0, 2);
        base = inner_->Tell();
        // A block not stored yet already counts: it will be on close.
        if (dirty_ && loaded_ >= 0)
            base = std::max(base, start_ + (loaded_ + 1) * kBlockBytes);
    }
    // Checked before adding, since signed overflow is undefined.
    if ((offset > 0 && base > INT64_MAX - offset) || (offset < 0 && base < INT64_MIN - offset)) {
        SetLayerError(kErrorPosition);
        return;
    }
    const int64_t target = base + offset;
    // A target exactly kMaxAreaBytes past the start is accepted as an end position, though Locate
    // refuses to read or write there. A target before start_ is accepted too, but Read delivers
    // nothing from it.
    if (target < 0 || target - start_ > kMaxAreaBytes) {
        SetLayerError(kErrorPosition);
        return;
    }
    inner_->ClearError();
    inner_->Seek(target, 0);
    // The inner position has moved, so the next block access must seek for itself.
    touched_ = -1;
    if (inner_->GetError() == 0)
        position_ = target;
}

int64_t EncryptedFile::Tell()
{
    if (!inner_ || inner_->Tell() == -1)
        return -1;
    return position_;
}

bool EncryptedFile::Locate(int64_t position, int64_t* block, int32_t* offset)
{
    const int64_t area = position - start_;
    if (area < 0 || area >= kMaxAreaBytes) {
        SetLayerError(kErrorPosition);
        return false;
    }
    *block = area / kBlockBytes;
    *offset = static_cast<int32_t>(area % kBlockBytes);
    return true;
}

bool EncryptedFile::LoadBlock(int64_t block)
{
    if (block == loaded_)
        return true;
    if (!FlushLoaded())
        return false;
    // A block past the stored end begins as zeros, so a last block written in part is padded: 20
    // bytes written at the start are stored as 32.
    if (block > lastBlock_) {
        std::memset(plain_, 0, sizeof plain_);
        loaded_ = block;
        return true;
    }
    // Consecutive reads leave the inner position right already.
    if (!(lastOp_ == kReadBlock && touched_ >= 0 && touched_ == block - 1))
        inner_->Seek(start_ + block * kBlockBytes, 0);
    if (inner_->Read(cipher_, kBlockBytes) != kBlockBytes) {
        // A stored block cut short: there is nothing to decipher.
        touched_ = -1;
        loaded_ = -1;
        return false;
    }
    touched_ = block;
    lastOp_ = kReadBlock;
    twofish_decrypt(key_, kBlockBytes, plain_, cipher_);
    loaded_ = block;
    return true;
}

bool EncryptedFile::FlushLoaded()
{
    if (loaded_ < 0 || !dirty_)
        return true;
    twofish_encrypt(key_, kBlockBytes, cipher_, plain_);
    // The seek is saved only when the last operation wrote the block just before this one. A
    // change from reading to writing goes through a seek, which C streams require between the two.
    if (!(lastOp_ == kWroteBlock && touched_ >= 0 && touched_ == loaded_ - 1))
        inner_->Seek(start_ + loaded_ * kBlockBytes, 0);
    if (inner_->Write(cipher_, kBlockBytes) != kBlockBytes) {
        touched_ = -1;
        SetLayerError(kErrorWrite);
        return false;
    }
    touched_ = loaded_;
    lastOp_ = kWroteBlock;
    lastBlock_ = std::max(lastBlock_, loaded_);
    dirty_ = false;
    return true;
}

int64_t EncryptedFile::ReadWholeBlocks(unsigned char* out, int64_t firstBlock, int64_t blocks)
{
    if (!(lastOp_ == kReadBlock && touched_ >= 0 && touched_ == firstBlock - 1))
        inner_->Seek(start_ + firstBlock * kBlockBytes, 0);
    const int64_t got = inner_->Read(out, blocks * kBlockBytes);
    // Only whole blocks can be deciphered: 40 bytes read give 2 blocks, and the 8 bytes after them
    // are wiped from the caller's buffer.
    const int64_t whole = got > 0 ? got / kBlockBytes : 0;
    if (whole > 0)
        twofish_decrypt(key_, static_cast<size_t>(whole * kBlockBytes), out, out);
    if (whole < blocks) {
        // Bytes of a block cut short are not data.
        if (got > whole * kBlockBytes)
            FbxSecureWipe(out + whole * kBlockBytes, static_cast<size_t>(got - whole * kBlockBytes));
        touched_ = -1;
        return whole;
    }
    touched_ = firstBlock + blocks - 1;
    lastOp_ = kReadBlock;
    return whole;
}

int64_t EncryptedFile::Read(void* buffer, int64_t count)
{
    if (!buffer || count <= 0 || !key_ || !inner_)
        return 0;
    auto* out = static_cast<unsigned char*>(buffer);
    int64_t done = 0;
    while (done < count) {
        if (position_ < start_)
            break; // the clear part is not this layer's data
        const int64_t block = (position_ - start_) / kBlockBytes;
        // The held block is exempt from the end test, because it may have been written in memory
        // and not stored yet.
        if (block != loaded_ && block > lastBlock_)
            break; // end of the stored data
        int32_t offset = 0;
        int64_t unused = 0;
        if (!Locate(position_, &unused, &offset))
            break;
        const int64_t remaining = count - done;
        if (offset == 0 && block != loaded_ && remaining >= kBlockBytes) {
            // Whole blocks straight into the caller's buffer, up to the loaded block (which may
            // hold bytes not stored yet) and the end of the area.
            int64_t blocks = std::min(remaining / kBlockBytes, lastBlock_ - block + 1);
            if (loaded_ > block)
                blocks = std::min(blocks, loaded_ - block);
            blocks = std::min(blocks, (kMaxAreaBytes - (position_ - start_)) / kBlockBytes);
            const int64_t got = ReadWholeBlocks(out + done, block, blocks);
            done += got * kBlockBytes;
            position_ += got * kBlockBytes;
            if (got < blocks)
                break;
            continue;
        }
        if (!LoadBlock(block))
            break;
        const int64_t n = std::min<int64_t>(remaining, kBlockBytes - offset);
        std::memcpy(out + done, plain_ + offset, static_cast<size_t>(n));
        done += n;
        position_ += n;
    }
    return done;
}

char* EncryptedFile::ReadLine(char* buffer, int32_t size)
{
    // Goes byte by byte through Read, so the held block serves up to 16 calls. The newline is
    // kept, one byte is reserved for the terminator, and null means that nothing was read, which
    // is also the result for a size of 1.
    if (!buffer || size <= 0)
        return nullptr;
    int32_t n = 0;
    while (n < size - 1) {
        char c = 0;
        if (Read(&c, 1) != 1)
            break;
        buffer[n++] = c;
        if (c == '\n')
            break;
    }
    buffer[n] = '\0';
    return n > 0 ? buffer : nullptr;
}

int64_t EncryptedFile::Write(const void* buffer, int64_t count)
{
    if (!buffer || count <= 0 || !key_ || !inner_)
        return 0;
    const auto* in = static_cast<const unsigned char*>(buffer);
    int64_t done = 0;
    while (done < count) {
        int64_t block = 0;
        int32_t offset = 0;
        if (!Locate(position_, &block, &offset))
            break;
        const int64_t remaining = count - done;
        if (offset == 0 && block != loaded_ && remaining >= kBlockBytes) {
            // Whole blocks: enciphered in chunks and stored without passing the block buffer.
            if (!FlushLoaded())
                break;
            if (loaded_ >= 0 && loaded_ >= block && loaded_ < block + remaining / kBlockBytes)
                loaded_ = -1; // about to be overwritten in the file
            int64_t blocks = std::min(remaining / kBlockBytes, kBulkBlocks);
            blocks = std::min(blocks, (kMaxAreaBytes - (position_ - start_)) / kBlockBytes);
            // The caller's data is const, so the cipher text is made in this buffer, at most 256 *
            // 16 = 4096 bytes in each round of the loop.
            unsigned char chunk[kBulkBlocks * kBlockBytes];
            const int64_t bytes = blocks * kBlockBytes;
            twofish_encrypt(key_, static_cast<size_t>(bytes), chunk, in + done);
            if (!(lastOp_ == kWroteBlock && touched_ >= 0 && touched_ == block - 1))
                inner_->Seek(start_ + block * kBlockBytes, 0);
            const bool whole = inner_->Write(chunk, bytes) == bytes;
            FbxSecureWipe(chunk, static_cast<size_t>(bytes));
            if (!whole) {
                touched_ = -1;
                SetLayerError(kErrorWrite);
                break;
            }
            touched_ = block + blocks - 1;
            lastOp_ = kWroteBlock;
            lastBlock_ = std::max(lastBlock_, touched_);
            done += bytes;
            position_ += bytes;
            continue;
        }
        const int64_t n = std::min<int64_t>(remaining, kBlockBytes - offset);
        if (block != loaded_) {
            if (!FlushLoaded())
                break;
            if (offset != 0 || n < kBlockBytes) {
                // A partial block keeps the stored bytes around it.
                if (!LoadBlock(block)) {
                    SetLayerError(kErrorWrite);
                    break;
                }
            }
            loaded_ = block;
        }
        std::memcpy(plain_ + offset, in + done, static_cast<size_t>(n));
        // The bytes count as accepted now; storing them is left to a later FlushLoaded.
        dirty_ = true;
        done += n;
        position_ += n;
    }
    return done;
}

bool EncryptedFile::SetLength(int64_t)
{
    // The length cannot be changed through this layer.
    return false;
}

bool EncryptedFile::Eof()
{
    return false;
}

int64_t EncryptedFile::Size()
{
    // A constant. The end of the stored data is found by seeking to it and asking for the
    // position, as ComputeLastBlock does on the inner layer.
    return 0;
}

void EncryptedFile::Extra(int32_t, void*)
{
}
