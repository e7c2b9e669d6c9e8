// Decoding of streamed sounds ahead of playback. Each playing streamed
// instance has a decode task: a stream that fills the blocks of a buffer
// queue. Four workers run the tasks, each owning the tasks it was given;
// the game thread adds tasks, sends them messages by instance id and
// collects the finished ones once a frame.
#pragma once

#include "audio/lib/CompressedAudioStream.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class BufferQueue;
class BufferQueuePool;
struct AudioAsset;
struct AudioNoise;

enum DecodeMessageKind : int32_t {
    DECODE_LOOP_STATE = 0,  // value: non-zero = on
    DECODE_LOOP_START = 1,  // value: seconds
    DECODE_LOOP_END = 2,
    DECODE_SEEK = 3,
    DECODE_STOP = 4,
};

struct DecodeMessage {
    int32_t kind;
    double value;
    // Seeks: the queue's discards when the seek was posted (stamped by the
    // manager). The queue takes blocks only from a decoder that has taken
    // the seek of its latest discard: what the decoder made before comes
    // from where the stream was.
    uint32_t discards = 0;
};

enum DecodeTaskState : int32_t {
    TASK_CREATED = 0,
    TASK_OPENING = 1,
    TASK_DECODING = 2,
    TASK_FINISHED = 3,
    TASK_FAILED = 4,
};

class DecodeTask {
public:
    // imageGroup: the audio group whose file image the stream reads in
    // place, or -1.
    DecodeTask(std::unique_ptr<CompressedAudioStream> stream, BufferQueue* queue, int32_t instanceId,
               int32_t imageGroup = -1);
    // The task of a voice that starts a streamed asset: a queue from the
    // pool attached to the voice's source, the stream the asset's kind
    // calls for, and the voice's loop points and start offset as messages.
    static std::unique_ptr<DecodeTask> ForVoice(BufferQueuePool& pool, AudioAsset* asset, AudioNoise* voice);

    // Worker side.
    void Start();
    void PollOpen();
    void Process();
    bool IsDone() const { return m_state == TASK_FINISHED || m_state == TASK_FAILED; }
    void Post(const DecodeMessage& message) { m_messages.push_back(message); }

    int32_t State() const { return m_state; }
    int32_t InstanceId() const { return m_instanceId; }
    int32_t ImageGroup() const { return m_imageGroup; }
    const std::string& ErrorText() const { return m_stream->ErrorText(); }
    CompressedAudioStream& Stream() { return *m_stream; }
    BufferQueue* Queue() const { return m_queue; }

private:
    void Apply(const DecodeMessage& message);
    void DecodeBlocks();
    void Fail();

    std::unique_ptr<CompressedAudioStream> m_stream;
    BufferQueue* m_queue;
    int32_t m_state = TASK_CREATED;
    std::deque<DecodeMessage> m_messages;
    int32_t m_instanceId;
    int32_t m_imageGroup;
    uint32_t m_discardsTaken = 0;
};

using DecodeTaskList = std::vector<std::unique_ptr<DecodeTask>>;

class DecodeTaskManager;

struct DecodeWorker {
    explicit DecodeWorker(DecodeTaskManager& owner);
    ~DecodeWorker();
    DecodeWorker(const DecodeWorker&) = delete;
    DecodeWorker& operator=(const DecodeWorker&) = delete;

    void RunPass();
    size_t Load();  // active and new tasks
    bool Holds(const DecodeTaskList& list, int32_t instanceId) const;
    // 0 nowhere, 1 active or new, 2 finished; the caller holds the lock.
    int Find(int32_t instanceId);
    DecodeTask* Live(int32_t instanceId);  // active or new; the caller holds the lock
    bool HoldsImageOf(int32_t groupId);

    void* thread = nullptr;
    void* lock;
    DecodeTaskList active;
    DecodeTaskList fresh;
    DecodeTaskList finished;
    std::deque<std::pair<int32_t, DecodeMessage>> pending;
    DecodeTaskManager& manager;

private:
    void Adopt();
    void RunTask(DecodeTask& task);
};

class DecodeTaskManager {
public:
    static constexpr int kWorkers = 4;
    enum Mode : int32_t { MAIN_THREAD = 0, THREADED = 1 };

    // The library always decodes on worker threads; on the main thread the
    // passes run from MainThreadStep.
    explicit DecodeTaskManager(Mode mode = THREADED);
    ~DecodeTaskManager();
    DecodeTaskManager(const DecodeTaskManager&) = delete;
    DecodeTaskManager& operator=(const DecodeTaskManager&) = delete;

    // To the least-loaded worker (ties to the earlier one).
    void AddTask(std::unique_ptr<DecodeTask> task);
    void PostMessage(int32_t instanceId, const DecodeMessage& message);
    DecodeTaskList CollectFinished();
    // Joins the threads and destroys the workers with their tasks.
    void StopWorkers();
    void StartWorkers();
    void MainThreadStep();
    // Index of the worker holding the instance's task, or -1.
    int32_t WorkerOf(int32_t instanceId);
    // Whether a task that reads the group's file image is alive (running,
    // new, or finished and not yet collected): until then the image stays.
    bool ReadsImageOf(int32_t groupId);

private:
    static int WorkerEntry(void* worker);
    void WorkerLoop(DecodeWorker& worker);

    std::vector<std::unique_ptr<DecodeWorker>> m_workers;
    std::mutex m_waitLock;
    // Passes start 16 ms apart; signalled only when the workers are to stop,
    // so that they do not sleep out their wait one after another.
    std::condition_variable m_wake;
    bool m_stopping = false;  // under m_waitLock
    Mode m_mode;
};
