// What the window says, as the operator reads it: the tests' own copy, kept apart from the
// program's, so that a changed text in the program fails them.
#pragma once

namespace says {
// The caption of B_open, which is the connection state.
inline constexpr const char* Closed = "COM öffnen";
inline constexpr const char* Open = "COM schliessen";

// The messages.
inline constexpr const char* NoLibrary = "DLL kann nicht geladen werden";
inline constexpr const char* OpenFailed = "Fehler";
inline constexpr const char* NotOpen = "COM-Schnittstelle noch nicht geöffnet";
inline constexpr const char* NoReply = "Bitte Verbindung zum Controller überprüfen";
// The caption of the message boxes that B_ChkTaster brings up.
inline constexpr const char* MessageCaption = "Meldung !";

// The virtual board's window: the state of its line.
namespace board {
inline constexpr const char* Waiting = "wartet auf ein Programm"; // a socket, no program on it
inline constexpr const char* ConnectedWith = "verbunden mit "; // followed by the program's address
inline constexpr const char* HungUp = "aufgelegt";
inline constexpr const char* Lost = "verloren";
} // namespace board
} // namespace says
