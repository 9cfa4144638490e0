// What each person's mail says: templates filled from the person's own block, the default letter
// with and without a title, and the slip as escaped HTML.
#include "sending/letter.h"

#include "sending/pay_list.h"
#include "support/xlsx_builder.h"
#include "workbook/error.h"
#include "workbook/utf8_path.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using sending_test::PayList;

sending::SendPlan plan(const fs::path& workbook, const PayList& list, sending::SendOptions options = {})
{
    options.split.formats = {per_person::Format::xlsx};
    return sending::plan_sending(workbook::utf8_from_path(workbook), sending_test::header_rows(list), 1, options);
}

TEST(Letter, TemplatesTakeTheBlocksOwnValues)
{
    sending::Recipient r;
    r.block = 7;
    r.name = "张三";
    r.fields = {{"姓名", "张三"}, {"实发", "5,000.00"}, {"应发 工资", "6,000.00"}};
    const std::vector<std::string> headers{"姓名", "实发", "应发 工资"};
    struct Case {
        const char* name;
        const char* text;
        const char* filled;  // nullptr: refused with `refusal`
        const char* refusal;
    };
    const Case cases[] = {
        {"Fields", "{姓名}：本月实发 {实发} 元", "张三：本月实发 5,000.00 元", nullptr},
        {"NumberAndBlanks", "第{序号}号 { 应发工资 }", "第7号 6,000.00", nullptr},
        {"NoPlaceholder", "工资条", "工资条", nullptr},
        {"Empty", "", "", nullptr},
        {"Unknown", "{姓名} {奖金}", nullptr,
         "邮件主题里的“{奖金}”在表头里找不到：表头里没有“奖金”这段文字。请照表头的文字写，或用 {序号}。"},
        {"Unclosed", "{姓名", nullptr, "邮件主题里的“{”没有配对的“}”。"},
        {"Stray", "姓名}", nullptr, "邮件主题里有多余的“}”：表头里的文字要写在 { } 里，例如 {姓名}。"},
        {"EmptyBraces", "{ }", nullptr, "邮件主题里的 { } 要写表头里的文字，例如 {姓名}。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.filled) {
            EXPECT_EQ(sending::MailTemplate(c.text, headers, "邮件主题").fill(r), c.filled);
        } else {
            try {
                sending::MailTemplate(c.text, headers, "邮件主题");
                ADD_FAILURE() << "not refused";
            } catch (const workbook::Error& e) {
                EXPECT_STREQ(e.what(), c.refusal);
            }
        }
    }
}

TEST(Letter, ThePlanFillsEveryPersonsLetterOrRefusesFirst)
{
    test_support::TempDir dir;
    // A name written over two lines in its cell still gives a subject of one line.
    const PayList list{{{"张三", "zhang@example.com"}, {"李\n四", "li@example.com"}}, true};
    const fs::path workbook = sending_test::write_pay_list(dir.path(), list);

    sending::SendOptions options;
    options.subject = "{姓名}的工资（工号 {工号}）";
    options.body = "{姓名}，实发：{实发}";
    const sending::SendPlan filled = plan(workbook, list, options);
    EXPECT_EQ(filled.recipients[1].subject, "李 四的工资（工号 1002）");
    EXPECT_EQ(filled.recipients[1].body, "李\n四，实发：5,250.00");

    // The title is no column's head, so it names no value.
    options.body = "{2026年12月工资表}";
    try {
        plan(workbook, list, options);
        ADD_FAILURE() << "not refused";
    } catch (const workbook::Error& e) {
        EXPECT_STREQ(e.what(), "邮件正文里的“{2026年12月工资表}”在表头里找不到：表头里没有“2026年12月工资表”这段文字。"
                               "请照表头的文字写，或用 {序号}。");
    }
}

TEST(Letter, TheDefaultLetter)
{
    test_support::TempDir dir;
    struct Case {
        const char* name;
        bool title;
        const char* subject;
    };
    for (const Case c : {Case{"WithTitle", true, "2026年12月工资表 - 张三"}, Case{"WithoutTitle", false, "工资条 - 张三"}}) {
        SCOPED_TRACE(c.name);
        const PayList list{{{"张三", "zhang@example.com"}, {"", "nobody@example.com"}, {"王/五", "wang@example.com"}},
                           c.title};
        const sending::SendPlan sent = plan(sending_test::write_pay_list(dir.path(), list), list);
        EXPECT_EQ(sent.recipients[0].subject, c.subject);
        EXPECT_EQ(sent.recipients[0].body, "张三，您好：\n\n附件是您的工资条，请查收。如有疑问请与财务联系。\n");
        EXPECT_EQ(sent.recipients[1].subject, std::string(c.title ? "2026年12月工资表" : "工资条") + " - 第 2 人");
        EXPECT_EQ(sent.recipients[1].body, "您好：\n\n附件是您的工资条，请查收。如有疑问请与财务联系。\n");
        // The name as the sheet shows it, not as a file name must be.
        EXPECT_EQ(sent.recipients[2].subject, std::string(c.title ? "2026年12月工资表" : "工资条") + " - 王/五");
        EXPECT_EQ(sent.recipients[2].body, "王/五，您好：\n\n附件是您的工资条，请查收。如有疑问请与财务联系。\n");
        EXPECT_EQ(sent.recipients[0].html, "") << "HTML only when asked for";
    }
}

TEST(Letter, TheSlipAsHtmlIsEscaped)
{
    test_support::TempDir dir;
    const PayList list{{{"<script>alert(\"x\")</script>&", "a@example.com"}, {"李四", "li@example.com"}}, true};
    sending::SendOptions options;
    options.html_body = true;
    const sending::SendPlan sent = plan(sending_test::write_pay_list(dir.path(), list), list, options);
    const std::string& html = sent.recipients[0].html;
    EXPECT_EQ(html.find("<script>"), std::string::npos) << html;
    EXPECT_NE(html.find("&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;&amp;"), std::string::npos) << html;
    // The title merged over the four columns, the header bold, the money as the sheet shows it.
    EXPECT_NE(html.find("<th colspan=\"4\" style=\"border:1px solid #000;padding:2px 6px;font-weight:bold;"
                        "text-align:center\">2026年12月工资表</th>"),
              std::string::npos)
        << html;
    EXPECT_NE(html.find(">工号</th>"), std::string::npos);
    EXPECT_NE(html.find("text-align:right\">5,000.00</td>"), std::string::npos) << html;
    EXPECT_EQ(html.find("李四"), std::string::npos) << "no other person's row";
    EXPECT_EQ(std::count(html.begin(), html.end(), '\n'), 5) << "the table's two lines and three rows";
}

TEST(Letter, SlipHtmlSpansRowsAndSkipsHiddenParts)
{
    render::SheetView view;
    const auto text = [](std::uint32_t col, std::string value) {
        render::ViewCell cell;
        cell.col = col;
        cell.value = std::move(value);
        return cell;
    };
    view.rows.resize(3);
    for (int r = 0; r < 3; ++r)
        view.rows[static_cast<std::size_t>(r)].row = r + 1;
    view.rows[0].cells = {text(1, "姓名"), text(2, "应发"), text(4, "隐藏")};
    view.rows[1].cells = {text(2, "基本\n工资"), text(3, "奖金")};
    view.rows[2].cells = {text(1, "张三"), text(2, "1"), text(3, "2")};
    view.merges = {{1, 1, 2, 1}, {1, 2, 1, 3}};  // 姓名 down two rows, 应发 across two columns
    view.columns = {{4, 4, std::nullopt, true, std::nullopt}};
    const workbook::CellLook look;
    const std::string html = sending::slip_html(view, [&look](std::uint32_t) -> const workbook::CellLook& { return look; }, 2);
    const std::string cell = " style=\"border:1px solid #000;padding:2px 6px;font-weight:bold;text-align:center\">";
    EXPECT_EQ(html, "<table style=\"border-collapse:collapse\">\n"
                    "<tr><th rowspan=\"2\"" + cell + "姓名</th><th colspan=\"2\"" + cell + "应发</th></tr>\n"
                    "<tr><th" + cell + "基本<br>工资</th><th" + cell + "奖金</th></tr>\n"
                    "<tr><td style=\"border:1px solid #000;padding:2px 6px\">张三</td>"
                    "<td style=\"border:1px solid #000;padding:2px 6px\">1</td>"
                    "<td style=\"border:1px solid #000;padding:2px 6px\">2</td></tr>\n"
                    "</table>\n");
}

}  // namespace
