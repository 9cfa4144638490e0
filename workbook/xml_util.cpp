// xml_util.cpp: local names, escaping, DOM round trips.
#include "xml_util.h"

#include "error.h"
#include "expat_parser.h"

#include <charconv>

namespace workbook {

// Reads XML parts into pugixml trees, finds nodes in them by local name, and turns trees and loose
// text back into XML. A part enters through parse_part, which checks well-formedness before it
// builds the tree, and leaves through serialize; edits in between are made on the document the
// caller owns. Lookups return the first match in document order, or an empty handle that tests
// false. Text built by hand goes through the append functions, which share one escaper, and
// unescape_xml reverses what they write. No state is kept between calls.
pugi::xml_node child_named(const pugi::xml_node& parent, std::string_view name)
{
    for (auto child : parent.children())
        if (is_named(child, name))
            return child;
    return {};
}

std::vector<pugi::xml_node> element_children(const pugi::xml_node& parent)
{
    std::vector<pugi::xml_node> out;
    for (auto child : parent.children()) {
        if (child.type() != pugi::node_element)
            continue;
        if (!is_named(child, "AlternateContent")) {
            out.push_back(child);
            continue;
        }
        pugi::xml_node branch = child_named(child, "Fallback");
        if (!branch)
            branch = child_named(child, "Choice");
        // Recursion flattens an AlternateContent nested inside the chosen branch. With neither
        // branch present the handle is empty, has no children, and adds nothing.
        const auto inner = element_children(branch);
        out.insert(out.end(), inner.begin(), inner.end());
    }
    return out;
}

pugi::xml_attribute attribute_named(const pugi::xml_node& node, std::string_view name)
{
    for (auto attr : node.attributes())
        if (local_name(attr.name()) == name)
            return attr;
    return {};
}

std::string prefix_of(const pugi::xml_node& node)
{
    const std::string_view name = node.name();
    // The cut falls after the colon, so "x:row" gives "x:" and a caller can put a local name
    // straight behind it.
    const auto colon = name.rfind(':');
    return colon == std::string_view::npos ? std::string() : std::string(name.substr(0, colon + 1));
}

std::string ascii_lower(std::string_view text)
{
    std::string out(text);
    // An explicit range test keeps the result independent of the locale and leaves UTF-8 bytes
    // from 0x80 up untouched.
    for (char& ch : out)
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
    return out;
}

namespace {

// Copies unchanged runs in one go: `start` marks the first character not yet written, and
// `continue` in the switch leaves the run growing. For "a<b" it appends "a", then "&lt;", sets
// `start` to 2, and the final append adds "b".
void escape(std::string& out, std::string_view text, bool attribute)
{
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char* rep = nullptr;
        switch (text[i]) {
        case '&': rep = "&amp;"; break;
        case '<': rep = "&lt;"; break;
        case '>': rep = "&gt;"; break;
        case '"': rep = "&quot;"; break;
        case '\r': rep = "&#13;"; break;
        case '\t': if (attribute) rep = "&#9;"; else continue; break;
        case '\n': if (attribute) rep = "&#10;"; else continue; break;
        default: continue;
        }
        out.append(text.data() + start, i - start);
        out.append(rep);
        start = i + 1;
    }
    out.append(text.data() + start, text.size() - start);
}

}  // namespace

void append_escaped(std::string& out, std::string_view text)
{
    escape(out, text, false);
}

std::string unescape_xml(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out.push_back(text[i]);
            continue;
        }
        const std::size_t end = text.find(';', i);
        if (end == std::string_view::npos) {
            out.push_back('&');
            continue;
        }
        const std::string_view entity = text.substr(i + 1, end - i - 1);
        // Zero means "not a reference": it remains for an unknown name, or for digits that don't
        // parse or overflow.
        std::uint32_t code = 0;
        if (entity == "amp") code = '&';
        else if (entity == "lt") code = '<';
        else if (entity == "gt") code = '>';
        else if (entity == "quot") code = '"';
        else if (entity == "apos") code = '\'';
        else if (entity.size() > 1 && entity[0] == '#') {
            const bool hex = entity[1] == 'x';
            const std::string_view digits = entity.substr(hex ? 2 : 1);
            std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
        }
        // Only the '&' is written and `i` stays put, so the following characters are scanned
        // again. In "a & b &lt; c" the first '&' is kept and the later "&lt;" still becomes '<'.
        if (code == 0 || code > 0x10FFFF) {
            out.push_back('&');
            continue;
        }
        // Encodes the code point as one to four UTF-8 bytes. For "&#x20AC;" the three-byte branch
        // gives E2 82 AC.
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (code >> 18)));
            out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
        i = end;
    }
    return out;
}

void append_escaped_attribute(std::string& out, std::string_view text)
{
    escape(out, text, true);
}

pugi::xml_document parse_part(const std::string& bytes, std::string_view part, const std::string& file)
{
    // pugixml takes some texts that are not XML (duplicate attributes, characters XML forbids) and
    // would write them back as they are; expat decides what counts as a well-formed part.
    check_well_formed(bytes, part, file);
    pugi::xml_document doc;
    // Keep whitespace, comments and the declaration so that a part we edit changes only where we edit it.
    const unsigned flags = pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata |
                           pugi::parse_comments | pugi::parse_pi;
    // load_buffer works on its own copy, so the document doesn't depend on `bytes` after this
    // call.
    const auto result = doc.load_buffer(bytes.data(), bytes.size(), flags, pugi::encoding_auto);
    if (!result)
        throw damaged_part(file, part, std::string("XML 格式错误：") + result.description() + "，位置 " +
                                           std::to_string(result.offset));
    // The part is written back in UTF-8 whatever it was read in (some writers use UTF-16), so its
    // declaration must say so.
    if (auto decl = doc.first_child(); decl.type() == pugi::node_declaration)
        if (auto encoding = decl.attribute("encoding"))
            encoding.set_value("UTF-8");
    return doc;
}

std::string serialize(const pugi::xml_document& doc)
{
    // Straight into a string: a stream would swallow a failed allocation and hand back a part cut short.
    struct StringWriter : pugi::xml_writer {
        std::string text;
        // pugixml may deliver the output in several chunks, so each one is appended.
        void write(const void* data, std::size_t size) override { text.append(static_cast<const char*>(data), size); }
    } writer;
    // format_raw adds no indentation, leaving the whitespace nodes kept by parse_part as the only
    // layout. format_no_declaration just stops pugixml adding a default declaration; one that was
    // parsed is a node of the tree and is still written.
    doc.save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    // A member of a local object isn't moved implicitly on return, so without std::move the whole
    // text would be copied.
    return std::move(writer.text);
}

}  // namespace workbook
