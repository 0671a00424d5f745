#pragma once
// One raw deflate stream made on several threads: the input is cut into blocks that worker
// threads deflate at the same time, each primed with the 32 KiB before it as its dictionary so
// that matches reach across the cut; the blocks are joined in order and their CRC-32 values
// combined. The result is a single standard deflate stream, nearly as small as a serial one.
#include <QtGlobal>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TParallelDeflate {
public:
    // Fills the buffer with exactly the number of bytes asked for, or raises.
    using ReadFn = std::function<void(char* ABuffer, qint64 ALength)>;
    using WriteFn = std::function<void(const char* AData, qint64 ALength)>;
    // Asked before each block is read; true stops the work with orvo::Exception.
    using CancelledFn = std::function<bool()>;

    struct Result {
        quint32 Crc = 0;
        quint64 CompressedSize = 0;
    };

    // AThreads worker threads (at least one); at most a few blocks per worker are held at a time.
    TParallelDeflate(int AThreads, int ALevel, qint64 ABlockSize);
    ~TParallelDeflate();
    TParallelDeflate(const TParallelDeflate&) = delete;
    TParallelDeflate& operator=(const TParallelDeflate&) = delete;

    // Deflates ASize bytes taken from ARead and hands the stream to AWrite in order. Errors of the
    // callbacks pass through; nothing is left in flight afterwards.
    Result Deflate(qint64 ASize, const ReadFn& ARead, const WriteFn& AWrite, const CancelledFn& ACancelled);

private:
    struct Block;
    void Work();
    void Submit(Block* ABlock);
    void WaitFor(Block* ABlock);
    void Abandon(std::deque<Block*>& AInFlight);
    Block* FreeBlock();

    const int FLevel;
    const qint64 FBlockSize;
    const size_t FMaxInFlight;
    std::vector<std::unique_ptr<Block>> FBlocks; // all blocks, free or in flight
    std::vector<Block*> FFree;
    std::mutex FMutex;
    std::condition_variable FWorkReady;
    std::condition_variable FBlockDone;
    std::deque<Block*> FQueue;
    bool FStopping = false;
    std::vector<std::thread> FWorkers; // last: joined before the blocks go
};
