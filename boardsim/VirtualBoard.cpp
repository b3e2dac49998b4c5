/*
 * Runs the board on a thread of its own, which reads the line, feeds the bytes to the model and
 * writes the replies. Other threads change the model, the faults or the pending queue under
 * mutex_; Send and HangUp also wake the board's thread through waiter_. A query's answer is queued
 * with a due time and written on a later turn of the loop. Received bytes, sent bytes and the end
 * of the line are announced through changed_, and events reach the handler only after the lock is
 * released.
 */
#include "VirtualBoard.h"

#include <algorithm>

namespace boardsim {

namespace {

constexpr std::size_t ReadChunk = 256;
constexpr char WakeChanged = 'c';
constexpr char WakeHangUp = 'h';
constexpr char WakeQuit = 'q';
// A reply that the program does not read within this bound is dropped, as a real line
// would lose it; the board thread never blocks on a full line.
constexpr int WriteBoundMs = 1000;

} // namespace

VirtualBoard::VirtualBoard(std::uint8_t inputs) : VirtualBoard(Setup{.inputs = inputs}) {}

VirtualBoard::VirtualBoard(Setup setup)
    : onEvent_(std::move(setup.onEvent)), model_(setup.inputs), faults_(std::move(setup.faults))
{
    // The line must exist before the thread starts, because Run uses line_ at once. If opening
    // throws, there is no thread to join yet.
    line_ = OpenLine(setup.device, setup.listen);
    thread_ = std::thread([this] { Run(); });
}

VirtualBoard::~VirtualBoard()
{
    // The thread is joined before the line is closed, so Run never sees the line vanish under it.
    // A write in progress finishes or times out first. The event that CloseLine returns is
    // discarded, so the handler hears nothing of this close.
    waiter_.Wake(WakeQuit);
    thread_.join();
    CloseLine(LineEvent::Kind::HungUp);
}

// No wake-up is needed: the model looks at the inputs when the next query arrives. A reply already
// queued keeps the value it was made with.
void VirtualBoard::SetInputs(std::uint8_t inputs)
{
    std::lock_guard lock(mutex_);
    model_.SetInputs(inputs);
}

void VirtualBoard::SetFaults(const Faults& faults)
{
    std::lock_guard lock(mutex_);
    // Holds for queries taken from now on; replies in the queue keep their delay and noise.
    faults_ = faults;
}

void VirtualBoard::Send(const std::vector<std::uint8_t>& bytes)
{
    {
        std::lock_guard lock(mutex_);
        pending_.push_back({Clock::now(), bytes});
    }
    // The thread may be waiting without a time limit, so it must be woken to find the new entry,
    // which is due at once.
    waiter_.Wake(WakeChanged);
}

// Returns only after the board's thread has closed the line, so it must not be called from the
// event handler: that thread would wait for itself. Once the line is gone, lineGone_ stays set and
// further calls do not block.
void VirtualBoard::HangUp()
{
    waiter_.Wake(WakeHangUp);
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return lineGone_; });
}

std::uint8_t VirtualBoard::Latch() const
{
    std::lock_guard lock(mutex_);
    return model_.Latch();
}

BoardModel::Counters VirtualBoard::Count() const
{
    std::lock_guard lock(mutex_);
    return model_.Count();
}

std::vector<std::uint8_t> VirtualBoard::Received() const
{
    std::lock_guard lock(mutex_);
    return received_;
}

// Gives the length without copying the history, which grows for as long as the board lives.
std::size_t VirtualBoard::ReceivedCount() const
{
    std::lock_guard lock(mutex_);
    return received_.size();
}

std::size_t VirtualBoard::Sent() const
{
    std::lock_guard lock(mutex_);
    return sent_;
}

bool VirtualBoard::WaitUntil(const std::function<bool(const VirtualBoard&)>& condition,
                             std::chrono::milliseconds bound) const
{
    // Fixed once, so wake-ups for unrelated changes do not extend the wait.
    const auto deadline = Clock::now() + bound;
    std::unique_lock lock(mutex_);
    while (true) {
        // The condition usually calls getters such as ReceivedCount(), which lock mutex_
        // themselves; holding it here would deadlock.
        lock.unlock();
        const bool holds = condition(*this);
        lock.lock();
        if (holds)
            return true;
        if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
            lock.unlock();
            // One last check at the deadline, so a condition that has come true by then still
            // counts.
            return condition(*this);
        }
    }
}

bool VirtualBoard::WaitForReceived(std::size_t count, std::chrono::milliseconds bound) const
{
    return WaitUntil([count](const VirtualBoard& board) { return board.ReceivedCount() >= count; },
                     bound);
}

bool VirtualBoard::LineSettings(TerminalSettings& settings) const
{
    std::lock_guard lock(mutex_);
    return line_->Settings(settings);
}

// Records the bytes and runs them through the model under one lock. The events are returned
// instead of reported here, because a handler that calls back into the board would need the same
// lock.
std::vector<LineEvent> VirtualBoard::Take(const std::uint8_t* bytes, std::size_t count)
{
    std::vector<LineEvent> events;
    std::lock_guard lock(mutex_);
    received_.insert(received_.end(), bytes, bytes + count);
    for (std::size_t i = 0; i < count; ++i) {
        auto frame = model_.Receive(bytes[i]);
        if (!frame)
            continue;
        // With noReply set, the noise is left out too, but the query is still counted and
        // reported.
        if (frame->kind == Frame::Kind::ReadPort2 && !faults_.noReply) {
            // The noise goes first: with inputs 05, noise FF and a delay of 50 ms, FF 05 is queued
            // for 50 ms from now. The value has to be read before the frame is moved into the
            // event below.
            PendingReply pending{Clock::now() + faults_.replyDelay, faults_.noiseBeforeReply};
            pending.bytes.push_back(frame->value);
            pending_.push_back(std::move(pending));
        }
        events.push_back(
            {LineEvent::Kind::Frame, std::chrono::system_clock::now(), std::move(*frame), faults_});
    }
    changed_.notify_all();
    return events;
}

void VirtualBoard::WriteLine(const std::vector<std::uint8_t>& bytes)
{
    std::size_t done = 0;
    // One deadline covers the whole buffer; partial writes do not renew it, and what is left when
    // it passes is dropped.
    const auto deadline = Clock::now() + std::chrono::milliseconds(WriteBoundMs);
    while (done < bytes.size()) {
        {
            // Written and counted under one lock: whoever has seen a byte arrive and then asks
            // Sent() finds it counted.
            std::lock_guard lock(mutex_);
            const auto written = line_->Write(bytes.data() + done, bytes.size() - done);
            if (!written)
                return;
            if (*written > 0) {
                done += *written;
                sent_ += *written;
                changed_.notify_all();
                continue;
            }
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // The cast rounds down, so less than a millisecond left counts as expired.
        if (left.count() <= 0)
            return;
        // Waits with the lock released, so other threads can use the board while the line is full.
        waiter_.WaitWritable(line_->Handle(), int(left.count()));
    }
}

LineEvent VirtualBoard::CloseLine(LineEvent::Kind why)
{
    std::lock_guard lock(mutex_);
    line_->Close();
    // Replies still queued have nowhere to go. Setting lineGone_ is what lets HangUp return.
    pending_.clear();
    lineGone_ = true;
    changed_.notify_all();
    return {why, std::chrono::system_clock::now()};
}

LineEvent VirtualBoard::EndSession()
{
    // Replies still due were for the client that went, not for the next one.
    std::lock_guard lock(mutex_);
    pending_.clear();
    changed_.notify_all();
    return {LineEvent::Kind::ClientLeft, std::chrono::system_clock::now()};
}

void VirtualBoard::Report(const std::vector<LineEvent>& events) const
{
    if (onEvent_)
        for (const auto& event : events)
            onEvent_(event);
}

// Each turn first writes the replies that are due; only when there are none does it wait for a
// command, for input or for the next due time.
void VirtualBoard::Run()
{
    bool running = true;
    while (running) {
        std::vector<std::vector<std::uint8_t>> due;
        int waitMs = -1;
        {
            std::lock_guard lock(mutex_);
            const auto now = Clock::now();
            for (auto it = pending_.begin(); it != pending_.end();) {
                if (it->due <= now) {
                    // Collected here and written after the lock is released, since WriteLine takes
                    // mutex_ itself.
                    due.push_back(std::move(it->bytes));
                    it = pending_.erase(it);
                    continue;
                }
                // Rounded up so that the wait does not end just before the reply is due. Replies
                // due in 12.3 and 40 ms give 13 and 40, and the wait is 13; with none pending it
                // stays -1, no limit.
                const auto ms = std::chrono::ceil<std::chrono::milliseconds>(it->due - now).count();
                waitMs = waitMs < 0 ? int(ms) : std::min(waitMs, int(ms));
                ++it;
            }
        }
        if (!due.empty()) {
            for (const auto& bytes : due)
                WriteLine(bytes);
            // Writing may have taken a while, so the queue is looked at again with a fresh time
            // before any wait.
            continue;
        }

        // A line with nothing to wait on is read in turns, and its Read() waits itself.
        const LineHandle line = line_->Handle();
        // A closed line has no handle either, but it is not read in turns: the thread then sleeps
        // until a command comes.
        const bool inTurns = line_->IsOpen() && line == NoLineHandle;
        const Waiter::Ready ready = waiter_.Wait(line, inTurns ? 0 : waitMs);
        if (ready.failed) {
            // The board cannot watch its line any more: the line goes, so the program sees a
            // hang-up and whoever waits for the line to go (HangUp) is not left waiting.
            if (line_->IsOpen())
                Report({CloseLine(LineEvent::Kind::LineLost)});
            break;
        }

        // Commands come before input, so a hang-up wins over bytes that arrived with it.
        // WakeChanged needs no branch: ending the wait was its whole purpose.
        for (const char command : waiter_.TakeCommands()) {
            if (command == WakeQuit)
                running = false;
            else if (command == WakeHangUp && line_->IsOpen())
                Report({CloseLine(LineEvent::Kind::HungUp)});
        }
        // Readiness belongs to the handle that was waited on; if the line has another one by now,
        // the next turn waits afresh.
        if (!running || !line_->IsOpen() || line_->Handle() != line || !(ready.line || inTurns))
            continue;
        std::uint8_t bytes[ReadChunk];
        const LineInput input = line_->Read(bytes, sizeof bytes);
        switch (input.kind) {
        case LineInput::Kind::Nothing:
            break;
        case LineInput::Kind::Bytes:
            Report(Take(bytes, input.count));
            break;
        case LineInput::Kind::ClientCame:
            Report({{LineEvent::Kind::ClientCame,
                     std::chrono::system_clock::now(),
                     {},
                     {},
                     input.client}});
            break;
        case LineInput::Kind::ClientLeft:
            Report({EndSession()});
            break;
        case LineInput::Kind::Lost:
            Report({CloseLine(LineEvent::Kind::LineLost)});
            break;
        }
    }
    std::lock_guard lock(mutex_);
    changed_.notify_all();
}

} // namespace boardsim
