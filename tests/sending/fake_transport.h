// fake_transport.h: a transport that answers as a server would, and keeps what it was given.
#pragma once

#include "sending/run.h"

#include <map>
#include <string>
#include <vector>

namespace sending_test {

// Answers as a server would: with `answers` for the addresses it holds, accepting the others.
class FakeTransport : public sending::Transport {
public:
    std::map<std::string, sending::Delivery> answers;
    struct Sent {
        std::string from, to, bytes;
    };
    std::vector<Sent> sent;
    sending::Delivery send(const std::string& from, const std::string& to, const std::string& bytes) override
    {
        sent.push_back({from, to, bytes});
        if (const auto found = answers.find(to); found != answers.end())
            return found->second;
        sending::Delivery ok;
        ok.sent = true;
        ok.code = 250;
        ok.reply = "250 2.0.0 Ok: queued";
        return ok;
    }
};

}  // namespace sending_test
