// A port library whose OPENCOM throws a C++ exception, as a faulty library might: the window's
// open handler must catch it and say the library cannot be used.
#include "portlib/Port.h"

#include <stdexcept>

extern "C" {

PORT_API int PORT_CALL OPENCOM(const char* /*descriptor*/)
{
    throw std::runtime_error("port library failed");
}

PORT_API int PORT_CALL READBYTE(void)
{
    return -1;
}

PORT_API int PORT_CALL SENDBYTE(int /*value*/)
{
    return 1;
}

PORT_API int PORT_CALL CLOSECOM(void)
{
    return 1;
}

PORT_API int PORT_CALL TIMEOUT(int /*milliseconds*/)
{
    return 1;
}
}
