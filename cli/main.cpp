// main.cpp: the batch front end: the same generation as the window, arguments in, exit code out.
#include "app/job.h"
#include "app/preview_texts.h"
#include "cli/progress_line.h"
#include "console/console.h"
#include "header_repeat/generate.h"
#include "header_repeat/whole_number.h"
#include "printing/sheet_pdf.h"
#include "mail/message.h"
#include "per_person/split.h"
#include "sending/plan.h"
#include "sending/run.h"
#include "sending/send_log.h"
#include "sending/smtp_transport.h"
#include "smtp/session.h"
#include "version.h"
#include "workbook/error.h"
#include "workbook/utf8_path.h"

#include <CLI/CLI.hpp>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <iostream>
#include <string>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace {

constexpr const char* usage =
    "用法: xlsx-header-repeat-cli [--sheet 名称] [--keep-format] [--gap G] [--page-break] [--pdf] [--fit-width] [--level N] [--exclude-total] [--quiet] 工作簿.xlsx 表头行数 行数间隔\n"
    "      xlsx-header-repeat-cli --split 格式 [--name-column 列] [--list-columns 列,列] [--file-name 格式] [--include-total] [--sheet 名称] [--quiet]\n"
    "                             [--password-column 列 [--password-last N] [--password-list 文件]] 工作簿.xlsx 表头行数 行数间隔\n"
    "      xlsx-header-repeat-cli --split 格式 --send --smtp 服务器[:端口] --smtp-user 用户 --from 邮箱 [--security ssl|starttls] [--cafile PEM]\n"
    "                             [--email-column 列] [--subject 模板] [--body-file 文件] [--pace 秒] [--test-to 邮箱] [--resend-failed] 工作簿.xlsx 表头行数 行数间隔\n"
    "\n"
    "在工作簿的最后添加工作表“添加表头”：活动工作表（或 --sheet 选的工作表）每隔“行数间隔”行数据，\n"
    "重复一次开头的“表头行数”行表头（含合并单元格），另存为“工作簿.xlsx修改后.xlsx”。\n"
    "带 --split 时改为每块（行数间隔为 1 时就是每人）单独写一个文件，放在工作簿旁边的\n"
    "“工作簿.xlsx每人一份”文件夹里，文件名是“序号_姓名.格式”，另有一份名单.csv；工作簿本身不变。\n"
    "\n"
    "  --sheet 名称   用这个工作表代替活动工作表，名称与工作表标签完全一致（区分大小写）\n"
    "  --keep-format  保留格式：字体、边框、填充、对齐、行高、列宽和页面设置\n"
    "  --gap G        每块之后空 G 行（最后一块除外），便于裁剪，默认 0\n"
    "  --page-break   每块之后分页（最后一块除外），每页都从表头开始\n"
    "  --pdf          同时生成 PDF：新工作表按页面设置分页，另存为“工作簿.xlsx修改后.pdf”\n"
    "  --fit-width    适合页宽：新工作表（及其 PDF）打印时缩到一页宽，向下页数不限，各列不再分开打印\n"
    "  --level N      写入部件时的压缩级别 1-9（用于性能测试，默认 3）\n"
    "  --split 格式   每块一个文件：xlsx、pdf、png，几种用逗号隔开（如 xlsx,pdf）\n"
    "  --name-column 列  文件名里的姓名取自这一列：表头里的文字（如 姓名）或列号（如 B）；\n"
    "                 不给时用表头里写着 姓名、名字、员工姓名 或 员工 的那一列\n"
    "  --list-columns 列,列  名单.csv 里在文件名之后加上这些列（如 工号,邮箱），写法同 --name-column；\n"
    "                 名单.csv 每块一行：序号、姓名、文件（几种格式用“；”隔开）、这些列、问题（重名、空名）\n"
    "  --file-name 格式  文件名照这个格式写（如 {序号}_{工号}_{姓名}）：{ } 里写表头里的文字，换成这一块\n"
    "                 第一行数据里该列显示的文字；{序号} 是块的序号。与前面重名的文件名前面加上序号\n"
    "  --exclude-total  不包括合计行：表格最后写着 合计、总计 或 小计 的行（可以有几行）不放进新工作表及其 PDF\n"
    "  --include-total  每人一份也为表格最后的合计行写文件、在名单.csv 里列出；不给时这些行不算一个人\n"
    "  --password-column 列  每人的 xlsx 和 PDF 用他自己的密码加密，密码取自这一列（写法同 --name-column）里\n"
    "                 这一块第一行数据显示的文字（如 身份证号、工号）；这一列要设成文本格式。png 不能加密\n"
    "  --password-last N  只取那段文字的后 N 位作密码（如 6）；位数越多越难猜\n"
    "  --password-list 文件  另把每人的密码写进这个 CSV（序号、姓名、文件、密码），只有自己能读；不给时密码不写在任何地方\n"
    "  --send         每人一份写好后，从你自己的邮箱给每人发一封邮件，附件就是用他这一块做出的文件\n"
    "                 （--split 的格式）；邮箱取自同一块里的邮箱列。密码（授权码）从环境变量 XHR_SMTP_PASSWORD 读取，\n"
    "                 不要写在命令行上。发送记录写在“工作簿.xlsx发送记录.csv”里\n"
    "  --smtp 服务器[:端口]  发件服务器，如 smtp.qq.com（端口默认：ssl 为 465，starttls 为 587）\n"
    "  --smtp-user 用户  登录发件服务器的用户名（通常就是邮箱地址）\n"
    "  --from 邮箱    发件人邮箱\n"
    "  --security ssl|starttls  加密方式：ssl（465 端口，默认）或 starttls（587、25 端口）；不加密的服务器一律拒绝\n"
    "  --cafile PEM   另外信任这个 CA 证书（公司自己的邮件服务器用）；服务器证书总是要验证的\n"
    "  --email-column 列  邮箱所在的列，写法同 --name-column；不给时用写着 邮箱、电子邮箱、邮件、Email 或 E-mail 的那一列\n"
    "  --subject 模板  邮件标题，{ } 里写表头里的文字（如 {姓名}的工资条）；不给时用表格标题和姓名\n"
    "  --body-file 文件  邮件正文模板（UTF-8 文本文件），写法同 --subject；不给时用一段简短的问候\n"
    "  --pace 秒      两封邮件之间等几秒，默认 3（邮箱服务商限制发送速度）\n"
    "  --test-to 邮箱  只把第 1 个人的邮件（标题前加“[测试]”）发到这个邮箱，不写发送记录：正式发送前先发给自己看看\n"
    "  --resend-failed  已有发送记录时，只给记录里没有“已发送”的人发送，并更新记录\n"
    "  --quiet        不显示进度、排除的合计行和“表比纸宽”的提示（进度只在终端上显示，输出到文件或管道时本来就没有）\n"
    "  --version      显示版本号\n"
    "  --help         显示本说明\n"
    "\n"
    "按 Ctrl-C 取消：删去已写的部分，不留下任何文件。\n"
    "\n"
    "退出码: 0 成功；1 处理失败或已取消（原因写在标准错误）；2 参数错误。\n"
    "带 --send 时: 0 每人都已发送；3 有人没有发送（发送记录里写着是谁、为什么）；1 一封也没有发送（设置、加密或证书、\n"
    "登录、重复的邮箱、已有发送记录而没有 --resend-failed）。\n";

constexpr const char* level_refusal = "--level 需要 1 到 9 之间的整数。";
constexpr const char* gap_refusal = "--gap 需要一个不小于 0 的整数（每块之后的空行数）。";
constexpr const char* sheet_refusal = "--sheet 需要一个工作表名称。";
constexpr const char* split_refusal = "--split 需要文件格式：xlsx、pdf、png，几种用逗号隔开。";
constexpr const char* name_column_refusal = "--name-column 需要姓名所在的列：表头里的文字或列号。";
constexpr const char* list_columns_refusal = "--list-columns 需要名单里要加的列：表头里的文字或列号，用逗号隔开，如 工号,邮箱。";
constexpr const char* file_name_refusal = "--file-name 需要文件名的格式，如 {序号}_{姓名}。";
constexpr const char* password_column_refusal = "--password-column 需要密码所在的列：表头里的文字或列号，如 身份证号。";
constexpr const char* password_last_refusal = "--password-last 需要 1 到 127 之间的整数（取后几位作密码）。";
constexpr const char* password_list_refusal = "--password-list 需要密码表（CSV）的路径。";
constexpr const char* smtp_refusal = "--smtp 需要发件服务器，如 smtp.qq.com 或 smtp.qq.com:465。";
constexpr const char* pace_refusal = "--pace 需要两封邮件之间等待的秒数（不小于 0 的数，如 3 或 0.5）。";
constexpr const char* security_refusal = "--security 只能是 ssl 或 starttls。";

// The options that take a value, with what to say when it is missing.
constexpr std::pair<const char*, const char*> send_value_refusals[] = {
    {"--smtp", smtp_refusal},
    {"--smtp-user", "--smtp-user 需要登录发件服务器的用户名。"},
    {"--from", "--from 需要发件人的邮箱地址。"},
    {"--security", security_refusal},
    {"--cafile", "--cafile 需要 CA 证书文件（PEM）的路径。"},
    {"--email-column", "--email-column 需要邮箱所在的列：表头里的文字或列号。"},
    {"--subject", "--subject 需要邮件标题的模板。"},
    {"--body-file", "--body-file 需要邮件正文模板文件的路径。"},
    {"--pace", pace_refusal},
    {"--test-to", "--test-to 需要收测试邮件的邮箱。"},
};

// Where and how the mail goes, as --send and its options give it.
struct MailArguments {
    std::string host;
    int port = 0;
    std::optional<bool> implicit_tls;  // --security: ssl (true) or starttls
    std::string user, from, cafile;
    std::optional<std::string> email_column, subject, body_file, test_to;
    double pace = 3;
    bool resend_failed = false;
};

struct Arguments {
    std::string workbook;
    int header_rows = 0;
    int rows_per_block = 0;
    int level = workbook::default_deflate_level;
    header_repeat::Options options;
    std::optional<std::vector<per_person::Format>> split;
    std::optional<std::string> name_column;
    std::vector<std::string> list_columns;
    std::optional<std::string> file_name;
    std::optional<std::string> password_column, password_list;
    std::optional<int> password_last;
    bool pdf = false;
    bool include_total = false;
    bool quiet = false;
    bool send = false;
    MailArguments mail;
};

// The whole number in `text` when it lies in [least, most]; otherwise throws workbook::Error
// with `refusal`, which says what the option takes rather than quoting the text.
int option_number(const std::string& text, int least, int most, const char* refusal)
{
    try {
        const int value = header_repeat::whole_number(text, "");
        if (value >= least && value <= most)
            return value;
    } catch (const workbook::Error&) {
    }
    throw workbook::Error(refusal);
}

// What to say when the option `argument` lacks its value. CLI11 takes an option's value whatever
// it looks like ("-1" is a sheet name, "--help" a gap to refuse), so a value can only be missing
// after the last argument.
const char* missing_value_refusal(const std::string& argument)
{
    const std::string option = argument.substr(0, argument.find('='));
    if (option == "--level")
        return level_refusal;
    if (option == "--gap")
        return gap_refusal;
    if (option == "--split")
        return split_refusal;
    if (option == "--name-column")
        return name_column_refusal;
    if (option == "--list-columns")
        return list_columns_refusal;
    if (option == "--file-name")
        return file_name_refusal;
    if (option == "--password-column")
        return password_column_refusal;
    if (option == "--password-last")
        return password_last_refusal;
    if (option == "--password-list")
        return password_list_refusal;
    for (const auto& [name, refusal] : send_value_refusals)
        if (option == name)
            return refusal;
    return sheet_refusal;
}

// `args` (UTF-8, without the program's name): options anywhere among the three positionals, and
// every argument that is not one of the options, an unknown "--x" or a lone "--" included, counted
// as a positional (after a lone "--" every argument is one). Each option is checked where it
// stands, so the leftmost fault is the one reported, and --help or --version wins only over what
// comes after it; a repeated option keeps its last value. Throws CLI::CallForHelp,
// CLI::CallForVersion, workbook::Error for a refused argument, and CLI::ParseError for a value
// given to a flag ("--help=x").
Arguments read_arguments(const std::vector<std::string>& args)
{
    Arguments read;
    CLI::App app;
    // CLI11's own help text would replace the usage above.
    app.set_help_flag();
    app.allow_extras();
    // On Windows CLI11 would also take "/h" and "/gap:2" as options, which the tool never did.
    app.allow_windows_style_options(false);
    app.add_flag_callback("-h,--help", [] { throw CLI::CallForHelp(); })->trigger_on_parse();
    app.set_version_flag("--version", std::string("xlsx-header-repeat ") + xhr::version)->trigger_on_parse();
    app.add_flag("--keep-format", read.options.keep_format);
    app.add_flag("--page-break", read.options.page_break);
    app.add_flag("--pdf", read.pdf);
    app.add_flag("--fit-width", read.options.fit_width);
    app.add_flag("--exclude-total", read.options.exclude_totals);
    app.add_flag("--include-total", read.include_total);
    app.add_flag("--quiet", read.quiet);
    app.add_option_function<std::string>("--level", [&read](const std::string& text) {
           read.level = option_number(text, 1, 9, level_refusal);
       })->trigger_on_parse();
    app.add_option_function<std::string>("--gap", [&read](const std::string& text) {
           read.options.gap = option_number(text, 0, INT_MAX, gap_refusal);
       })->trigger_on_parse();
    app.add_option_function<std::string>("--sheet", [&read](const std::string& name) {
           read.options.sheet = name;
       })->trigger_on_parse();
    app.add_option_function<std::string>("--split", [&read](const std::string& formats) {
           read.split = per_person::parse_formats(formats);
       })->trigger_on_parse();
    app.add_option_function<std::string>("--name-column", [&read](const std::string& column) {
           read.name_column = column;
       })->trigger_on_parse();
    app.add_option_function<std::string>("--list-columns", [&read](const std::string& columns) {
           read.list_columns = per_person::parse_columns(columns);
       })->trigger_on_parse();
    app.add_option_function<std::string>("--file-name", [&read](const std::string& pattern) {
           read.file_name = pattern;
       })->trigger_on_parse();
    app.add_option_function<std::string>("--password-column", [&read](const std::string& column) {
           read.password_column = column;
       })->trigger_on_parse();
    app.add_option_function<std::string>("--password-last", [&read](const std::string& text) {
           read.password_last = option_number(text, 1, 127, password_last_refusal);
       })->trigger_on_parse();
    app.add_option_function<std::string>("--password-list", [&read](const std::string& path) {
           read.password_list = path;
       })->trigger_on_parse();
    app.add_flag("--send", read.send);
    app.add_flag("--resend-failed", read.mail.resend_failed);
    app.add_option_function<std::string>("--smtp", [&read](const std::string& server) {
           const std::size_t colon = server.rfind(':');
           read.mail.host = server.substr(0, colon);
           read.mail.port = colon == std::string::npos ? 0 : option_number(server.substr(colon + 1), 1, 65535, smtp_refusal);
           if (!smtp::plausible_host(read.mail.host))
               throw workbook::Error(smtp_refusal);
       })->trigger_on_parse();
    app.add_option_function<std::string>("--security", [&read](const std::string& security) {
           if (security != "ssl" && security != "starttls")
               throw workbook::Error(security_refusal);
           read.mail.implicit_tls = security == "ssl";
       })->trigger_on_parse();
    app.add_option_function<std::string>("--pace", [&read](const std::string& text) {
           const std::optional<double> seconds = sending::read_pace(text);
           if (!seconds)
               throw workbook::Error(pace_refusal);
           read.mail.pace = *seconds;
       })->trigger_on_parse();
    const auto text_option = [&app](const char* name, auto& target) {
        app.add_option_function<std::string>(name, [&target](const std::string& value) { target = value; })
            ->trigger_on_parse();
    };
    text_option("--smtp-user", read.mail.user);
    text_option("--from", read.mail.from);
    text_option("--cafile", read.mail.cafile);
    text_option("--email-column", read.mail.email_column);
    text_option("--subject", read.mail.subject);
    text_option("--body-file", read.mail.body_file);
    text_option("--test-to", read.mail.test_to);
    try {
        // CLI11 takes the arguments last first.
        app.parse(std::vector<std::string>(args.rbegin(), args.rend()));
    } catch (const CLI::ArgumentMismatch&) {
        throw workbook::Error(missing_value_refusal(args.back()));
    }

    if (!read.split && (!read.list_columns.empty() || read.file_name)) {
        const bool both = !read.list_columns.empty() && read.file_name;
        throw workbook::Error(std::string(both ? "--list-columns 和 --file-name" : read.file_name ? "--file-name" : "--list-columns") +
                              " 只用于每人一份，请同时给出 --split。");
    }

    if ((read.password_last || read.password_list) && !read.password_column)
        throw workbook::Error("--password-last 和 --password-list 只和 --password-column 一起用。");
    if (read.password_column && !read.split)
        throw workbook::Error("--password-column 只用于每人一份，请同时给出 --split（pdf、xlsx）。");
    if (read.password_column &&
        std::find(read.split->begin(), read.split->end(), per_person::Format::png) != read.split->end())
        throw workbook::Error("PNG 图片不能加密：用 --password-column 时 --split 只能是 xlsx、pdf。");

    const bool mail_options = !read.mail.host.empty() || !read.mail.user.empty() || !read.mail.from.empty() ||
                              read.mail.implicit_tls || !read.mail.cafile.empty() || read.mail.email_column ||
                              read.mail.subject || read.mail.body_file || read.mail.test_to || read.mail.resend_failed;
    if (mail_options && !read.send)
        throw workbook::Error("--smtp、--from 等发送邮件的选项只和 --send 一起用。");
    if (read.send) {
        if (!read.split)
            throw workbook::Error("--send 需要 --split：发送的附件就是每人一份写出的文件（如 --split pdf）。");
        if (read.mail.host.empty() || read.mail.user.empty() || read.mail.from.empty())
            throw workbook::Error("--send 需要 --smtp（发件服务器）、--smtp-user（用户名）和 --from（发件人邮箱）。");
        if (!mail::plausible_address(read.mail.from))
            throw workbook::Error("--from 的邮箱地址“" + read.mail.from + "”格式不对。");
        if (read.mail.test_to && !mail::plausible_address(*read.mail.test_to))
            throw workbook::Error("--test-to 的邮箱地址“" + *read.mail.test_to + "”格式不对。");
        if (read.mail.test_to && read.mail.resend_failed)
            throw workbook::Error("--test-to 只发一封测试邮件，不和 --resend-failed 一起用。");
    }

    if (read.include_total && !read.split)
        throw workbook::Error("--include-total 只用于每人一份，请同时给出 --split。");
    if (read.options.exclude_totals && read.split)
        throw workbook::Error("--exclude-total 只用于新工作表；每人一份本来就不包括合计行（要包括请用 --include-total）。");

    const std::vector<std::string> positional = app.remaining();
    if (positional.size() != 3)
        throw workbook::Error("参数个数不对：需要工作簿路径、表头行数和行数间隔三个参数。");
    read.workbook = positional[0];
    read.header_rows = header_repeat::whole_number(positional[1], "表头行数");
    read.rows_per_block = header_repeat::whole_number(positional[2], "行数间隔");
    return read;
}

// What to say when CLI11 refuses a value given to a flag ("--pdf=x"), whose own text is English:
// the leftmost flag given one. A flag given "=1", which CLI11 lets pass, takes no value either.
std::string flag_value_refusal(const std::vector<std::string>& args)
{
    constexpr const char* flags[] = {"-h",           "--help",          "--version",       "--keep-format", "--page-break",
                                     "--pdf",        "--fit-width",     "--exclude-total", "--include-total", "--quiet",
                                     "--send",       "--resend-failed"};
    for (const std::string& argument : args) {
        if (argument == "--")
            break;
        const std::string option = argument.substr(0, argument.find('='));
        if (option.size() == argument.size())
            continue;
        for (const char* flag : flags)
            if (option == flag)
                return "选项 " + option + " 不带值，现在是“" + argument + "”。";
    }
    return "无法识别的参数，请对照下面的用法。";
}

int usage_error(const std::string& what)
{
    std::cerr << what << "\n\n" << usage;
    return 2;
}

// The words of the progress line for the blocks the run finishes.
cli::BlockWords block_words(const Arguments& arguments)
{
    if (arguments.split)
        return {"正在生成每人一份", arguments.rows_per_block == 1 ? "人" : "块"};
    return {"正在生成 PDF", "块"};
}

// A mailing stops between two messages on Ctrl-C, never in the middle of one.
class StopBetweenMessages : public header_repeat::Progress {
public:
    void rows_read(std::int64_t, std::int64_t) override {}
    bool cancelled() override { return console::stop_requested(); }
};

// The mailbox's password (授权码): from the environment only, so that it is in no command line,
// shell history or process list.
std::string smtp_password()
{
#ifdef _WIN32
    // Windows keeps the environment in UTF-16. getenv hands over an ANSI code page copy, which is
    // UTF-8 only where Windows honours the manifest's UTF-8 code page (10 version 1903 on): on an
    // older one an 授权码 with characters outside code page 936 would arrive as "?".
    std::wstring wide(256, L'\0');
    for (;;) {
        const DWORD size = GetEnvironmentVariableW(L"XHR_SMTP_PASSWORD", wide.data(), static_cast<DWORD>(wide.size()));
        if (size < wide.size()) {  // the length copied (0: unset or empty)
            wide.resize(size);
            break;
        }
        wide.resize(size);  // too small: the length needed, its terminating null included
    }
    const std::string password = console::utf8_from_wide(wide);
    if (password.empty())
#else
    const char* password = std::getenv("XHR_SMTP_PASSWORD");
    if (!password || !*password)
#endif
        throw workbook::Error("没有邮箱的密码：请把授权码放在环境变量 XHR_SMTP_PASSWORD 里（不要写在命令行上），没有发送。");
    return password;
}

// Mails every person of the split just written their own files, and says who got what. Returns
// the exit code: 0 everyone sent, 3 some not, 1 none because the run stopped first.
int send_mail(const Arguments& arguments, const per_person::SplitOptions& split, const std::string& password)
{
    sending::SendOptions options;
    options.split = split;
    options.email_column = arguments.mail.email_column;
    options.subject = arguments.mail.subject;
    if (arguments.mail.body_file) {
        std::ifstream in(workbook::path_from_utf8(*arguments.mail.body_file), std::ios::binary);
        if (!in)
            throw workbook::Error("无法读取正文模板文件“" + *arguments.mail.body_file + "”，没有发送。");
        options.body = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const sending::SendPlan plan =
        sending::plan_sending(arguments.workbook, arguments.header_rows, arguments.rows_per_block, options);
    for (const sending::Recipient& recipient : plan.recipients)
        if (!recipient.problem.empty())
            std::cout << "第 " << recipient.block << " 块（" << recipient.name << "）不发送：" << recipient.problem << '\n';
    smtp::Settings settings;
    settings.host = arguments.mail.host;
    settings.port = arguments.mail.port;
    // 465 is implicit TLS; any other port is STARTTLS unless told.
    settings.security = arguments.mail.implicit_tls.value_or(arguments.mail.port == 0 || arguments.mail.port == 465)
                            ? smtp::Security::ssl
                            : smtp::Security::starttls;
    settings.user = arguments.mail.user;
    settings.password = password;
    settings.cafile = arguments.mail.cafile;
    sending::SmtpTransport transport(std::move(settings));
    sending::RunOptions run;
    run.from = {{}, arguments.mail.from};
    run.test_to = arguments.mail.test_to;
    run.resend_failed = arguments.mail.resend_failed;
    run.pace_seconds = arguments.mail.pace;
    StopBetweenMessages stop;
    const sending::RunResult result = sending::send_all(plan, run, transport, workbook::disk(), &stop);
    if (run.test_to) {
        if (result.sent)
            std::cout << "测试邮件已发送到 " << *run.test_to << '\n';
    } else {
        std::cout << "已发送 " << result.sent << " 封，未发送 " << result.not_sent << " 人；发送记录："
                  << workbook::utf8_from_path(sending::log_path(plan.workbook)) << '\n';
    }
    if (!result.stopped.empty()) {
        std::cout.flush();
        std::cerr << result.stopped << '\n';
    }
    return result.exit_code();
}

// Does what `arguments` ask through the windows' own job runner, its diagnostic lines on
// std::cout, then the mailing when asked. Returns the exit code. Throws what the generation
// throws, workbook::Cancelled once `progress` says so.
int run(const Arguments& arguments, header_repeat::Progress& progress)
{
    // Asked for before anything is written: a run that cannot send writes no split either.
    const std::string password = arguments.send ? smtp_password() : std::string();
    app::Request request;
    request.header_rows = arguments.header_rows;
    request.rows_per_block = arguments.rows_per_block;
    request.options = arguments.options;
    request.pdf = arguments.pdf && !arguments.split;
    if (arguments.split) {
        per_person::SplitOptions& split = request.split.emplace();
        split.formats = *arguments.split;
        split.name_column = arguments.name_column;
        split.list_columns = arguments.list_columns;
        split.file_name = arguments.file_name;
        split.sheet = arguments.options.sheet;
        split.include_totals = arguments.include_total;
        if (arguments.password_column)
            split.password = per_person::PasswordRule{*arguments.password_column, arguments.password_last};
        if (arguments.password_list)
            split.password_list = workbook::path_from_utf8(*arguments.password_list);
    }
    const app::JobResult result = app::run_job(arguments.workbook, request, std::cout, &progress, arguments.level);
    if (result.left_out && !arguments.quiet)
        std::cout << app::left_out_text(*result.left_out) << '\n';
    if (request.split) {
        std::cout << "已生成 " << result.files << " 个文件\n" << workbook::utf8_from_path(result.output) << '\n';
    } else if (result.pdf) {
        std::cout << "PDF " << result.pdf->pages << " 页：" << workbook::utf8_from_path(result.pdf->path) << '\n';
        if (!arguments.options.fit_width && !arguments.quiet && result.pdf->across > 1)
            std::cout << app::wide_sheet_text(result.pdf->across) << '\n';
    }
    return arguments.send ? send_mail(arguments, *request.split, password) : 0;
}

// Puts `buffer` under `stream` for its own lifetime; the stream outlives main(), the buffer does not.
class BufferSwap {
public:
    BufferSwap(std::ostream& stream, std::streambuf& buffer) : stream_(stream), before_(stream.rdbuf(&buffer)) {}
    ~BufferSwap() { stream_.rdbuf(before_); }
    BufferSwap(const BufferSwap&) = delete;
    BufferSwap& operator=(const BufferSwap&) = delete;

private:
    std::ostream& stream_;
    std::streambuf* before_;
};

}  // namespace

int main(int argc, char** argv)
{
    console::use_utf8_streams();
    Arguments arguments;
    const std::vector<std::string> args = console::arguments(argc, argv);
    try {
        arguments = read_arguments(args);
    } catch (const CLI::CallForHelp&) {
        std::cout << usage;
        return 0;
    } catch (const CLI::CallForVersion& e) {
        std::cout << e.what() << '\n';
        return 0;
    } catch (const workbook::Error& e) {
        return usage_error(e.what());
    } catch (const CLI::ParseError&) {
        return usage_error(flag_value_refusal(args));
    }

    console::catch_stop_requests();
    // Scripts that read stderr get nothing but the one line of a failure.
    std::ostream* const line = !arguments.quiet && console::stderr_is_terminal() ? &std::cerr : nullptr;
    cli::ProgressLine progress(line, std::cout, block_words(arguments), arguments.split || arguments.pdf,
                               console::stop_requested);
    int code = 0;
    {
        cli::LineClearingBuffer clearing(*std::cout.rdbuf(), progress);
        const BufferSwap swap(std::cout, clearing);
        try {
            code = run(arguments, progress);
        } catch (...) {
            std::cout.flush();
            progress.clear();
            std::cerr << workbook::unexpected_failure() << '\n';
            code = 1;
        }
        std::cout.flush();
        progress.clear();
    }
    console::stop_handled();
    return code;
}
