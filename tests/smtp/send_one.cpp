// send_one.cpp: test driver of smtp::Session. Sends each message file to its recipient over one session, the way a mail
// run does, and prints one line per outcome: sent, code, fatal, reply, reason (tab-separated). Stops after a fatal
// outcome, as the run must. The password comes from XHR_SMTP_PASSWORD, never from the command line, where any user of
// the machine could read it.
//
//     send_one --host localhost --port 2525 --security starttls --user U [--cafile CA.pem] [--cancel-after-ms N]
//              FROM TO MESSAGE [TO MESSAGE ...]
#include "smtp/session.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::cerr << "cannot read " << path << "\n";
        std::exit(2);
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
    smtp::Settings settings;
    int cancel_after_ms = -1;
    std::vector<std::string> rest;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << arg << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--host") settings.host = value();
        else if (arg == "--port") settings.port = std::stoi(value());
        else if (arg == "--security") settings.security = value() == "ssl" ? smtp::Security::ssl : smtp::Security::starttls;
        else if (arg == "--user") settings.user = value();
        else if (arg == "--cafile") settings.cafile = value();
        else if (arg == "--connect-timeout") settings.connect_timeout_seconds = std::stoi(value());
        else if (arg == "--cancel-after-ms") cancel_after_ms = std::stoi(value());
        else rest.push_back(arg);
    }
    if (rest.size() < 3 || rest.size() % 2 == 0) {
        std::cerr << "usage: send_one [options] FROM TO MESSAGE [TO MESSAGE ...]\n";
        return 2;
    }
    if (const char* password = std::getenv("XHR_SMTP_PASSWORD")) settings.password = password;

    smtp::Session session(settings);
    std::thread canceller;
    if (cancel_after_ms >= 0) {
        canceller = std::thread([&session, cancel_after_ms] {
            std::this_thread::sleep_for(std::chrono::milliseconds(cancel_after_ms));
            session.cancel();
        });
    }
    for (std::size_t i = 1; i + 1 < rest.size(); i += 2) {
        const smtp::Outcome outcome = session.send(rest[0], rest[i], read_file(rest[i + 1]));
        std::cout << outcome.sent << '\t' << outcome.code << '\t' << outcome.fatal << '\t' << outcome.reply << '\t'
                  << outcome.reason << std::endl;
        if (outcome.fatal) break;
    }
    if (canceller.joinable()) canceller.join();
    return 0;
}
