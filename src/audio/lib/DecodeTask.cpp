/*
 * Decodes streamed sounds in worker passes and carries tasks and messages between threads. A new
 * task enters a worker's fresh list, moves to active at the start of a pass, is opened and decoded
 * there, and waits in finished until it is collected. Messages travel by instance id through
 * pending into the task's own deque, which the worker uses without a lock. Each worker's lock
 * guards its lists and pending, while m_waitLock guards the stop flag.
 */
#include "audio/lib/DecodeTask.h"

#include "audio/lib/ALSource.h"
#include "audio/lib/AudioAsset.h"
#include "audio/lib/AudioVoices.h"
#include "audio/lib/BufferQueue.h"
#include "audio/lib/Host.h"
#include "audio/lib/StreamClasses.h"

#include <algorithm>
#include <chrono>

namespace {

// Streams that read the asset's bytes in memory; their task records the group id, so that
// ReadsImageOf can report the image as still in use.
bool ReadsImage(const AudioAsset* asset) { return !asset->Streamed() || !asset->fromFile; }

std::unique_ptr<CompressedAudioStream> StreamFor(const AudioAsset* asset)
{
    if (ReadsImage(asset))
        return VorbisMemoryStream_Create(asset->compressedData, static_cast<uint64_t>(std::max(asset->compressedSize, 0)));
    if (asset->compressed) return VorbisFileStream_Create(asset->path.c_str());
    return WavFileStream_Create(asset->path.c_str());
}

// The seek a new task starts with, if any.
bool StartSeek(const AudioAsset* asset, const AudioNoise* voice, double* seconds)
{
    // A voice offset of -1 defers to the asset: with 2.5 on the asset, -1 seeks to 2.5 seconds,
    // while a voice offset of 0 starts at the beginning without a seek.
    if (voice->startOffset == -1.0f && asset->startOffset > 0) *seconds = asset->startOffset;
    else if (voice->startOffset > 0) *seconds = voice->startOffset;
    else return false;
    return true;
}

}  // namespace

DecodeTask::DecodeTask(std::unique_ptr<CompressedAudioStream> stream, BufferQueue* queue, int32_t instanceId,
                       int32_t imageGroup)
    : m_stream(std::move(stream)), m_queue(queue), m_instanceId(instanceId), m_imageGroup(imageGroup)
{
}

std::unique_ptr<DecodeTask> DecodeTask::ForVoice(BufferQueuePool& pool, AudioAsset* asset, AudioNoise* voice)
{
    BufferQueue* queue = pool.Acquire();
    queue->SetBufferNames(asset->name.c_str());
    auto task = std::make_unique<DecodeTask>(StreamFor(asset), queue, voice->instanceId,
                                             ReadsImage(asset) ? asset->groupId : -1);
    qzalSourcePointer(voice->Source(), AL_SOURCE_BUFFER_QUEUE, queue);
    // These only wait in the task's deque. Process applies them once the stream is active, as the
    // loop setters clamp against a frame count that must be known by then.
    task->Post({DECODE_LOOP_STATE, voice->loop ? 1.0 : 0.0});
    task->Post({DECODE_LOOP_START, voice->loopStart});
    task->Post({DECODE_LOOP_END, voice->loopEnd});
    double seek = 0;
    // This seek bypasses PostMessage, which stamps the others, so the discard count is filled in
    // here.
    if (StartSeek(asset, voice, &seek)) task->Post({DECODE_SEEK, seek, queue->Discards()});
    return task;
}

void DecodeTask::Start()
{
    m_state = TASK_OPENING;
    m_stream->Open();
}

void DecodeTask::PollOpen()
{
    if (m_stream->GetState() == STREAM_DECODING) {
        m_state = TASK_DECODING;
    } else if (m_stream->GetState() == STREAM_FAILED) {
        // The decoder's side of the queue is released on each path that ends a task: here, in Fail
        // and when Process finds the stream closed.
        m_queue->Release(QUEUE_DECODER_RELEASED);
        m_state = TASK_FAILED;
    }
}

void DecodeTask::Apply(const DecodeMessage& message)
{
    switch (message.kind) {
    case DECODE_LOOP_STATE: m_stream->SetLoopState(message.value != 0); break;
    case DECODE_LOOP_START: m_stream->SetLoopStart(message.value); break;
    case DECODE_LOOP_END: m_stream->SetLoopEnd(message.value); break;
    case DECODE_SEEK:
        m_stream->Seek(message.value);
        // Blocks pushed from now on carry this count, which lets the queue tell them from blocks
        // decoded before the seek.
        m_discardsTaken = message.discards;
        break;
    case DECODE_STOP: m_stream->Close(); break;
    default: break;
    }
    // Known at once on the mix side, before the decoder has a free block
    // to start the loop in: what was decoded past the end must not play.
    if (m_stream->LateLoopPending()) m_queue->SetCut(m_stream->LoopEnd());
}

void DecodeTask::Fail()
{
    m_queue->Release(QUEUE_DECODER_RELEASED);
    m_state = TASK_FAILED;
}

// Fills free blocks until none is left or the stream stops decoding. Every block popped goes back
// to the queue on each path, as filled or as free; a path that kept one would shrink the queue for
// good.
void DecodeTask::DecodeBlocks()
{
    m_queue->ClearEndFlag();
    while (BufferData* block = m_queue->PopFree()) {
        m_stream->Decode(block);
        switch (m_stream->GetState()) {
        case STREAM_DECODING:
            m_queue->ClearEndFlag();
            m_queue->PushFilled(block, m_discardsTaken);
            break;
        case STREAM_ENDED:
            // The stream can end without writing anything into the last block, and an empty one
            // goes back to the free list instead of being queued for playback.
            if (block->Used() > 0) m_queue->PushFilled(block, m_discardsTaken);
            else m_queue->PushFree(block);
            m_queue->EndOfStream(m_discardsTaken);
            return;
        case STREAM_FAILED:
            m_queue->PushFree(block);
            return Fail();
        default:
            // Closed under the decode: the block goes back for the next pass.
            m_queue->PushFree(block);
            return;
        }
    }
}

void DecodeTask::Process()
{
    // The state is tested again before each message because a stop closes the stream: whatever was
    // posted after it stays unapplied, and the switch below finishes the task in this same pass.
    while (!m_messages.empty() && m_stream->IsActive()) {
        const DecodeMessage message = m_messages.front();
        m_messages.pop_front();
        Apply(message);
    }
    if (m_stream->IsActive() && (m_queue->GetFlags() & QUEUE_SOURCE_RELEASED)) m_stream->Close();
    switch (m_stream->GetState()) {
    case STREAM_CLOSED:
        m_queue->Release(QUEUE_DECODER_RELEASED);
        m_state = TASK_FINISHED;
        break;
    case STREAM_DECODING: DecodeBlocks(); break;
    // An ended stream does not finish its task. It stays active, so a later loop message can set
    // it decoding again through UpdateState; only a closed or failed stream ends the task.
    case STREAM_ENDED: m_queue->EndOfStream(m_discardsTaken); break;
    case STREAM_FAILED: Fail(); break;
    default: break;
    }
}

DecodeWorker::DecodeWorker(DecodeTaskManager& owner) : lock(Host_Mutex().create()), manager(owner) {}

DecodeWorker::~DecodeWorker() { Host_Mutex().destroy(lock); }

size_t DecodeWorker::Load()
{
    HostLock hold(lock);
    return active.size() + fresh.size();
}

bool DecodeWorker::Holds(const DecodeTaskList& list, int32_t instanceId) const
{
    return std::any_of(list.begin(), list.end(), [instanceId](const auto& t) { return t->InstanceId() == instanceId; });
}

void DecodeWorker::Adopt()
{
    HostLock hold(lock);
    // New tasks join the active list before the messages are handed out, so a message posted right
    // after its task was added finds it. A message whose task has finished meanwhile is dropped.
    for (auto& task : fresh) active.push_back(std::move(task));
    fresh.clear();
    for (const auto& entry : pending) {
        const int32_t id = entry.first;
        auto it = std::find_if(active.begin(), active.end(), [id](const auto& t) { return t->InstanceId() == id; });
        if (it != active.end()) (*it)->Post(entry.second);
    }
    pending.clear();
}

void DecodeWorker::RunTask(DecodeTask& task)
{
    // Separate tests rather than a chain, so one pass can start a task, see it opened and decode
    // its first blocks.
    if (task.State() == TASK_CREATED) task.Start();
    if (task.State() == TASK_OPENING) task.PollOpen();
    if (task.State() == TASK_DECODING) task.Process();
}

void DecodeWorker::RunPass()
{
    Adopt();
    // Only this worker changes the active list, and only under the lock; it
    // may walk it without.
    for (size_t i = 0; i < active.size();) {
        RunTask(*active[i]);
        if (!active[i]->IsDone()) {
            ++i;
            continue;
        }
        // Other threads search these lists under the lock, so the move and the erase share one
        // hold; between them the active list contains a null pointer. The index stays put, as the
        // erase shifts the next task into its place.
        HostLock hold(lock);
        finished.push_back(std::move(active[i]));
        active.erase(active.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

DecodeTaskManager::DecodeTaskManager(Mode mode) : m_mode(mode)
{
    m_workers.reserve(kWorkers);
    StartWorkers();
}

DecodeTaskManager::~DecodeTaskManager() { StopWorkers(); }

void DecodeTaskManager::StartWorkers()
{
    // Tops the list up to kWorkers, so it serves the constructor as well as a restart after
    // StopWorkers. Workers are held by pointer, which keeps the address given to a thread valid
    // while the vector grows.
    while (m_workers.size() < kWorkers) {
        m_workers.push_back(std::make_unique<DecodeWorker>(*this));
        DecodeWorker* worker = m_workers.back().get();
        if (m_mode == THREADED) Host_Thread().create(&worker->thread, WorkerEntry, worker);
    }
}

void DecodeTaskManager::StopWorkers()
{
    {
        // Set under the lock the waiting threads use for their test; otherwise a thread could
        // check the flag, miss the signal and sleep on until its deadline.
        std::lock_guard<std::mutex> hold(m_waitLock);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (auto& worker : m_workers)
        if (worker->thread) Host_Thread().join(worker->thread);
    // Workers go only after every thread is joined, since the threads use their lists and locks.
    // The flag is then cleared so that new workers do not stop at once.
    m_workers.clear();
    std::lock_guard<std::mutex> hold(m_waitLock);
    m_stopping = false;
}

void DecodeTaskManager::MainThreadStep()
{
    if (m_mode == THREADED) return;
    for (auto& worker : m_workers) worker->RunPass();
}

int DecodeTaskManager::WorkerEntry(void* worker)
{
    auto* w = static_cast<DecodeWorker*>(worker);
    w->manager.WorkerLoop(*w);
    return 0;
}

void DecodeTaskManager::WorkerLoop(DecodeWorker& worker)
{
    const QZAL_ThreadFunctions& threads = Host_Thread();
    for (;;) {
        // Taken before the pass, so the work counts towards the period: a pass of 5 ms leaves 11
        // ms of waiting, and one of 20 ms is followed by the next without a pause.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(16);
        worker.RunPass();
        std::unique_lock<std::mutex> hold(m_waitLock);
        const auto stop = [&] { return m_stopping || threads.shouldStop(worker.thread); };
        if (m_wake.wait_until(hold, deadline, stop)) return;
    }
}

void DecodeTaskManager::AddTask(std::unique_ptr<DecodeTask> task)
{
    // With no workers the task is destroyed on return.
    if (m_workers.empty()) return;
    DecodeWorker* least = nullptr;
    size_t leastLoad = 0;
    for (auto& worker : m_workers) {
        const size_t load = worker->Load();
        // The strict comparison keeps the earlier worker on a tie: loads of 3, 1, 1 and 2 choose
        // the second.
        if (!least || load < leastLoad) {
            least = worker.get();
            leastLoad = load;
        }
    }
    HostLock hold(least->lock);
    least->fresh.push_back(std::move(task));
}

// Where a worker has the instance's task: 0 nowhere, 1 running or about
// to, 2 finished and not yet collected.
int DecodeWorker::Find(int32_t instanceId)
{
    if (Live(instanceId)) return 1;
    return Holds(finished, instanceId) ? 2 : 0;
}

DecodeTask* DecodeWorker::Live(int32_t instanceId)
{
    for (DecodeTaskList* list : {&active, &fresh})
        for (auto& task : *list)
            if (task->InstanceId() == instanceId) return task.get();
    return nullptr;
}

bool DecodeWorker::HoldsImageOf(int32_t groupId)
{
    // One hold covers all three lists, so a task on its way from one to the next cannot be missed.
    HostLock hold(lock);
    for (const DecodeTaskList* list : {&active, &fresh, &finished})
        for (const auto& task : *list)
            if (task->ImageGroup() == groupId) return true;
    return false;
}

bool DecodeTaskManager::ReadsImageOf(int32_t groupId)
{
    return std::any_of(m_workers.begin(), m_workers.end(),
                       [groupId](const auto& worker) { return worker->HoldsImageOf(groupId); });
}

void DecodeTaskManager::PostMessage(int32_t instanceId, const DecodeMessage& message)
{
    for (auto& worker : m_workers) {
        int where;
        {
            HostLock hold(worker->lock);
            where = worker->Find(instanceId);
            if (where == 1) {
                DecodeMessage stamped = message;
                // Live cannot return null here, because Find has just seen the task under the same
                // hold of the lock.
                if (message.kind == DECODE_SEEK) stamped.discards = worker->Live(instanceId)->Queue()->Discards();
                // Goes through pending and not straight to the task, whose deque the worker may be
                // reading without the lock.
                worker->pending.emplace_back(instanceId, stamped);
            }
        }
        if (where == 1) return;
        if (where == 2) {
            QZAL_LOG(QZAL_LOG_WARNING,
                     "Warning: Message for sound with id %d was rejected as it has finished and is waiting to "
                     "deinitialise\n",
                     instanceId);
            return;
        }
    }
    QZAL_LOG(QZAL_LOG_ERROR, "Error: Could not find decoding task for sound with id %d\n", instanceId);
}

DecodeTaskList DecodeTaskManager::CollectFinished()
{
    DecodeTaskList out;
    for (auto& worker : m_workers) {
        // Ownership passes to the caller. Until then the task still counts for Find and
        // ReadsImageOf.
        HostLock hold(worker->lock);
        for (auto& task : worker->finished) out.push_back(std::move(task));
        worker->finished.clear();
    }
    return out;
}

int32_t DecodeTaskManager::WorkerOf(int32_t instanceId)
{
    for (size_t i = 0; i < m_workers.size(); ++i) {
        HostLock hold(m_workers[i]->lock);
        if (m_workers[i]->Find(instanceId) != 0) return static_cast<int32_t>(i);
    }
    return -1;
}
