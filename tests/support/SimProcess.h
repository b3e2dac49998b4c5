// rs232board-sim as a child process of a test, headless unless asked for its window: started
// with the test's arguments, its log read line by line, and always ended by the test (SIGTERM,
// then SIGKILL).
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

class SimProcess
{
public:
    using Bound = std::chrono::milliseconds;
    static constexpr Bound Patience{5000}; // for what happens at once on an idle machine

    // The board program this build made; a test of an installation passes the installed one.
    static QString BuiltProgram();

    explicit SimProcess(
        const QStringList& arguments,
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
        const QString& program = BuiltProgram());
    // The board with its window, on the display the environment names; its log goes to
    // standard output all the same.
    struct WithWindow
    {};
    SimProcess(WithWindow, const QStringList& arguments, const QProcessEnvironment& environment,
               const QString& program = BuiltProgram());
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // Waits for the line the board prints once its line and link are in place.
    bool WaitStarted(Bound bound = Patience);
    // From the start line: the pseudo-terminal or device the board sits on, or its
    // socket://HOST:PORT; what a program puts in PORT_COM1.
    const std::string& Device() const { return device_; }
    const std::string& StartLine() const { return startLine_; }

    // Waits for the next log line, after the last one found, that contains the text.
    std::optional<std::string> WaitForLine(const std::string& text, Bound bound = Patience);
    std::vector<std::string> Lines();

    // Sends SIGTERM and waits for the end; the exit code, or -1 after a crash or no end.
    int Stop(Bound bound = Patience);
    // Waits for an end the board chose itself; the exit code, or -1.
    int WaitExited(Bound bound = Patience);
    std::string Errors();
    qint64 ProcessId() const { return process_.processId(); }

private:
    void Start(const QString& program, const QStringList& arguments,
               const QProcessEnvironment& environment);
    bool ReadMore(Bound bound);
    int ExitCode() const;

    QProcess process_;
    std::vector<std::string> lines_;
    std::string partial_;
    std::size_t searched_ = 0; // lines before this one were found or passed over
    std::string startLine_;
    std::string device_;
};
