// session.cpp: one SMTP session over libcurl: options set per message, the server's replies read from curl's trace,
// and curl's results turned into our own sentences.
#include "smtp/session.h"

#include <curl/curl.h>
#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <utility>

namespace smtp {
namespace {

// Replies are shown to the user and written to the send log; a server that talks on and on must not flood either.
constexpr std::size_t max_reply_bytes = 400;
// Well below any server's own idle limit, well above a slow server's pause after the message's final dot.
constexpr long stall_seconds = 120;

void init_curl_once() {
    // A function-local static is initialised once even when several threads start sessions together, and
    // curl_global_init itself must not race with anything else in curl.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialised;
}

int default_port(Security security) { return security == Security::ssl ? 465 : 587; }

// Control characters (a CR or LF above all) in an address would let it end the command and start another.
bool usable_address(const std::string& address) {
    if (address.empty()) return false;
    return std::none_of(address.begin(), address.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f || c == '<' || c == '>';
    });
}

std::string printable(std::string text) {
    for (char& c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) c = ' ';
    }
    return text;
}

long reply_code_of(const std::string& line) {
    if (line.size() < 3) return 0;
    long code = 0;
    for (int i = 0; i < 3; ++i) {
        if (line[i] < '0' || line[i] > '9') return 0;
        code = code * 10 + (line[i] - '0');
    }
    if (line.size() > 3 && line[3] != ' ' && line[3] != '-') return 0;
    return code;
}

bool starts_with(const char* data, std::size_t size, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    return size >= n && std::memcmp(data, prefix, n) == 0;
}

// What one curl_easy_perform reads and writes through its callbacks.
struct Transfer {
    // The command the server is answering, told from the verb curl sends: a refusal means a different thing after MAIL
    // FROM (every message will fail) than after RCPT TO (this recipient only).
    enum class Stage { connect, auth, mail, rcpt, data };

    const std::string* bytes = nullptr;
    std::size_t sent_bytes = 0;
    bool handed_over = false;  // curl has read the whole message: from here the server may accept it whatever we do
    const std::atomic<bool>* cancelled = nullptr;
    Stage stage = Stage::connect;
    std::map<long, std::string> last_reply_by_code;
    curl_slist* recipients = nullptr;
    const std::string* password = nullptr;

    ~Transfer() { curl_slist_free_all(recipients); }

    void keep_reply(const char* data, std::size_t size) {
        std::string line(data, size);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        const long code = reply_code_of(line);
        if (code == 0) return;
        if (line.size() > max_reply_bytes) {
            std::size_t cut = max_reply_bytes;
            while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xc0) == 0x80) --cut;
            line.resize(cut);
            line += "…";
        }
        line = printable(std::move(line));
        // A server that echoes what it was sent must not carry the password into a log.
        if (password && !password->empty()) {
            for (std::size_t at = line.find(*password); at != std::string::npos; at = line.find(*password, at + 3))
                line.replace(at, password->size(), "***");
        }
        last_reply_by_code[code] = std::move(line);
    }
};

// Only the server's lines are kept. What curl sends is looked at for its verb alone and never copied: the AUTH line and
// the answers to AUTH LOGIN carry the user and password in base64.
int on_trace(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    using Stage = Transfer::Stage;
    if (type == CURLINFO_HEADER_IN) {
        const char* end = data + size;
        for (const char* line = data; line < end;) {
            const char* next = static_cast<const char*>(std::memchr(line, '\n', static_cast<std::size_t>(end - line)));
            next = next ? next + 1 : end;
            transfer.keep_reply(line, static_cast<std::size_t>(next - line));
            line = next;
        }
    } else if (type == CURLINFO_HEADER_OUT) {
        if (starts_with(data, size, "AUTH ")) transfer.stage = Stage::auth;
        else if (starts_with(data, size, "MAIL FROM:")) transfer.stage = Stage::mail;
        else if (starts_with(data, size, "RCPT TO:")) transfer.stage = Stage::rcpt;
        else if (starts_with(data, size, "DATA")) transfer.stage = Stage::data;
    }
    return 0;
}

size_t on_read(char* buffer, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t n = std::min(size * count, transfer.bytes->size() - transfer.sent_bytes);
    std::memcpy(buffer, transfer.bytes->data() + transfer.sent_bytes, n);
    transfer.sent_bytes += n;
    if (n == 0) transfer.handed_over = true;
    return n;
}

// curl calls this at least once a second while it waits, connecting and for replies alike.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(user)->cancelled->load() ? 1 : 0;
}

void set_options(CURL* curl, const Settings& settings, Transfer& transfer, const std::string& from,
                 const std::string& to) {
    const bool ipv6 = settings.host.find(':') != std::string::npos;
    const std::string url = std::string(settings.security == Security::ssl ? "smtps://" : "smtp://") +
                            (ipv6 ? "[" + settings.host + "]" : settings.host) + ":" +
                            std::to_string(settings.port);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // STARTTLS or nothing: a server that does not offer it is refused before AUTH.
    curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // On Linux curl keeps the system's CA folder beside this file, so a company CA adds to the system's trust.
    if (!settings.cafile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, settings.cafile.c_str());
    // Also bounds the wait for the greeting, which is what a plain connection to an implicit-TLS port gets instead.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(std::max(1, settings.connect_timeout_seconds)));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, stall_seconds);
    // The cancelling thread is not this one; signals would reach the wrong thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USERNAME, settings.user.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, settings.password.c_str());

    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
    transfer.recipients = curl_slist_append(nullptr, to.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, transfer.recipients);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(transfer.bytes->size()));
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, on_read);
    curl_easy_setopt(curl, CURLOPT_READDATA, &transfer);

    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    // The trace is the only place the server's reply text arrives. With our own function installed, curl writes
    // nothing of it to stderr.
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, on_trace);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
}

Outcome outcome_of(CURL* curl, CURLcode result, const Settings& settings, const Transfer& transfer, bool cancelled) {
    using Stage = Transfer::Stage;
    Outcome outcome;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &outcome.code);
    if (const auto it = transfer.last_reply_by_code.find(outcome.code); it != transfer.last_reply_by_code.end())
        outcome.reply = it->second;
    if (result == CURLE_OK) {
        outcome.sent = true;
        return outcome;
    }
    const std::string server = settings.host + ":" + std::to_string(settings.port);
    const std::string said = outcome.reply.empty() ? std::to_string(outcome.code) : outcome.reply;
    const auto stop = [&outcome](std::string reason) {
        outcome.reason = std::move(reason);
        outcome.fatal = true;
        return outcome;
    };
    const auto skip = [&outcome](std::string reason) {
        outcome.reason = std::move(reason);
        return outcome;
    };
    const std::string cannot_connect =
        "连接不上邮件服务器 " + server + "，请检查服务器地址、端口、加密方式和网络。";

    if (result == CURLE_ABORTED_BY_CALLBACK && cancelled) {
        // The server may still deliver a message whose final dot it has: the send log must not call that unsent.
        return skip(transfer.handed_over ? "已取消，但这封邮件已全部交给服务器，可能已经发出。" : "已取消");
    }
    switch (result) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return stop("找不到邮件服务器 " + settings.host + "，请检查服务器地址和网络。");
    case CURLE_COULDNT_CONNECT:
        return stop(cannot_connect);
    case CURLE_PEER_FAILED_VERIFICATION:
        return stop("服务器的证书无法验证（不受信任，或与服务器地址 " + settings.host +
                    " 不符），为保护密码没有登录。公司自己的邮件服务器请指定公司的 CA 证书。");
    case CURLE_SSL_CACERT_BADFILE:
        return stop("无法读取 CA 证书文件：" + settings.cafile);
    case CURLE_SSL_CONNECT_ERROR:
        return stop("与邮件服务器 " + server +
                    " 建立加密连接失败，请检查端口与加密方式是否对应（465 用 SSL，587 用 STARTTLS）。");
    case CURLE_USE_SSL_FAILED:
        return stop("服务器不支持加密连接（STARTTLS），为保护密码没有登录。请改用 SSL（端口 465）或向邮件管理员确认。");
    default:
        break;
    }
    if (result == CURLE_LOGIN_DENIED || outcome.code == 535) {
        if (outcome.code == 0) return stop("邮件服务器不提供本程序支持的登录方式，无法登录。");
        return stop("邮箱或授权码不对（" + std::to_string(outcome.code) +
                    "），已停止发送，以免邮箱被锁定。请检查邮箱地址和授权码。");
    }
    if (result == CURLE_OPERATION_TIMEDOUT) {
        if (outcome.code == 0) return stop(cannot_connect);
        return skip("邮件服务器长时间没有回应，这封邮件没有确认发出。");
    }
    if (outcome.code == 421) return stop("邮件服务器暂停了服务（" + said + "），请稍后再发。");
    if (outcome.code == 552) return skip("邮件太大，服务器不接收（" + said + "）。");
    if (outcome.code >= 400) {
        const bool later = outcome.code < 500;
        switch (transfer.stage) {
        case Stage::mail:
            if (outcome.code == 530) return stop("邮件服务器要求登录，请填写邮箱和授权码（" + said + "）。");
            return stop("服务器不接受发件人地址（" + said + "），请确认发件地址就是登录的邮箱。");
        case Stage::rcpt:
            return skip(later ? "服务器暂时不接收这个收件人（" + said + "），请稍后重发。"
                              : "收件人被服务器拒绝（" + said + "）。");
        case Stage::data:
            return skip(later ? "服务器暂时不接收这封邮件（" + said + "），请稍后重发。"
                              : "服务器拒收了这封邮件（" + said + "）。");
        case Stage::connect:
        case Stage::auth:
            return stop("邮件服务器拒绝了连接（" + said + "）。");
        }
    }
    if (outcome.code == 0 && transfer.stage == Stage::connect) return stop(cannot_connect);
    return skip("与邮件服务器的连接中断，服务器没有确认收到这封邮件。");
}

// curl keeps an aborted connection and, when it finally closes it, sends QUIT and waits for the answer: up to two minutes
// from a server still busy with the cancelled message. A socket shut down here makes that close immediate.
void drop_connection(CURL* curl) {
    curl_socket_t socket = CURL_SOCKET_BAD;
    if (curl_easy_getinfo(curl, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK || socket == CURL_SOCKET_BAD) return;
#ifdef _WIN32
    shutdown(socket, SD_BOTH);
#else
    shutdown(socket, SHUT_RDWR);
#endif
}

}  // namespace

bool plausible_host(std::string_view host) {
    if (host.empty() || host.size() > 253) return false;
    if (host.find(':') != std::string_view::npos)
        return std::count(host.begin(), host.end(), ':') >= 2 &&
               std::all_of(host.begin(), host.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.'; });
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = std::min(host.find('.', start), host.size());
        const std::string_view label = host.substr(start, dot - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-' ||
            !std::all_of(label.begin(), label.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; }))
            return false;
        if (dot == host.size()) return true;
        start = dot + 1;
    }
}

Session::Session(Settings settings) : settings_(std::move(settings)) {
    if (settings_.port == 0) settings_.port = default_port(settings_.security);
    init_curl_once();
}

Session::~Session() {
    if (curl_) curl_easy_cleanup(static_cast<CURL*>(curl_));
}

void Session::cancel() { cancelled_.store(true); }

Outcome Session::send(const std::string& from, const std::string& to, const std::string& bytes) {
    Outcome outcome;
    if (cancelled_.load()) {
        outcome.reason = "已取消";
        return outcome;
    }
    if (!usable_address(from)) {
        outcome.reason = "发件人地址不对：" + printable(from);
        outcome.fatal = true;
        return outcome;
    }
    if (!usable_address(to)) {
        outcome.reason = "收件人地址不对：" + printable(to);
        return outcome;
    }
    if (!plausible_host(settings_.host)) {
        outcome.reason = "邮件服务器地址不对，应当像 smtp.qq.com 这样。";
        outcome.fatal = true;
        return outcome;
    }
    if (curl_) {
        // Forgets every option and keeps the open connection, so the next message goes out without a new login.
        curl_easy_reset(static_cast<CURL*>(curl_));
    } else {
        curl_ = curl_easy_init();
        if (!curl_) {
            outcome.reason = "无法开始发送邮件（内存不足）。";
            outcome.fatal = true;
            return outcome;
        }
    }
    Transfer transfer;
    transfer.bytes = &bytes;
    transfer.cancelled = &cancelled_;
    transfer.password = &settings_.password;
    CURL* curl = static_cast<CURL*>(curl_);
    set_options(curl, settings_, transfer, from, to);
    const CURLcode result = curl_easy_perform(curl);
    if (result == CURLE_ABORTED_BY_CALLBACK) drop_connection(curl);
    return outcome_of(curl, result, settings_, transfer, cancelled_.load());
}

}  // namespace smtp
