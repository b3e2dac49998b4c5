// The help of rs232board-sim on Linux: what the program does here, and how.
#include "Options.h"

namespace boardsim {

// main writes this to stdout for --help and returns 0, before signals are blocked or a line is
// opened. The raw string keeps its line breaks: the text starts right behind the opening
// parenthesis, so no blank line comes first, and it ends with a newline because fputs adds none. A
// closing parenthesis directly followed by a double quote would end the literal early. The
// declaration in Options.h gives the constant external linkage; without that include it would be
// local to this file and main could not link to it. The default path under --link repeats what
// DefaultLinkPath builds, so change both together.
const char* const UsageText =
    R"(Aufruf: rs232board-sim [OPTIONEN]

Spielt die Mikrocontroller-Platine für rs232board: Port 0 mit acht LEDs, Port 2 mit acht
Tastern, an einem Pseudo-Terminal, an einer echten seriellen Schnittstelle (9600 8N1) oder
an einem TCP-Port. Jeden Rahmen zeigt sie im Fenster und schreibt ihn als Zeile auf stdout.

  --link PFAD                 Verknüpfung auf das Pseudo-Terminal an PFAD anlegen
                              (sonst $XDG_RUNTIME_DIR/rs232board-sim/COM1, ohne
                              XDG_RUNTIME_DIR /tmp/rs232board-sim-UID/COM1)
  --device GERÄT              statt eines Pseudo-Terminals an GERÄT sitzen, z. B. am
                              Ende eines Nullmodemkabels (/dev/ttyUSB0)
  --listen [RECHNER:]PORT     statt eines Pseudo-Terminals an einem TCP-Port auf ein
                              Programm warten, das die Platine mit
                              PORT_COM1=socket://RECHNER:PORT erreicht; immer nur eines
                              zugleich. Ohne RECHNER 127.0.0.1; IPv6 in eckigen Klammern
                              ([::1]:5000); PORT 0 wählt einen freien, die erste Zeile
                              nennt ihn. Nicht mit --device, nicht mit --link (für einen
                              Socket wird keine Verknüpfung angelegt)
  --headless                  ohne Fenster, nur die Zeilen auf stdout; endet mit SIGINT
                              oder SIGTERM
  --start-tool                rs232board neben der Platine starten, PORT_COM1 auf sie
                              gerichtet; die Platine endet mit ihm. Nicht mit --device
  --inputs WERT               Anfangszustand der Taster an Port 2 (0x00..0xFF oder 0..255)
  --reply-delay MS            jede Antwort erst nach MS Millisekunden senden
  --no-reply                  auf Anfragen nicht antworten
  --noise-before-reply HEX,…  diese Bytes vor jeder Antwort senden (z. B. 12,7E)
  --hang-up-after MS          die Leitung MS Millisekunden nach dem Start auflegen (an
                              einem TCP-Port: die Verbindung schließen, keine neue annehmen)
  --help                      diese Hilfe zeigen
)";

} // namespace boardsim
