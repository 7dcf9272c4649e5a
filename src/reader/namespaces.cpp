/*
 * Records namespace declarations with the element depth they were made at, as open and close
 * follow a part's start, empty and end tags, so that in() can match an element's prefix against
 * the innermost declaration still in scope.
 */
#include "reader/namespaces.h"

#include <algorithm>

namespace morvane::reader {

void NamespaceScope::open(const Ev& ev) {
    while (!decls_.empty() && decls_.back().depth > depth_) decls_.pop_back();
    ++depth_;
    for (const Attr& a : ev.attrs) {
        std::string_view n = a.name;
        // Cutting six characters leaves the prefix after "xmlns:", and an empty prefix for "xmlns"
        // itself, since min(5, 6) is 5.
        if (n == "xmlns" || n.starts_with("xmlns:"))
            decls_.push_back({std::string(n.substr(std::min<size_t>(n.size(), 6))), a.value, depth_});
    }
    // An empty tag is already closed; its declarations stay one level deeper until the next open
    // or close pops them.
    if (ev.kind == Ev::Kind::Empty) --depth_;
}

void NamespaceScope::close() {
    while (!decls_.empty() && decls_.back().depth >= depth_) decls_.pop_back();
    if (depth_ > 0) --depth_;
}

bool NamespaceScope::in(std::string_view name, std::span<const std::string_view> uris) const {
    size_t colon = name.rfind(':');
    std::string_view prefix = colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
    for (auto d = decls_.rbegin(); d != decls_.rend(); ++d)
        if (d->prefix == prefix) return std::ranges::find(uris, std::string_view(d->uri)) != uris.end();
    // A prefix that nothing declares only counts as in when it is empty.
    return prefix.empty();
}

}  // namespace morvane::reader
