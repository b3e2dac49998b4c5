// The program's entry: the application, its main window, the event loop.
#include "Forms.h"
#include "Unit1.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    try {
        Application->Initialize();
        Application->CreateForm(Form1);
        Application->Run();
    } catch (Exception& exception) {
        Application->ShowException(&exception);
    } catch (...) {
        // Whatever else escapes is shown too: the program ends with a message, not a crash.
        try {
            Application->HandleException(nullptr);
        } catch (...) {
        }
    }
    return 0;
}
