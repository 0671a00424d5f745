#include "compression/ParallelDeflate.h"

#include "platform/Exception.h"

#include <algorithm>
#include <cstring>
#include <zlib.h>

namespace {

constexpr qint64 kWindow = 32 * 1024; // deflate's history: what a block may refer back to
constexpr size_t kBlocksPerWorker = 3;

template <typename T>
struct Buffer {
    std::unique_ptr<T[]> Data;
    size_t Capacity = 0;
    void Reserve(size_t ASize) {
        if (ASize > Capacity) {
            Data = std::make_unique_for_overwrite<T[]>(ASize);
            Capacity = ASize;
        }
    }
    // Doubles the room, keeping the first AKeep bytes.
    void Grow(size_t AKeep) {
        auto bigger = std::make_unique_for_overwrite<T[]>(Capacity * 2);
        std::memcpy(bigger.get(), Data.get(), AKeep * sizeof(T));
        Data = std::move(bigger);
        Capacity *= 2;
    }
};

// A raw deflate stream (no zlib or gzip wrapper: ZIP entries hold bare deflate data).
class Deflater {
public:
    explicit Deflater(int ALevel) {
        if (deflateInit2(&FStream, ALevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw orvo::Exception(QStringLiteral("Cannot start the deflate compressor"));
    }
    ~Deflater() { deflateEnd(&FStream); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    z_stream* get() { return &FStream; }

private:
    z_stream FStream{};
};

} // namespace

struct TParallelDeflate::Block {
    Buffer<Bytef> Input;
    qint64 InputSize = 0;
    Buffer<Bytef> Dictionary;
    qint64 DictionarySize = 0; // 0 for the first block
    bool Last = false;
    Buffer<Bytef> Output;
    qint64 OutputSize = 0;
    quint32 Crc = 0;
    bool Done = false;
    bool Failed = false;
};

TParallelDeflate::TParallelDeflate(int AThreads, int ALevel, qint64 ABlockSize)
    : FLevel(ALevel), FBlockSize(std::max(ABlockSize, kWindow)),
      FMaxInFlight(kBlocksPerWorker * static_cast<size_t>(std::max(AThreads, 1))) {
    for (int i = 0; i < std::max(AThreads, 1); ++i)
        FWorkers.emplace_back([this] { Work(); });
}

TParallelDeflate::~TParallelDeflate() {
    {
        std::lock_guard lock(FMutex);
        FStopping = true;
        FQueue.clear();
    }
    FWorkReady.notify_all();
    for (std::thread& worker : FWorkers)
        worker.join();
}

void TParallelDeflate::Work() {
    // A worker whose compressor cannot start fails every block it takes, which the caller reports.
    std::unique_ptr<Deflater> deflater;
    try {
        deflater = std::make_unique<Deflater>(FLevel);
    } catch (const orvo::Exception&) {
    }
    for (;;) {
        Block* block = nullptr;
        {
            std::unique_lock lock(FMutex);
            FWorkReady.wait(lock, [this] { return FStopping || !FQueue.empty(); });
            if (FStopping)
                return;
            block = FQueue.front();
            FQueue.pop_front();
        }
        bool ok = deflater != nullptr;
        if (ok) {
            z_stream* z = deflater->get();
            ok = deflateReset(z) == Z_OK;
            if (ok && block->DictionarySize > 0)
                ok = deflateSetDictionary(z, block->Dictionary.Data.get(),
                                          static_cast<uInt>(block->DictionarySize)) == Z_OK;
            // A block ends byte-aligned (an empty stored block) so the next one can follow it.
            const int flush = block->Last ? Z_FINISH : Z_SYNC_FLUSH;
            block->Output.Reserve(deflateBound(z, static_cast<uLong>(block->InputSize)) + 64);
            z->next_in = block->Input.Data.get();
            z->avail_in = static_cast<uInt>(block->InputSize);
            block->OutputSize = 0;
            while (ok) {
                z->next_out = block->Output.Data.get() + block->OutputSize;
                z->avail_out =
                    static_cast<uInt>(block->Output.Capacity - static_cast<size_t>(block->OutputSize));
                const int status = deflate(z, flush);
                block->OutputSize = static_cast<qint64>(block->Output.Capacity - z->avail_out);
                ok = status == Z_OK || status == Z_STREAM_END || status == Z_BUF_ERROR;
                // Done once the input is taken and the flush fitted (room left over).
                if (z->avail_in == 0 && z->avail_out > 0 && (!block->Last || status == Z_STREAM_END))
                    break;
                block->Output.Grow(static_cast<size_t>(block->OutputSize));
            }
            block->Crc =
                static_cast<quint32>(crc32(0, block->Input.Data.get(), static_cast<uInt>(block->InputSize)));
        }
        {
            std::lock_guard lock(FMutex);
            block->Failed = !ok;
            block->Done = true;
        }
        FBlockDone.notify_all();
    }
}

TParallelDeflate::Block* TParallelDeflate::FreeBlock() {
    if (FFree.empty()) {
        FBlocks.push_back(std::make_unique<Block>());
        FFree.push_back(FBlocks.back().get());
    }
    Block* block = FFree.back();
    FFree.pop_back();
    block->Done = false;
    block->Failed = false;
    return block;
}

void TParallelDeflate::Submit(Block* ABlock) {
    {
        std::lock_guard lock(FMutex);
        FQueue.push_back(ABlock);
    }
    FWorkReady.notify_one();
}

void TParallelDeflate::WaitFor(Block* ABlock) {
    std::unique_lock lock(FMutex);
    FBlockDone.wait(lock, [ABlock] { return ABlock->Done; });
}

// After an error: blocks not yet taken are dropped, those being deflated are waited for, so
// that no worker still writes into a block when the next stream (or the destructor) reuses it.
void TParallelDeflate::Abandon(std::deque<Block*>& AInFlight) {
    std::unique_lock lock(FMutex);
    for (Block* block : AInFlight) {
        const auto queued = std::find(FQueue.begin(), FQueue.end(), block);
        if (queued != FQueue.end())
            FQueue.erase(queued);
        else
            FBlockDone.wait(lock, [block] { return block->Done; });
        FFree.push_back(block);
    }
    AInFlight.clear();
}

TParallelDeflate::Result TParallelDeflate::Deflate(qint64 ASize, const ReadFn& ARead, const WriteFn& AWrite,
                                                   const CancelledFn& ACancelled) {
    Result result;
    std::deque<Block*> inFlight;
    qint64 read = 0;
    bool allRead = false;
    Buffer<Bytef> tail; // the last window of the block read before
    qint64 tailSize = 0;
    try {
        while (!allRead || !inFlight.empty()) {
            while (!allRead && inFlight.size() < FMaxInFlight) {
                if (ACancelled && ACancelled())
                    throw orvo::Exception(QStringLiteral("The compression was cancelled"));
                Block* block = FreeBlock();
                block->InputSize = std::min(FBlockSize, ASize - read);
                block->Input.Reserve(static_cast<size_t>(FBlockSize));
                try {
                    ARead(reinterpret_cast<char*>(block->Input.Data.get()), block->InputSize);
                } catch (...) {
                    FFree.push_back(block);
                    throw;
                }
                read += block->InputSize;
                allRead = read == ASize;
                block->Last = allRead;
                block->Dictionary.Reserve(kWindow);
                block->DictionarySize = tailSize;
                if (tailSize > 0)
                    std::memcpy(block->Dictionary.Data.get(), tail.Data.get(), static_cast<size_t>(tailSize));
                tail.Reserve(kWindow);
                tailSize = std::min(block->InputSize, kWindow);
                std::memcpy(tail.Data.get(), block->Input.Data.get() + block->InputSize - tailSize,
                            static_cast<size_t>(tailSize));
                Submit(block);
                inFlight.push_back(block);
            }
            Block* next = inFlight.front();
            WaitFor(next);
            if (next->Failed)
                throw orvo::Exception(QStringLiteral("The deflate compressor failed"));
            AWrite(reinterpret_cast<const char*>(next->Output.Data.get()), next->OutputSize);
            result.Crc = static_cast<quint32>(crc32_combine(result.Crc, next->Crc, next->InputSize));
            result.CompressedSize += static_cast<quint64>(next->OutputSize);
            inFlight.pop_front();
            FFree.push_back(next);
        }
    } catch (...) {
        Abandon(inFlight);
        throw;
    }
    return result;
}
