// The program's entry: the application, its main window, the event loop.
#include "Forms.h"
#include "Unit1.h"

#include <cstdlib>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    try {
        Application->Initialize();
        Application->CreateForm(Form1);
        Application->Run();
    } catch (Exception& exception) {
        Application->ShowException(&exception);
        // Shown, and said in the exit status too: a launcher or a script cannot read the message.
        return EXIT_FAILURE;
    } catch (...) {
        // Whatever else escapes is shown too: the program ends with a message, not a crash.
        try {
            Application->HandleException(nullptr);
        } catch (...) {
        }
        return EXIT_FAILURE;
    }
    return 0;
}
