// letter.h: what each person's mail says: subject and body from templates whose {header text}
// placeholders take the block's own values, the default letter, and the slip as an HTML table.
#pragma once

#include "render/sheet_view.h"
#include "sending/plan.h"

#include <string>
#include <string_view>
#include <vector>

namespace sending {

// The text with each line break and tab a space: a subject is one line, and a value holding line
// breaks (a cell with Alt+Enter in it) would otherwise end it early.
std::string one_line(std::string text);

// A subject or body: text as it is, and {header text} placeholders, each the block's value in the
// first column headed so ({序号} the block's number). Braces cannot be written as text.
class MailTemplate {
public:
    // `headers`: the header texts a placeholder may name; `what` names the template in messages
    // ("邮件主题", "邮件正文"). Throws workbook::Error naming a placeholder the header lacks, or a
    // brace without its pair.
    MailTemplate(const std::string& text, const std::vector<std::string>& headers, std::string_view what);

    // The text with the recipient's values (Recipient::fields) in place.
    std::string fill(const Recipient& recipient) const;

private:
    struct Piece {
        std::string text;      // as it is, or the header text whose value goes here
        bool field = false;
        bool number = false;   // {序号}
    };
    std::vector<Piece> pieces_;
};

// "2026年12月工资表 - 张三" with the sheet's title, "工资条 - 张三" without; the 序号 stands in for
// an empty name ("工资条 - 第 3 人").
std::string default_subject(std::string_view title, const Recipient& recipient);

// "张三，您好：\n\n附件是您的工资条，请查收。如有疑问请与财务联系。\n"; "您好：…" without a name.
std::string default_body(const Recipient& recipient);

// The slip of `view` (a block's slip_view(), its first `header_rows` rows the header) as an HTML
// table: every cell's text as shown, HTML-escaped, line breaks kept; header cells bold; every cell
// bordered; merged ranges as colspan and rowspan; hidden rows and columns left out.
std::string slip_html(const render::SheetView& view, const render::LookOf& looks, int header_rows);

}  // namespace sending
