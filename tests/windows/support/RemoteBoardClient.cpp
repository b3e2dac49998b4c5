/*
 * Steers the board from a test by exchanging lines of text over a loopback TCP connection. The
 * constructor connects, and each public call builds one request and passes it to command(), which
 * sends it and blocks until a whole reply line is in, so requests and replies pair up by order
 * alone. The calls then turn the reply into a bool, a number, bytes or text. Failures throw
 * nothing here: they come back as an empty or negative result, with the reason in error_, which a
 * later success does not clear.
 */
#include "RemoteBoardClient.h"

#include "BoardWire.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include <winsock2.h>
#include <ws2tcpip.h>

namespace {

// Longest the board may take over one command: the slowest waits kPromptlyMs itself.
constexpr DWORD kAnswerLimitMs = 4 * kPromptlyMs;

} // namespace

// Each early return leaves socket_ at INVALID_SOCKET, so command() later refuses at once and the
// reason stored here stays readable in error().
RemoteBoardClient::RemoteBoardClient() : socket_(INVALID_SOCKET)
{
    WSADATA data{};
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        error_ = "WSAStartup failed";
        return;
    }
    const char* port = std::getenv("REMOTE_BOARD_PORT");
    if (port == nullptr || *port == '\0') {
        error_ = "REMOTE_BOARD_PORT is not set: run the test through wine-tests";
        return;
    }
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        error_ = "socket failed";
        return;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(std::atoi(port)));
    const DWORD limit = kAnswerLimitMs;
    // Without this limit a silent board would block recv in command(), and with it the test, for
    // good.
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
    if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error_ = std::string("cannot reach the board on port ") + port;
        closesocket(s);
        return;
    }
    socket_ = s;
}

RemoteBoardClient::~RemoteBoardClient()
{
    if (socket_ != INVALID_SOCKET)
        closesocket(socket_);
    WSACleanup();
}

// A reply of "ok" gives an empty string and "ok 1" gives "1"; any other reply is a failure, kept
// in error_ behind the request that caused it.
std::optional<std::string> RemoteBoardClient::command(const std::string& line)
{
    if (socket_ == INVALID_SOCKET)
        return std::nullopt;
    const std::string request = line + "\n";
    if (::send(socket_, request.data(), static_cast<int>(request.size()), 0) !=
        static_cast<int>(request.size())) {
        error_ = line + ": the board is gone";
        return std::nullopt;
    }
    std::string reply;
    // Reads byte by byte so as to stop exactly at the newline, which is not kept.
    for (char c = 0; c != '\n';) {
        if (::recv(socket_, &c, 1, 0) != 1) {
            error_ = line + ": no answer from the board";
            return std::nullopt;
        }
        if (c != '\n')
            reply += c;
    }
    if (reply == "ok")
        return "";
    if (reply.rfind("ok ", 0) == 0)
        return reply.substr(3);
    error_ = line + ": " + reply;
    return std::nullopt;
}

bool RemoteBoardClient::reset()
{
    return command("reset").has_value();
}

bool RemoteBoardClient::setInputs(std::uint8_t inputs)
{
    // wireBytes puts the space before each byte, so 0x0F goes out as "inputs 0F".
    return command("inputs" + wireBytes({inputs})).has_value();
}

bool RemoteBoardClient::answerQueries(bool answer)
{
    return command(answer ? "answer on" : "answer off").has_value();
}

bool RemoteBoardClient::send(const Bytes& bytes)
{
    return command("send" + wireBytes(bytes)).has_value();
}

Bytes RemoteBoardClient::received(std::size_t count)
{
    const auto reply =
        command("received " + std::to_string(count) + " " + std::to_string(kPromptlyMs));
    Bytes bytes;
    if (!reply)
        return bytes;
    // The reply is hex words: "0A FF" becomes 10 and 255, and an empty reply no bytes.
    std::istringstream in(*reply);
    for (std::string word; in >> word;)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(word, nullptr, 16)));
    return bytes;
}

bool RemoteBoardClient::inputPending()
{
    // A failed command holds no value, which compares unequal to "1" and so reads as false.
    return command("pending " + std::to_string(kPromptlyMs)) == "1";
}

int RemoteBoardClient::openers()
{
    const auto reply = command("openers");
    return reply ? std::stoi(*reply) : -1;
}

std::optional<std::string> RemoteBoardClient::line()
{
    return command("line");
}

bool RemoteBoardClient::preset()
{
    return command("preset").has_value();
}

std::optional<bool> RemoteBoardClient::takes(int baud, int dataBits, char parity, int stopBits)
{
    std::ostringstream request;
    request << "takes " << baud << ' ' << dataBits << ' ' << parity << ' ' << stopBits;
    const auto reply = command(request.str());
    if (!reply)
        return std::nullopt;
    return *reply == "1";
}

bool RemoteBoardClient::holdOutput(bool hold, std::size_t filling)
{
    // filling counts only on release: (false, 100) sends "output on 100", while (true, 100) sends
    // plain "output off".
    if (hold || filling == 0)
        return command(hold ? "output off" : "output on").has_value();
    return command("output on " + std::to_string(filling)).has_value();
}

std::optional<int> RemoteBoardClient::serveOnNetwork()
{
    const auto reply = command("serve");
    if (!reply)
        return std::nullopt;
    return std::stoi(*reply);
}

bool RemoteBoardClient::hangUp()
{
    return command("hangup").has_value();
}

RemoteBoardClient& board()
{
    // Connects on the first call; later calls share that connection.
    static RemoteBoardClient remote;
    return remote;
}
