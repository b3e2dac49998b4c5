// A port library that records its calls, for the program's tests. Built once complete and
// once without each entry point in turn (OMIT_<NAME>), each as a module named Port in its
// own folder, so the tests load it by name exactly as the program does.
#include "portlib/Port.h"

#include <deque>
#include <stdexcept>
#include <string>

namespace {

std::string calls;
int openResult = 1;
bool openThrows = false;
std::deque<int> replies;

void Record(const std::string& call)
{
    calls += call;
    calls += '\n';
}

} // namespace

extern "C" {

#ifndef OMIT_OPENCOM
PORT_API int PORT_CALL OPENCOM(const char* descriptor)
{
    Record("OPENCOM " + std::string(descriptor));
    if (openThrows)
        throw std::runtime_error("port library failed");
    return openResult;
}
#endif

#ifndef OMIT_READBYTE
PORT_API int PORT_CALL READBYTE(void)
{
    Record("READBYTE");
    if (replies.empty())
        return -1;
    const int reply = replies.front();
    replies.pop_front();
    return reply;
}
#endif

#ifndef OMIT_SENDBYTE
PORT_API int PORT_CALL SENDBYTE(int value)
{
    Record("SENDBYTE " + std::to_string(value));
    return 1;
}
#endif

#ifndef OMIT_CLOSECOM
PORT_API int PORT_CALL CLOSECOM(void)
{
    Record("CLOSECOM");
    return 1;
}
#endif

#ifndef OMIT_TIMEOUT
PORT_API int PORT_CALL TIMEOUT(int milliseconds)
{
    Record("TIMEOUT " + std::to_string(milliseconds));
    return 1;
}
#endif

// The tests' side: what was called, one call a line, and how the next calls answer.
PORT_API const char* RECORDED_CALLS(void)
{
    return calls.c_str();
}

PORT_API void RECORDING_RESET(int openResultToGive, int openShallThrow)
{
    calls.clear();
    replies.clear();
    openResult = openResultToGive;
    openThrows = openShallThrow != 0;
}

PORT_API void RECORDING_QUEUE_REPLY(int reply)
{
    replies.push_back(reply);
}
}
