// The pull tokenizer: events of malformed and well-formed markup, entity
// unescaping, attribute lookup, and cell references.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reader/reader.h"
#include "types/address.h"
#include "reader/xml.h"

using namespace morvane;
using namespace morvane::reader;

namespace {

// Events in a compact form: S:name[a=v,...]  E:name  M:name[...] (self-closing)  T:text
std::string dump(std::string_view xml) {
    std::string out;
    XmlIter it(xml);
    // next_ev returns an empty optional at the end of input, which ends the loop.
    while (auto ev = it.next_ev()) {
        if (!out.empty()) out += ' ';
        switch (ev->kind) {
            case Ev::Kind::Start: out += "S:"; break;
            case Ev::Kind::End: out += "E:"; break;
            case Ev::Kind::Empty: out += "M:"; break;
            // A text event has no name or attributes, so continue skips the rest of the loop body.
            case Ev::Kind::Text: out += "T:" + ev->text; continue;
        }
        out += ev->name;
        // End tags print no attribute list.
        if (ev->kind == Ev::Kind::End) continue;
        out += '[';
        for (size_t i = 0; i < ev->attrs.size(); ++i)
            out += (i ? "," : "") + ev->attrs[i].name + "=" + ev->attrs[i].value;
        out += ']';
    }
    return out;
}

}  // namespace

// A quoted value may hold ">" and the other quote kind. Entity references in attribute values are
// decoded, but CDATA text is not. Declarations, comments and empty CDATA produce no events. An
// unquoted value ("r=A1") drops every attribute of that tag. Truncated input yields the partial
// tag rather than an error. A DOCTYPE's internal subset is not parsed, so its "]>" comes out as
// text.
TEST(XmlTokenizer, Events) {
    struct Case {
        const char* xml;
        const char* want;
    };
    const Case cases[] = {
        {"<a x=\"1>2\"/>", "M:a[x=1>2]"},
        {"<a x='say \"hi\"'/>", "M:a[x=say \"hi\"]"},
        {"<c r = \"A1\" >", "S:c[r=A1]"},
        {"</c >", "E:c"},
        {"<c r=A1 t=\"s\">", "S:c[]"},
        {"<c flag t=\"s\">", "S:c[flag t=s]"},
        {"<?xml version=\"1.0\"?><!-- c --><a/>", "M:a[]"},
        {"<![CDATA[x &amp; <y>]]>", "T:x &amp; <y>"},
        {"<![CDATA[]]>", ""},
        {"<a>\n  </a>", "S:a[] T:\n   E:a"},
        {"<x:sheet name=\"a&amp;b\" r:id=\"rId1\"/>", "M:x:sheet[name=a&b,r:id=rId1]"},
        {"<", "S:[]"},
        {"<>", "S:[]"},
        {"<!-->x", "T:x"},
        {"<a b=\"unterminated", "S:a[b=unterminated]"},
        {"<a b='1' / >", "M:a[b=1]"},
        {"text<!-- never closed", "T:text"},
        {"</unterminated", "E:unterminated"},
        {"<!DOCTYPE x [<!ENTITY e \"v\">]><a/>", "T:]> M:a[]"},
        {"<a\tb=\"1\"\nc='2'>", "S:a[b=1,c=2]"},
    };
    for (const Case& c : cases) EXPECT_EQ(dump(c.xml), c.want) << c.xml;
}

// Only the first 1024 attributes are kept (b0 to b1023). The tag is still one Start event, and
// nothing follows it.
TEST(XmlTokenizer, AttributesPerTagAreBounded) {
    std::string xml = "<a";
    for (int i = 0; i < 5000; ++i) xml += " b" + std::to_string(i) + "=\"\"";
    for (const char* end : {">", " >"}) {  // both the common and the general shape
        std::string text = xml + end;
        XmlIter it(text);
        auto ev = it.next_ev();
        ASSERT_TRUE(ev);
        EXPECT_EQ(ev->kind, Ev::Kind::Start);
        EXPECT_EQ(ev->attrs.size(), 1024u);
        EXPECT_EQ(ev->attrs.back().name, "b1023");
        EXPECT_FALSE(it.next_ev());
    }
}

// Once the input is exhausted, every later call also returns empty.
TEST(XmlTokenizer, EndIsSticky) {
    XmlIter it("<a/>");
    EXPECT_TRUE(it.next_ev());
    EXPECT_FALSE(it.next_ev());
    EXPECT_FALSE(it.next_ev());
}

// Only the five predefined entities are decoded, and case matters ("&LT;" stays). Numeric
// references accept a leading "+" and up to nine hex digits. Surrogates, values past 0x10FFFF,
// decimal overflow, signs other than "+" and empty references stay literal. CRLF and a lone CR
// become LF, and "\n\r" gives two LFs. &#13; stays a carriage return.
TEST(XmlTokenizer, Unescape) {
    struct Case {
        const char* in;
        const char* want;
    };
    const Case cases[] = {
        {"a&lt;b&amp;c", "a<b&c"},
        {"&#65;&#x42;&#X43;", "ABC"},
        {"&#+65;&#x+41;", "AA"},
        {"&#xD800;", "&#xD800;"},
        {"&LT;", "&LT;"},
        {"& x", "& x"},
        {"&nbsp;", "&nbsp;"},
        {"&#x000000041;", "A"},
        {"&#x0000000041;", "&#x0000000041;"},
        {"&#4294967296;", "&#4294967296;"},
        {"&#x110000;", "&#x110000;"},
        {"&#-65;&#;&#x;", "&#-65;&#;&#x;"},
        {"&quot;&apos;&gt;", "\"'>"},
        {"&#233;&#x1F600;", "\xC3\xA9\xF0\x9F\x98\x80"},
        {"&&amp;", "&&"},
        // Line ends as XML reads them; a reference keeps its carriage return.
        {"a\r\nb\rc\n\rd&#13;&#xD;\r", "a\nb\nc\n\nd\r\r\n"},
        {"a long text well past the short inline scan\r\n with CR LF",
         "a long text well past the short inline scan\n with CR LF"},
    };
    for (const Case& c : cases) EXPECT_EQ(xml_unescape(c.in), c.want) << c.in;
    // &#0; decodes to a real NUL byte.
    EXPECT_EQ(xml_unescape("&#0;"), std::string(1, '\0'));
}

TEST(XmlTokenizer, AttributeLookupAndTruth) {
    // find_attr matches the local name, ignoring the "r:" or "table:" prefix.
    XmlIter it("<c r:id=\"7\" table:name=\"T\" a=\"1\" b=\"True\" c=\" 1\" d=\"TRUE\" e=\"\" a=\"0\"/>");
    auto ev = it.next_ev();
    ASSERT_TRUE(ev);
    ASSERT_TRUE(find_attr(ev->attrs, "id"));
    EXPECT_EQ(find_attr(ev->attrs, "id")->value, "7");
    EXPECT_EQ(find_attr(ev->attrs, "name")->value, "T");
    EXPECT_FALSE(find_attr(ev->attrs, "missing"));
    // For a duplicate name, the first occurrence is used. Of these values, only "1" and "TRUE"
    // count as true; "True", " 1" and "" do not.
    EXPECT_TRUE(attr_is_true(ev->attrs, "a"));  // the first a counts
    EXPECT_FALSE(attr_is_true(ev->attrs, "b"));
    EXPECT_FALSE(attr_is_true(ev->attrs, "c"));
    EXPECT_TRUE(attr_is_true(ev->attrs, "d"));
    EXPECT_FALSE(attr_is_true(ev->attrs, "e"));
    EXPECT_FALSE(attr_is_true(ev->attrs, "missing"));
    EXPECT_EQ(local_name("x:sheet"), "sheet");
    EXPECT_EQ(local_name("sheet"), "sheet");
}

// Letters are read without regard to case and surrounding spaces are trimmed. Row 0 is accepted,
// and "$" markers are ignored. Trailing letters, a missing column, a missing row, and a row too
// large to hold all give nullopt.
TEST(XmlTokenizer, CellReferences) {
    // Worksheet cells are placed by the shared address reader.
    using Ref = std::optional<CellPos>;
    struct Case {
        const char* text;
        Ref want;
    };
    const Case cases[] = {
        {"b12", Ref({12, 2})}, {" AA0 ", Ref({0, 27})},        {"XFD1048576", Ref({1048576, 16384})},
        {"A1B", std::nullopt}, {"12", std::nullopt},           {"A", std::nullopt},
        {"$A$1", Ref({1, 1})}, {"A99999999999", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(morvane_types::parse_cell_ref(c.text), c.want) << c.text;
}
