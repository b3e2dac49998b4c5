// Holds the port library's open of a socket line, once connected, until the server has closed
// its end: so a server that turns the connection away has said its words and closed before the
// open drains its input, as happens by chance on a loaded machine. It stands in for setsockopt
// (TCP_NODELAY, which the open sets right after the connect) in the test program.
#pragma once

void holdOpenUntilPeerClosed(bool hold);
