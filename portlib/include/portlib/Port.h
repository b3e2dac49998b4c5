/*
 * Port.h - the port library: one serial line to the board, driven through five entry points.
 *
 * Index
 *   OPENCOM    open a line and set it up from a descriptor such as "COM1:9600,N,8,1"
 *   SENDBYTE   send one byte
 *   READBYTE   receive one byte, waiting at most the read time-out
 *   TIMEOUT    set the read time-out
 *   CLOSECOM   put the line back as it was and let it go
 *   *_PROC     pointer types for a program that loads the library and looks the entry points up
 *
 * Principles of operation
 *   - One line per process, used from one thread. The library keeps its state inside; the entry
 *     points take and return plain ints and have C linkage with undecorated names, so a loader
 *     finds them by name (dlsym / GetProcAddress).
 *   - Failure is a return value, never a crash or a signal: 0 from OPENCOM, SENDBYTE, TIMEOUT
 *     and CLOSECOM, -1 from READBYTE. A failed OPENCOM undoes everything it did, so nothing is
 *     left open or locked.
 *   - The line is exclusive: while it is open here, any other opener, in this process or in
 *     another, is refused.
 *   - The line is raw: bytes pass unchanged both ways (no echo, line editing, CR/LF translation,
 *     signal characters or XON/XOFF), and the modem control lines are ignored, so devices without
 *     them (a pseudo-terminal, a three-wire adapter) work.
 *   - Nothing blocks without bound. READBYTE waits at most the read time-out, SENDBYTE at most
 *     PORT_SEND_LIMIT_MS; signals that interrupt a wait do not shorten or lengthen it, and a line
 *     that has gone away (unplugged adapter, closed pseudo-terminal, a connection the far end
 *     closed) ends a wait at once.
 *   - Stale input is never an answer. The board speaks only when asked, so whatever is unread
 *     when a command goes out answers an earlier question, or is noise: OPENCOM discards what
 *     arrived before it, and SENDBYTE discards unread input before it sends. A READBYTE after a
 *     command therefore only sees bytes that arrived after that command's last byte went out.
 *   - A failure keeps its cause. Right after a call that failed, errno on POSIX and GetLastError()
 *     on Windows say why: the system's own code from the step that failed (ENOENT, EBUSY,
 *     ERROR_ACCESS_DENIED ...), or one of these for what the library finds itself:
 *       no line open                             EBADF      ERROR_INVALID_HANDLE
 *       OPENCOM while a line is open             EBUSY      ERROR_BUSY
 *       malformed descriptor or line name,
 *       negative time-out                        EINVAL     ERROR_INVALID_PARAMETER
 *       READBYTE or SENDBYTE out of time         ETIMEDOUT  ERROR_TIMEOUT
 *       a host name that does not resolve        ENXIO      WSAHOST_NOT_FOUND
 *       a line on the network that hung up       EIO        WSAECONNRESET
 *     Undoing a failed OPENCOM does not overwrite the cause. After a call that succeeded, neither
 *     holds anything meaningful.
 *   - PORT_DEBUG: when this environment variable is set and not empty (read at each failing
 *     call), each failed call also writes one line to standard error naming the entry point,
 *     the device where there is one, and the cause in plain words, for example
 *       OPENCOM: /dev/ttyUSB0: busy, another program holds it (open, error 16)
 *     Unset, the library writes nothing.
 */
#ifndef PORTLIB_PORT_H
#define PORTLIB_PORT_H

#if defined(_WIN32) && (defined(_M_IX86) || defined(__i386__))
#define PORT_CALL __stdcall
#else
#define PORT_CALL
#endif

#if defined(_WIN32)
#define PORT_API __declspec(dllexport)
#elif defined(__GNUC__)
#define PORT_API __attribute__((visibility("default")))
#else
#define PORT_API
#endif

/* What READBYTE returns when no byte came: no line, the time-out passed, or the line is gone. */
#define PORT_NO_BYTE (-1)

/* Read time-out in force until the first TIMEOUT call, in milliseconds. */
#define PORT_DEFAULT_TIMEOUT_MS 1000

/* Longest SENDBYTE waits for a line that will not take the byte, in milliseconds. */
#define PORT_SEND_LIMIT_MS 250

/* Longest OPENCOM waits for a line on the network to connect, in milliseconds, over all the
 * addresses its host name has. Looking the name up is bounded by the system's resolver. */
#define PORT_CONNECT_LIMIT_MS 3000

/* The baud rates a descriptor may name, ascending; the one list of them, for the parser, the
 * backends and the tests. Usable as an initializer: int rates[] = {PORT_BAUD_RATES}; */
#define PORT_BAUD_RATES                                                                            \
    110, 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600

/* Descriptor length bound: OPENCOM reads at most this many bytes of the descriptor, so a
 * descriptor is at most PORT_DESCRIPTOR_MAX - 1 characters plus its terminating NUL. */
#define PORT_DESCRIPTOR_MAX 64

#ifdef __cplusplus
extern "C" {
#endif

/*
 * OPENCOM - open the line named by `descriptor` and set it up.
 *
 * The descriptor is the whole of "COMn:baud,parity,data,stop", nothing before, between or after:
 *   n       1..256, decimal without leading zeros
 *   baud    one of PORT_BAUD_RATES
 *   parity  N (none), E (even) or O (odd)
 *   data    5, 6, 7 or 8 bits
 *   stop    1 or 2 bits
 * The letters of "COM" and the parity letter may each be upper or lower case. No spaces, signs
 * or other characters are accepted.
 *
 * Which line COMn is: the one named by the environment variable PORT_COMn when it is set and
 * not empty (read at each call), otherwise the system's own: /dev/ttySm with m = n - 1 on POSIX,
 * \\.\COMn on Windows. A name is one of
 *   a serial device   on POSIX a path ("/dev/ttyUSB0"); on Windows a port's name ("COM5",
 *                     taken as \\.\COM5) or a path in the device namespace ("\\.\COM12")
 *   socket://HOST:PORT a line on the network: a raw TCP connection to a device server or to
 *                     ser2net in raw mode. HOST is a name, an IPv4 address or an IPv6 address in
 *                     brackets; PORT is 1..65535. Nothing may follow the port.
 * Any other scheme ("rfc2217://...") is refused, as is a malformed address.
 *
 * On a serial device only a terminal device (POSIX) or a communications port (Windows) is
 * accepted. On POSIX, with parity, a byte received with a parity or framing error is dropped
 * rather than delivered; on Windows it is still delivered, as Windows has no setting that
 * drops it.
 *
 * On a line on the network the descriptor is checked as everywhere, but a raw connection carries
 * no line settings: the serial line at the far end keeps the configuration its server gives it.
 * OPENCOM connects to what the user named and to nothing else, waiting at most
 * PORT_CONNECT_LIMIT_MS. A server that takes a connection only to turn it away (ser2net says
 * its port is in use, and closes) does so at once: for about as long again as the connect took,
 * at least 50 and at most 500 ms, OPENCOM drops what comes and refuses a line whose server
 * closes (EBUSY, ERROR_BUSY), so that its words are never read as the board's answer. Bytes are
 * sent at once, one by one, in call order. Bytes the far end
 * sent before it closed the connection are still delivered; after them the line has hung up:
 * READBYTE returns -1 at once, SENDBYTE 0, and CLOSECOM then lets it go so that the next OPENCOM
 * connects afresh. One opener at a time is the far end's rule to keep (ser2net, a device server
 * and rs232board-sim --listen each serve one connection per line).
 *
 * Returns nonzero when the line is open, exclusively held, set as asked (the settings were read
 * back) and emptied of earlier input; for a line on the network, when the connection stands and
 * is emptied of earlier input. Returns 0 otherwise: descriptor NULL or malformed, name refused,
 * device missing or not a terminal, line held by another opener, settings refused by the
 * device, host not found, connection refused, unreachable or not made in time, or a line
 * already open in this process (which is left untouched).
 */
PORT_API int PORT_CALL OPENCOM(const char* descriptor);

/*
 * READBYTE - the next received byte, 0..255, as soon as one is there.
 *
 * Waits at most the read time-out (see TIMEOUT). Returns -1 when the time-out passes, at once
 * when the line has gone away, and at once when no line is open.
 */
PORT_API int PORT_CALL READBYTE(void);

/*
 * SENDBYTE - send the low eight bits of `value`.
 *
 * First discards unread input (see principles of operation). Returns 1 when the byte was handed
 * to the device, 0 when no line is open, the line has gone away, or the line would not take the
 * byte within PORT_SEND_LIMIT_MS (then nothing was sent). Does not wait for the byte to leave.
 */
PORT_API int PORT_CALL SENDBYTE(int value);

/*
 * CLOSECOM - put back the settings the line had before OPENCOM, give up the exclusive hold and
 * close the line. Does not wait for output still in the device. Returns 1 when a line was
 * closed (even one that had gone away), 0 when none was open. The same line may be opened again.
 */
PORT_API int PORT_CALL CLOSECOM(void);

/*
 * TIMEOUT - set how long each following READBYTE waits, in milliseconds; 0 means only a byte
 * already received. Returns 1 when taken; a negative value is refused with 0 and the time-out
 * stays as it was. The time-out holds across CLOSECOM and OPENCOM; until the first call it is
 * PORT_DEFAULT_TIMEOUT_MS.
 */
PORT_API int PORT_CALL TIMEOUT(int milliseconds);

typedef int(PORT_CALL* OPENCOM_PROC)(const char*);
typedef int(PORT_CALL* READBYTE_PROC)(void);
typedef int(PORT_CALL* SENDBYTE_PROC)(int);
typedef int(PORT_CALL* CLOSECOM_PROC)(void);
typedef int(PORT_CALL* TIMEOUT_PROC)(int);

#ifdef __cplusplus
}
#endif

#endif /* PORTLIB_PORT_H */
