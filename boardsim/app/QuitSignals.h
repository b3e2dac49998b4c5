// SIGINT, SIGTERM and SIGHUP as a descriptor to wait on, so the board ends through its normal
// path and removes its link. Create it before any thread starts: threads inherit the mask.
#pragma once

namespace boardsim {

class QuitSignals
{
public:
    QuitSignals();
    ~QuitSignals();
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    // Readable once one of the signals came.
    int Descriptor() const { return fd_; }

private:
    int fd_ = -1;
};

} // namespace boardsim
