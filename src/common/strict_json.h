// SPDX-License-Identifier: MIT
// The receiver's rule of what is JSON: exactly one value, with nothing but
// JSON's four blanks around it and between its tokens, nested at most
// kMaxJsonDepth arrays/objects deep. cJSON alone is laxer (it stops after
// the first value, takes every control byte for a blank, and recurses as
// deep as the text goes). Header-only, so that the command judges a stored
// file by the very rule that stored it.
#pragma once

#include <cstddef>
#include <cstring>

#include <cjson/cJSON.h>

namespace hgw {

// cJSON parses each level of nesting by recursion, about 100 bytes of stack
// a level; agents' documents nest three levels deep.
inline constexpr int kMaxJsonDepth = 64;

namespace strict_json_detail {

inline bool json_space(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Checks what cJSON does not, in one pass that skips strings as cJSON does:
// nesting deeper than kMaxJsonDepth (before cJSON recurses into it), and
// control bytes other than JSON's four blanks, which cJSON takes for blanks
// between tokens and for characters inside strings.
inline bool shallow_and_clean(const char *p) noexcept
{
    int depth = 0;
    for (; *p != '\0'; p++) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"') {
            for (p++; *p != '\0' && *p != '"'; p++) {
                if (static_cast<unsigned char>(*p) < 0x20)
                    return false;
                if (*p == '\\' && p[1] != '\0')
                    p++;
            }
            if (*p == '\0')
                return true; // an open string: cJSON refuses it
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxJsonDepth)
                return false;
        } else if (c == ']' || c == '}') {
            depth--; // unbalanced closers make cJSON fail on its own
        } else if (c < 0x20 && !json_space(*p)) {
            return false;
        }
    }
    return true;
}

} // namespace strict_json_detail

// The tree of the len bytes at text when they are exactly one JSON value by
// the rule above, or null; text[len] is '\0'. A NUL byte inside them is a
// control byte like any other, so such text is not JSON: the receiver is
// handed NUL-terminated text and can never have stored one. The caller
// frees the tree with cJSON_Delete.
inline cJSON *parse_strict_json(const char *text, size_t len) noexcept
{
    using strict_json_detail::json_space;
    if (memchr(text, '\0', len) != nullptr || !strict_json_detail::shallow_and_clean(text))
        return nullptr;
    const char *end = nullptr;
    cJSON *tree = cJSON_ParseWithOpts(text, &end, false);
    if (tree != nullptr && end != nullptr) {
        while (json_space(*end))
            end++;
        if (*end == '\0')
            return tree;
    }
    cJSON_Delete(tree);
    return nullptr;
}

// Whether the len bytes at text are exactly one JSON value by that rule.
inline bool is_strict_json(const char *text, size_t len) noexcept
{
    cJSON *tree = parse_strict_json(text, len);
    cJSON_Delete(tree);
    return tree != nullptr;
}

inline bool is_strict_json(const char *text) noexcept
{
    return is_strict_json(text, strlen(text));
}

} // namespace hgw
