// Qt's GUI started where there may be no display. Left alone, the toolkit aborts the process
// with advice to reinstall the program; rs232board and its virtual board say plainly what is
// missing instead, in one line, and end as a failed start.
#pragma once

#include <QApplication>

#include <memory>
#include <string>

namespace qtstart {

// Why no window can be shown when the environment names no display; empty when it names one,
// or asks for a platform of Qt's that needs none (QT_QPA_PLATFORM).
std::string MissingDisplay();

// Given the reason when the display cannot be reached; must end the process, as the half-made
// toolkit cannot be taken down.
using EndWithoutDisplay = void (*)(const std::string& reason);

// The application on the display the environment names. Qt's own messages while it starts are
// held back and passed on once it has started, so that a failed start shows only the reason.
std::unique_ptr<QApplication> StartApplication(int& argc, char** argv, EndWithoutDisplay end);

} // namespace qtstart
