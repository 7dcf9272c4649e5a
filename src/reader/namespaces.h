// The XML namespaces in scope during a part walk, for the few elements that
// only their namespace tells apart from others of the same local name (the
// tokenizer itself knows no namespaces).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "reader/xml.h"

namespace morvane::reader {

class NamespaceScope {
public:
    // Takes the declarations of a start or empty tag; an empty tag's last
    // only until the next call.
    void open(const Ev& ev);
    // Drops the declarations of the element an end tag closes.
    void close();
    // Whether an element name is in one of `uris`. An unprefixed name in a
    // part that declares no default namespace counts as in them.
    bool in(std::string_view name, std::span<const std::string_view> uris) const;

private:
    struct Decl {
        std::string prefix;  // empty for the default namespace
        std::string uri;
        uint32_t depth;
    };
    std::vector<Decl> decls_;
    uint32_t depth_ = 0;
};

}  // namespace morvane::reader
