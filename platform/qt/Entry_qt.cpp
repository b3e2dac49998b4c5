// The program's entry with the Qt window: the platform's main() hands over to WinMain, as Windows
// would. The command line goes only to the window toolkit.
#include "Forms.h"

int main(int argc, char* argv[])
{
    TApplication application(argc, argv);
    Application = &application;
    return WinMain(nullptr, nullptr, nullptr, 1);
}
