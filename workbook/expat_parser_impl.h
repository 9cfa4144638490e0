// expat_parser_impl.h: the template body of parse_stream.
#pragma once

#include "error.h"
#include "package.h"

#include <exception>
#include <memory>
#include <new>

namespace workbook {

namespace expat_detail {

template <class Handler>
struct Context {
    Handler* handler;
    XML_Parser parser;
    std::exception_ptr failure;
};

template <class Handler>
void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** atts)
{
    auto* ctx = static_cast<Context<Handler>*>(data);
    try {
        ctx->handler->start(name, atts);
    } catch (...) {
        ctx->failure = std::current_exception();
        XML_StopParser(ctx->parser, XML_FALSE);
    }
}

template <class Handler>
void XMLCALL on_end(void* data, const XML_Char* name)
{
    auto* ctx = static_cast<Context<Handler>*>(data);
    try {
        ctx->handler->end(name);
    } catch (...) {
        ctx->failure = std::current_exception();
        XML_StopParser(ctx->parser, XML_FALSE);
    }
}

template <class Handler>
void XMLCALL on_text(void* data, const XML_Char* text, int len)
{
    static_cast<Context<Handler>*>(data)->handler->text(text, static_cast<std::size_t>(len));
}

}  // namespace expat_detail

inline void check_well_formed(std::string_view bytes, std::string_view part, const std::string& file)
{
    struct Free {
        void operator()(XML_ParserStruct* p) const { XML_ParserFree(p); }
    };
    std::unique_ptr<XML_ParserStruct, Free> parser(XML_ParserCreate(nullptr));
    if (!parser)
        throw std::bad_alloc();
    if (XML_Parse(parser.get(), bytes.data(), static_cast<int>(bytes.size()), XML_TRUE) != XML_STATUS_OK)
        throw damaged_part(file, part,
                           std::string("XML 格式错误：") + XML_ErrorString(XML_GetErrorCode(parser.get())) + "，第 " +
                               std::to_string(XML_GetCurrentLineNumber(parser.get())) + " 行");
}

template <class Handler>
void parse_stream(const Package& package, std::string_view part, std::uint64_t limit, Handler& handler)
{
    struct Free {
        void operator()(XML_ParserStruct* p) const { XML_ParserFree(p); }
    };
    // No encoding is forced: expat reads what the part declares (UTF-8, UTF-16, ISO-8859-1, US-ASCII)
    // and hands the handler UTF-8 in every case.
    std::unique_ptr<XML_ParserStruct, Free> owner(XML_ParserCreate(nullptr));
    XML_Parser parser = owner.get();
    if (!parser)
        throw Error("内存不足，无法读取工作簿。");
    expat_detail::Context<Handler> ctx{&handler, parser, nullptr};
    XML_SetUserData(parser, &ctx);
    XML_SetElementHandler(parser, expat_detail::on_start<Handler>, expat_detail::on_end<Handler>);
    XML_SetCharacterDataHandler(parser, expat_detail::on_text<Handler>);

    auto check = [&](XML_Status status) {
        if (status == XML_STATUS_OK)
            return;
        if (ctx.failure)
            std::rethrow_exception(ctx.failure);
        throw damaged_part(package.display_name(), part,
                           std::string("XML 格式错误：") + XML_ErrorString(XML_GetErrorCode(parser)) + "，第 " +
                               std::to_string(XML_GetCurrentLineNumber(parser)) + " 行");
    };
    package.stream_part(part, limit, [&](const char* data, std::size_t size) {
        check(XML_Parse(parser, data, static_cast<int>(size), XML_FALSE));
    });
    check(XML_Parse(parser, nullptr, 0, XML_TRUE));
}

}  // namespace workbook
