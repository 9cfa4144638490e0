// smtp_transport.h: the clerk's mailbox as the mailing's transport, for the batch tool and the
// windows alike.
#pragma once

#include "sending/run.h"
#include "smtp/session.h"

namespace sending {

// One SMTP session for the whole run: connected and logged in on the first message.
class SmtpTransport : public Transport {
public:
    explicit SmtpTransport(smtp::Settings settings) : session_(std::move(settings)) {}
    Delivery send(const std::string& from, const std::string& to, const std::string& bytes) override
    {
        const smtp::Outcome outcome = session_.send(from, to, bytes);
        return {outcome.sent, outcome.code, outcome.reply, outcome.reason, outcome.fatal};
    }

private:
    smtp::Session session_;
};

}  // namespace sending
