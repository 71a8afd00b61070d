// SPDX-License-Identifier: MIT
// The command's JSON text (json_text): byte for byte what cJSON_Print and
// cJSON_PrintUnformatted give, for every kind of value, nesting, numbers of
// every sort and strings with every escape; where cJSON lets a control
// character through, the \uXXXX escape instead, with the bytes around it
// kept; and nothing at all when cJSON cannot print.
#include <cmath>
#include <cstdlib>
#include <string>

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include "json_out.h"

namespace {

struct Tree {
    cJSON *node;
    ~Tree() { cJSON_Delete(node); }
};

std::string ours(const cJSON *item, bool formatted)
{
    hgwcli::Text out;
    out.append("kept:");
    EXPECT_TRUE(hgwcli::json_text(item, formatted, out));
    const std::string text = out.c_str();
    EXPECT_EQ(text.rfind("kept:", 0), 0u) << "what the text held before is kept";
    return text.substr(5);
}

std::string theirs(const cJSON *item, bool formatted)
{
    char *p = formatted ? cJSON_Print(item) : cJSON_PrintUnformatted(item);
    std::string s = p != nullptr ? p : "<cJSON failed>";
    cJSON_free(p);
    return s;
}

void expect_as_cjson(const cJSON *tree, const std::string &what)
{
    for (bool formatted : {true, false})
        EXPECT_EQ(ours(tree, formatted), theirs(tree, formatted))
            << what << (formatted ? " (formatted)" : " (unformatted)");
}

// Documents whose every string cJSON prints safely on its own.
const char *const kDocuments[] = {
    "{}",
    "[]",
    "null",
    "true",
    "\"\"",
    R"({"a":{},"b":[],"c":[{}],"d":[[]]})",
    R"({"hosts":[{"name":"nas","port":1,"lease":{"expires_in":86400,"state":"active"},)"
    R"("ipv4":["10.0.0.2","10.0.0.3"],"ipv6":[{"address":"fd00:1::2","state":null}],)"
    R"("wired":true,"vlan":null,"active":false},{"name":"phone"}],"warnings":[]})",
    R"([0,-0,1,-1,7,10,4294967295,4294967296,-4294967295,-4294967296,1e15,1e16,)"
    R"(123456789012345678,9007199254740993,0.1,1.5,-2.25,1e-7,3.141592653589793,1e300,)"
    R"(2.5e-308,5e-324,1.7976931348623157e308,0.30000000000000004,100000000000000000000])",
    R"(["plain","quote\"back\\slash","\b\f\n\r\t","\u0001\u001f","/","é日本😀"])",
    R"({"key \"quoted\"":1,"\n":2,"":3,"é":4})",
    R"([[[[[[[[[[[[[[[[[[[[{"deep":[{"deeper":{"deepest":1}}]}]]]]]]]]]]]]]]]]]]]])",
    R"({"a":{"b":{"c":{"d":{"e":{"f":{"g":{"h":{"i":{"j":{"k":{"l":{"m":{"n":{"o":)"
    R"({"p":{"q":{"r":{}}}}}}}}}}}}}}}}}}})",
};

TEST(JsonPrint, WritesWhatCjsonWrites)
{
    for (const char *doc : kDocuments) {
        const Tree t{cJSON_Parse(doc)};
        ASSERT_NE(t.node, nullptr) << doc;
        expect_as_cjson(t.node, doc);
    }
}

TEST(JsonPrint, NumbersAndRawTextMadeInPlace)
{
    const Tree t{cJSON_CreateArray()};
    for (double d : {double(NAN), double(INFINITY), -double(INFINITY), 0.5, -0.0, 4294967295.0, 4294967295.5, 1e-300})
        cJSON_AddItemToArray(t.node, cJSON_CreateNumber(d));
    cJSON_AddItemToArray(t.node, cJSON_CreateRaw("{\"raw\": [1, 2]}"));
    cJSON *o = cJSON_CreateObject();
    cJSON_AddItemToObject(o, "n", cJSON_CreateNumber(-12.75));
    cJSON_AddItemToArray(t.node, o);
    expect_as_cjson(t.node, "made numbers and raw text");
}

TEST(JsonPrint, EscapesTheControlCharactersCjsonLetsThrough)
{
    const struct {
        const char *text, *json;
    } rows[] = {
        {"a\x7f" "b", R"("a\u007fb")"},                     // DEL
        {"\xc2\x85", R"("\u0085")"},                        // C1 NEL
        {"x\xc2\x9b[31m", R"("x\u009b[31m")"},              // C1 CSI
        {"\xe2\x80\xae" "abc", R"("\u202eabc")"},           // bidi override
        {"\xe2\x80\xa8", R"("\u2028")"},                    // line separator
        {"\xef\xbb\xbf", R"("\ufeff")"},                    // byte order mark
        {"tag\xf3\xa0\x80\x81", R"("tag\udb40\udc01")"},    // U+E0001, above U+FFFF
        {"\x1b\x7f\xc2\x85", R"("\u001b\u007f\u0085")"},    // cJSON's escape, then ours
        {"\xc3\xa9\xe2\x80\x8d", R"("é\u200d")"},           // kept beside an escape
    };
    for (const auto &row : rows) {
        const Tree s{cJSON_CreateString(row.text)};
        EXPECT_EQ(ours(s.node, false), row.json) << row.json;
        // As a key the same.
        const Tree o{cJSON_CreateObject()};
        cJSON_AddItemToObject(o.node, row.text, cJSON_CreateTrue());
        EXPECT_EQ(ours(o.node, false), std::string("{") + row.json + ":true}") << row.json;
    }
    // Inside raw text, only within its strings.
    const Tree raw{cJSON_CreateRaw("{\"k\":\"a\x7f\",\"\\\"\x7f\":1}")};
    EXPECT_EQ(ours(raw.node, false), "{\"k\":\"a\\u007f\",\"\\\"\\u007f\":1}");
}

TEST(JsonPrint, RefusesWhatCjsonRefusesAndLeavesTheTextAsItWas)
{
    const Tree raw{cJSON_CreateRaw("1")};
    free(raw.node->valuestring);
    raw.node->valuestring = nullptr;
    const Tree t{cJSON_CreateObject()};
    cJSON_AddItemToObject(t.node, "ok", cJSON_CreateNumber(1));
    cJSON_AddItemReferenceToObject(t.node, "bad", raw.node);
    EXPECT_EQ(theirs(t.node, true), "<cJSON failed>");
    hgwcli::Text out;
    out.append("before");
    EXPECT_FALSE(hgwcli::json_text(t.node, true, out));
    EXPECT_STREQ(out.c_str(), "before");
    EXPECT_FALSE(hgwcli::json_text(nullptr, false, out));
    EXPECT_STREQ(out.c_str(), "before");
}

} // namespace
