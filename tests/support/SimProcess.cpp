/*
 * Runs a child program and cuts its standard output into whole lines that a test can wait for.
 * ReadMore fills lines_, and WaitForLine searches them onward from searched_; WaitStarted goes
 * through the same search, so later waits begin after the start line. Stop and WaitExited both
 * finish with ExitCode, which gives -1 unless the child ended normally.
 */
#include "SimProcess.h"

#include <QDeadlineTimer>

namespace {

const std::string StartPrefix = "Virtuelle Platine an ";

} // namespace

QString SimProcess::BuiltProgram()
{
    return QStringLiteral(RS232BOARD_SIM);
}

SimProcess::SimProcess(const QStringList& arguments, const QProcessEnvironment& environment,
                       const QString& program)
{
    Start(program, QStringList{"--headless"} + arguments, environment);
}

SimProcess::SimProcess(WithWindow, const QStringList& arguments,
                       const QProcessEnvironment& environment, const QString& program)
{
    Start(program, arguments, environment);
}

void SimProcess::Start(const QString& program, const QStringList& arguments,
                       const QProcessEnvironment& environment)
{
    process_.setProcessEnvironment(environment);
    process_.start(program, arguments);
    process_.waitForStarted(int(Patience.count()));
}

SimProcess::~SimProcess()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    // A child that dies of SIGTERM itself also yields -1, so the state has to tell whether one is
    // still running and needs SIGKILL.
    if (Stop() < 0 && process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(int(Patience.count()));
    }
}

bool SimProcess::ReadMore(Bound bound)
{
    if (process_.bytesAvailable() == 0 && !process_.waitForReadyRead(int(bound.count())))
        return false;
    // A chunk can stop in mid-line; what follows the last newline stays in partial_ until the rest
    // arrives.
    partial_ += process_.readAllStandardOutput().toStdString();
    for (auto end = partial_.find('\n'); end != std::string::npos; end = partial_.find('\n')) {
        lines_.push_back(partial_.substr(0, end));
        partial_.erase(0, end + 1);
    }
    return true;
}

bool SimProcess::WaitStarted(Bound bound)
{
    const auto found = WaitForLine(StartPrefix, bound);
    if (!found || found->rfind(StartPrefix, 0) != 0)
        return false;
    startLine_ = *found;
    // The device lies between the prefix (21 characters) and the first comma: with "/dev/pts/3"
    // the comma is at 31, so 10 characters are taken. Without a comma the rest of the line is
    // taken.
    device_ = startLine_.substr(StartPrefix.size(), startLine_.find(',') - StartPrefix.size());
    return true;
}

std::optional<std::string> SimProcess::WaitForLine(const std::string& text, Bound bound)
{
    const QDeadlineTimer deadline(bound);
    while (true) {
        for (; searched_ < lines_.size(); ++searched_)
            if (lines_[searched_].find(text) != std::string::npos)
                return lines_[searched_++];
        // Lines already at hand are searched before the deadline counts, so a zero bound can still
        // find one.
        if (deadline.hasExpired() ||
            !ReadMore(Bound(std::max<qint64>(deadline.remainingTime(), 0))))
            return std::nullopt;
    }
}

std::vector<std::string> SimProcess::Lines()
{
    ReadMore(Bound(0));
    return lines_;
}

int SimProcess::ExitCode() const
{
    if (process_.state() != QProcess::NotRunning || process_.exitStatus() != QProcess::NormalExit)
        return -1;
    return process_.exitCode();
}

int SimProcess::Stop(Bound bound)
{
    if (process_.state() != QProcess::NotRunning)
        process_.terminate();
    return WaitExited(bound);
}

int SimProcess::WaitExited(Bound bound)
{
    process_.waitForFinished(int(bound.count()));
    // Collects what the child wrote just before it ended.
    ReadMore(Bound(0));
    return ExitCode();
}

std::string SimProcess::Errors()
{
    return process_.readAllStandardError().toStdString();
}
