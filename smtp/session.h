// session.h: sends finished messages from the clerk's own mailbox over SMTP (through libcurl), always encrypted.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

namespace smtp {

// Implicit TLS (usually port 465) or STARTTLS (587, 25). There is no plain mode: the password never travels in the clear.
enum class Security { ssl, starttls };

struct Settings {
    std::string host;
    int port = 0;  // 0: 465 for ssl, 587 for starttls
    Security security = Security::ssl;
    std::string user;
    std::string password;  // never logged, printed or put in error text
    std::string cafile;    // extra CA (PEM) for a company CA; empty: the system's trust store
    int connect_timeout_seconds = 20;
};

// Whether `host` is a server name (dot-separated labels of letters, digits and inner hyphens), an
// IPv4 address or an IPv6 address without brackets: nothing that would change the URL curl is given.
bool plausible_host(std::string_view host);

// The server's answer to one message, or why it could not be sent.
struct Outcome {
    bool sent = false;
    long code = 0;       // the SMTP reply code (250, 550, 535 …), 0 when none
    std::string reply;   // the server's last reply line for that code, e.g. "550 5.1.1 <x@y>: User unknown"
    std::string reason;  // our own Chinese sentence for the user when not sent
    // The run must stop: a wrong password (accounts get locked after a few tries), a certificate or TLS failure, no
    // STARTTLS offered, a server that cannot be reached, a sender the server refuses, a server closing its service.
    bool fatal = false;
};

// One mail run: one connection, logged in once, reused for every message while the server keeps it open.
class Session {
public:
    explicit Session(Settings settings);  // nothing connects yet
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Sends `bytes` (a whole message with CRLF line ends, dot-stuffing is done here) from envelope `from` to the one
    // recipient `to`. Connects and logs in on first use and again after the server closed the connection (curl closes
    // it after a refused recipient). Never throws for a server's or the network's fault: the Outcome says what happened.
    Outcome send(const std::string& from, const std::string& to, const std::string& bytes);

    // Safe from any thread. The message in flight stops within about a second, and every later send() returns at once;
    // their outcome is not sent, reason "已取消", not fatal (the caller asked for the stop).
    void cancel();

private:
    Settings settings_;
    void* curl_ = nullptr;  // one easy handle for the run; its connection cache is what keeps the login
    std::atomic<bool> cancelled_{false};
};

}  // namespace smtp
