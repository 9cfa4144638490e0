// fast_xml_test.cpp: the lean scanner reports exactly what expat reports, however the input is split.
#include "workbook/fast_xml.h"

#include <expat.h>
#include <gtest/gtest.h>

#include <string>

namespace {

// Writes every event as a line; adjacent text is joined, since parsers may split it anywhere.
struct Recorder {
    std::string log;
    // Text seen since the last tag. It is held back until a tag or the end, so the log does not
    // show where a parser cut it.
    std::string pending;
    void flush()
    {
        if (!pending.empty())
            log += "T[" + pending + "]\n";
        pending.clear();
    }
    // atts alternates names and values and ends with a null pointer, as expat passes them.
    // Attributes are logged in the order received, so the order is compared too.
    void start(const char* name, const char** atts)
    {
        flush();
        log += std::string("S ") + name;
        for (; *atts; atts += 2)
            log += std::string(" ") + atts[0] + "=[" + atts[1] + "]";
        log += "\n";
    }
    void end(const char* name)
    {
        flush();
        log += std::string("E ") + name + "\n";
    }
    void text(const char* data, std::size_t len) { pending.append(data, len); }
};

// nullopt-like: "ERROR" when expat rejects the document.
std::string with_expat(const std::string& doc)
{
    Recorder rec;
    // Naming UTF-8 here overrides the encoding that a document declares for itself.
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser, &rec);
    XML_SetElementHandler(
        parser, [](void* r, const XML_Char* n, const XML_Char** a) { static_cast<Recorder*>(r)->start(n, a); },
        [](void* r, const XML_Char* n) { static_cast<Recorder*>(r)->end(n); });
    XML_SetCharacterDataHandler(parser, [](void* r, const XML_Char* t, int len) {
        static_cast<Recorder*>(r)->text(t, static_cast<std::size_t>(len));
    });
    // The whole document goes in as one final piece, so an element still open at its end is an
    // error. The last flush below picks up text that no tag follows.
    const bool ok = XML_Parse(parser, doc.data(), static_cast<int>(doc.size()), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(parser);
    rec.flush();
    return ok ? rec.log : "ERROR";
}

// Feeds the document in pieces of the given number of bytes, the last one possibly shorter. piece
// must not be 0, or the loop would never advance. An empty document reaches finish() without any
// feed.
std::string with_fast(const std::string& doc, std::size_t piece)
{
    Recorder rec;
    workbook::FastXml<Recorder> xml(rec);
    try {
        for (std::size_t i = 0; i < doc.size(); i += piece)
            xml.feed(doc.data() + i, std::min(piece, doc.size() - i));
        xml.finish();
    } catch (const workbook::FastXmlError&) {
        return "ERROR";
    } catch (const workbook::FastXmlUnsupported&) {
        return "UNSUPPORTED";
    }
    rec.flush();
    return rec.log;
}

// Accepted documents that exercise constructs a split can cut in two: character references, CRLF
// pairs, comment and CDATA ends, multi-byte characters and quoted attribute values.
const char* const same_as_expat[] = {
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<x:worksheet xmlns:x=\"urn:a\"><x:sheetData>"
    "<x:row r=\"1\" spans=\"1:3\"><x:c r=\"A1\" t=\"s\"><x:v>0</x:v></x:c><x:c r='B1' s = \"2\" ><x:v>1.5</x:v></x:c></x:row>"
    "</x:sheetData></x:worksheet>",
    "\xEF\xBB\xBF<a><b c=\"&lt;&amp;&gt;&quot;&apos;&#65;&#x4e2d;&#x1F600;\"/>text &amp; more&#13;&#10;end</a>",
    "<a>line1\r\nline2\rline3\n<!-- a comment with > and <b> inside --><b/><?pi data > here?></a>",
    "<a attr=\"tab\there\nnewline\r\nand CRLF\">x</a>",
    "<a><![CDATA[<not>&amp; a tag]]>tail</a>",
    "<a><![CDATA[x\r\ny\rz]]></a>",
    "<a>中文文本 and ünïcödé 😀</a>",
    "<a\n  b=\"1\"\n  c='2'\n></a  >",
    "<a>  <b>  </b>  </a>\n\n",
    "<root><c><is><t xml:space=\"preserve\">  padded  </t></is></c></root>",
    "<a b=\"]]>\">]]&gt; ]] ]></a>",
    "<a>&#0000000065;&#x000041;</a>",
    "<?xml version = '1.1'  encoding=\"utf-8\"   ?><a><?xml-stylesheet x?><?xmlfoo?><!----><!-- - --></a>",
    "<a x:c=\"1\" y:c=\"2\"/>",
};

const char* const malformed[] = {
    "<a><b></a></b>",
    "<a>",
    "<a></a><b></b>",
    "<a>&unknown;</a>",
    "<a>&#0;</a>",
    "<a b=\"1\"c=\"2\"/>",
    "<a b=1/>",
    "<a>\x01</a>",
    "<a>\xFF\xFE</a>",
    "<a>\xC3</a>",
    "text<a/>",
    "<a b=\"<\"/>",
    "<a 1b=\"x\"/>",
    "<a#b/>",
    "<a><![CDATA[x]]",
    "<a><!-- open",
    "",
    "<a c=\"1\" b=\"2\" c=\"3\"/>",
    "<a>x]]>y</a>",
    "<a><!-- a -- b --></a>",
    "<a><!-- a ---></a>",
    "<a><!--\x01--></a>",
    "<a><?p\x01?></a>",
    "<a><?1x?></a>",
    "<a><?XmL?></a>",
    " <?xml version=\"1.0\"?><a/>",
    "<a/><?xml version=\"1.0\"?>",
    "<?xml encoding=\"UTF-8\"?><a/>",
    "<?xml version=\"1.0\" standalone=\"yes\" encoding=\"UTF-8\"?><a/>",
    "<?xml version=\"1.0\" standalone=\"maybe\"?><a/>",
    "<?xml version=\"1.0\"encoding=\"UTF-8\"?><a/>",
    "<?xml version=\"1.0\" encoding=\"9x\"?><a/>",
    "<a>&#x110000;</a>",
    "<a>&#00000000000000000000001114112;</a>",
};

TEST(FastXml, ReportsWhatExpatReports)
{
    for (const char* doc : same_as_expat) {
        SCOPED_TRACE(doc);
        const std::string expected = with_expat(doc);
        // Without this check, a document that both parsers reject would compare equal as "ERROR"
        // and pass.
        ASSERT_NE(expected, "ERROR");
        // Pieces of one byte cut at every possible place, while 100000 exceeds the length of each
        // document and so feeds it whole.
        for (const std::size_t piece : {1u, 2u, 3u, 7u, 64u, 100000u})
            EXPECT_EQ(with_fast(doc, piece), expected) << "pieces of " << piece;
    }
}

// expat is asked first, so the list cannot drift from what it really rejects. The scanner has to
// answer "ERROR" as well; "UNSUPPORTED" would not do.
TEST(FastXml, RejectsWhatExpatRejects)
{
    for (const char* doc : malformed) {
        SCOPED_TRACE(doc);
        EXPECT_EQ(with_expat(doc), "ERROR");
        for (const std::size_t piece : {1u, 5u, 100000u})
            EXPECT_EQ(with_fast(doc, piece), "ERROR") << "pieces of " << piece;
    }
}

TEST(FastXml, LeavesOtherEncodingsAndDoctypesToExpat)
{
    // The fourth-from-last texts hold raw bytes on purpose. The UTF-16 one needs its explicit
    // length of 10, because a plain literal would end at the first NUL.
    for (const std::string& doc : {std::string("<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>"),
                                  std::string("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE9</a>"),
                                  std::string("\xFF\xFE<\0a\0/\0>\0", 10), std::string("<!DOCTYPE a><a/>"),
                                  std::string("<a><b\xC3\x97/></a>"), std::string("<a \xC3\xA9=\"1\"/>")}) {
        EXPECT_EQ(with_fast(doc, 3), "UNSUPPORTED");
    }
}

}  // namespace
