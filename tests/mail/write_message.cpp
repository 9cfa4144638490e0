// write_message.cpp: writes one message to a file from its parts given as arguments, so that
// independent decoders can read back what message_bytes made.
//
//     write_message OUT --from-name N --from A --to-name N --to A --subject S --text T
//                   [--html H] [--attach NAME TYPE FILE]... [--date SECONDS]
// Exit 0 with OUT written; 2 with the refusal's text on stderr; 1 for wrong arguments.
#include "mail/message.h"
#include "workbook/error.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

namespace {

std::string file_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: write_message OUT [options]\n";
        return 1;
    }
    mail::Message message;
    long long seconds = 0;
    for (int i = 2; i < argc; ++i) {
        std::string option = argv[i];
        auto value = [&](int ahead = 1) -> std::string {
            if (i + ahead >= argc) throw std::invalid_argument(option);
            return argv[i + ahead];
        };
        try {
            if (option == "--attach") {
                message.attachments.push_back({value(1), value(2), file_bytes(value(3))});
                i += 3;
                continue;
            }
            std::string v = value();
            ++i;
            if (option == "--from-name") message.from.display_name = v;
            else if (option == "--from") message.from.address = v;
            else if (option == "--to-name") message.to.display_name = v;
            else if (option == "--to") message.to.address = v;
            else if (option == "--subject") message.subject = v;
            else if (option == "--text") message.text = v;
            else if (option == "--html") message.html = v;
            else if (option == "--date") seconds = std::stoll(v);
            else throw std::invalid_argument(option);
        } catch (const std::invalid_argument&) {
            std::cerr << "bad argument: " << option << "\n";
            return 1;
        }
    }
    try {
        std::string bytes = mail::message_bytes(message, std::chrono::system_clock::time_point(std::chrono::seconds(seconds)));
        std::ofstream(argv[1], std::ios::binary) << bytes;
    } catch (const workbook::Error& e) {
        std::cerr << e.what() << "\n";
        return 2;
    }
    return 0;
}
