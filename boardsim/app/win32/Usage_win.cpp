// The help of rs232board-sim on Windows: what the program does here, and how.
#include "Options.h"

#include <windows.h>

namespace boardsim {

namespace {

// Every text of the program is UTF-8; a console takes the system's code page unless told
// otherwise, before the first text is written (a pipe takes the bytes as they are).
const bool consoleTakesUtf8 = ::SetConsoleOutputCP(CP_UTF8) != 0;

} // namespace

const char* const UsageText =
    R"(Aufruf: rs232board-sim [OPTIONEN]

Spielt die Mikrocontroller-Platine für rs232board: Port 0 mit acht LEDs, Port 2 mit acht
Tastern, an einem TCP-Port oder an einer echten seriellen Schnittstelle (9600 8N1).
Jeden Rahmen zeigt sie im Fenster und schreibt ihn als Zeile auf stdout.

  --listen [RECHNER:]PORT     an einem TCP-Port auf ein Programm warten, das die Platine
                              mit PORT_COM1=socket://RECHNER:PORT erreicht; immer nur
                              eines zugleich. Ohne RECHNER 127.0.0.1; IPv6 in eckigen
                              Klammern ([::1]:5000); PORT 0 wählt einen freien, die erste
                              Zeile nennt ihn. Ohne --listen und --device gilt
                              --listen 127.0.0.1:0. Nicht mit --device
  --device COMn               statt eines TCP-Ports an der seriellen Schnittstelle COMn
                              sitzen, z. B. am Ende eines Nullmodemkabels; über Port.dll
                              neben dem Programm
  --headless                  ohne Fenster, nur die Zeilen auf stdout; endet mit Strg+C,
                              Strg+Pause oder dem Schließen der Konsole
  --start-tool                rs232board.exe neben der Platine starten, PORT_COM1 auf sie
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
