// The floor for start-up: the program's window as a bare Qt program, and nothing else.
#include "BareWindow.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    bench::BareWindow window;
    window.show();
    return QApplication::exec();
}
