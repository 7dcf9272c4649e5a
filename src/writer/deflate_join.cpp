#include "writer/deflate_join.h"

#include <array>
#include <cstring>
#include <vector>

namespace morvane::writer {

namespace {

constexpr unsigned kMaxCodeBits = 15;

// The bits of a stream, least significant first, read past its end as zeros
// (a read past the end is caught by the caller's bound on the position).
class Bits {
public:
    explicit Bits(std::string_view s) : s_(s) {}
    uint64_t pos = 0;
    // At least 56 bits from `pos` on.
    uint64_t peek() const {
        const size_t at = static_cast<size_t>(pos >> 3);
        uint64_t word = 0;
        if (at + 8 <= s_.size()) {
            std::memcpy(&word, s_.data() + at, 8);
        } else if (at < s_.size()) {
            std::memcpy(&word, s_.data() + at, s_.size() - at);
        }
        return word >> (pos & 7);
    }
    uint32_t take(unsigned n) {
        const uint32_t v = n ? static_cast<uint32_t>(peek() & ((uint64_t{1} << n) - 1)) : 0;
        pos += n;
        return v;
    }
    bool overrun() const { return pos > uint64_t{s_.size()} * 8; }

private:
    std::string_view s_;
};

// Extra bits of the length symbols 257..285 and of the distance symbols 0..29.
unsigned length_extra(size_t sym) { return (sym < 265 || sym == 285) ? 0 : static_cast<unsigned>((sym - 261) / 4); }
unsigned distance_extra(size_t sym) { return sym < 4 ? 0 : static_cast<unsigned>(sym / 2 - 1); }

// A canonical Huffman code as a table indexed by the next bits of the
// stream: the symbol, the length of its code and the extra bits after it
// (a length's or a distance's). A length of 0 marks bits that begin no code.
class Huffman {
public:
    struct Entry {
        uint16_t symbol = 0;
        uint8_t len = 0;
        uint8_t extra = 0;
    };
    // `extra` gives the extra bits of each symbol.
    bool build(const uint8_t* lengths, size_t n, unsigned (*extra)(size_t)) {
        std::array<uint16_t, kMaxCodeBits + 1> count{};
        unsigned bits = 1;
        for (size_t i = 0; i < n; ++i) {
            ++count[lengths[i]];
            if (lengths[i] > bits) bits = lengths[i];
        }
        table_.assign(size_t{1} << bits, Entry{});
        mask_ = table_.size() - 1;
        std::array<uint32_t, kMaxCodeBits + 2> next{};
        count[0] = 0;
        for (unsigned len = 1; len <= kMaxCodeBits; ++len) next[len + 1] = (next[len] + count[len]) << 1;
        for (size_t sym = 0; sym < n; ++sym) {
            const unsigned len = lengths[sym];
            if (len == 0) continue;
            const uint32_t code = next[len]++;
            if (code >= (uint32_t{1} << len)) return false;  // more codes than the lengths allow
            uint32_t reversed = 0;
            for (unsigned i = 0; i < len; ++i) reversed |= ((code >> i) & 1u) << (len - 1 - i);
            const Entry e{static_cast<uint16_t>(sym), static_cast<uint8_t>(len),
                          static_cast<uint8_t>(extra ? extra(sym) : 0)};
            for (size_t j = reversed; j < table_.size(); j += size_t{1} << len) table_[j] = e;
        }
        return true;
    }
    Entry at(uint64_t bits) const { return table_[bits & mask_]; }
    // The next symbol; -1 where the bits begin no code.
    int decode(Bits& in) const {
        const Entry e = at(in.peek());
        if (e.len == 0) return -1;
        in.pos += e.len;
        return e.symbol;
    }

private:
    std::vector<Entry> table_;
    uint64_t mask_ = 0;
};

// The codes of a block of Huffman codes, through to its end-of-block code.
// Codes are at most 15 bits, and a length with its distance and their extra
// bits at most 48: each read of 56 bits serves as many codes as it holds.
bool skip_codes(Bits& in, const Huffman& litlen, const Huffman& dist) {
    for (;;) {
        // Past the end the bits read as zeros, which may spell a literal for ever.
        if (in.overrun()) return false;
        uint64_t word = in.peek();
        unsigned used = 0;
        while (used <= 56 - kMaxCodeBits) {
            const Huffman::Entry e = litlen.at(word);
            if (e.symbol < 256 && e.len != 0) [[likely]] {
                word >>= e.len;
                used += e.len;
                continue;
            }
            if (e.len == 0 || e.symbol > 285) return false;
            if (e.symbol == 256) {
                in.pos += used + e.len;
                return !in.overrun();
            }
            if (used > 56 - 48) break;  // read again for the whole length and distance
            const unsigned length_bits = e.len + e.extra;
            const Huffman::Entry d = dist.at(word >> length_bits);
            if (d.len == 0 || d.symbol > 29) return false;
            const unsigned match_bits = length_bits + d.len + d.extra;
            word >>= match_bits;
            used += match_bits;
        }
        in.pos += used;
    }
}

bool fixed_codes(Huffman& litlen, Huffman& dist) {
    uint8_t lengths[288];
    std::memset(lengths, 8, 144);
    std::memset(lengths + 144, 9, 112);
    std::memset(lengths + 256, 7, 24);
    std::memset(lengths + 280, 8, 8);
    uint8_t distances[30];
    std::memset(distances, 5, sizeof distances);
    return litlen.build(lengths, 288, length_extra) && dist.build(distances, 30, distance_extra);
}

bool dynamic_codes(Bits& in, Huffman& litlen, Huffman& dist) {
    static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    const unsigned nlit = in.take(5) + 257, ndist = in.take(5) + 1, nclen = in.take(4) + 4;
    uint8_t clen[19] = {};
    for (unsigned i = 0; i < nclen; ++i) clen[kOrder[i]] = static_cast<uint8_t>(in.take(3));
    Huffman lengths_code;
    if (nlit > 286 || ndist > 30 || !lengths_code.build(clen, 19, nullptr)) return false;
    uint8_t lengths[286 + 30] = {};
    for (unsigned i = 0; i < nlit + ndist;) {
        const int sym = lengths_code.decode(in);
        if (sym < 0 || in.overrun()) return false;
        if (sym < 16) {
            lengths[i++] = static_cast<uint8_t>(sym);
            continue;
        }
        uint8_t value = 0;
        unsigned repeat = 0;
        if (sym == 16) {
            if (i == 0) return false;
            value = lengths[i - 1];
            repeat = 3 + in.take(2);
        } else {
            repeat = sym == 17 ? 3 + in.take(3) : 11 + in.take(7);
        }
        if (i + repeat > nlit + ndist) return false;
        while (repeat--) lengths[i++] = value;
    }
    if (lengths[256] == 0) return false;  // a block must be able to end
    return litlen.build(lengths, nlit, length_extra) && dist.build(lengths + nlit, ndist, distance_extra);
}

}  // namespace

std::optional<LastBlock> find_last_block(std::string_view s) {
    Bits in(s);
    Huffman litlen, dist;
    for (;;) {
        const uint64_t start = in.pos;
        const bool final = in.take(1) != 0;
        const unsigned type = in.take(2);
        if (type == 0) {
            in.pos = (in.pos + 7) & ~uint64_t{7};
            const uint32_t len = in.take(16), nlen = in.take(16);
            if ((len ^ 0xFFFFu) != nlen) return std::nullopt;
            in.pos += uint64_t{len} * 8;
        } else if (type == 1) {
            if (!fixed_codes(litlen, dist) || !skip_codes(in, litlen, dist)) return std::nullopt;
        } else if (type == 2) {
            if (!dynamic_codes(in, litlen, dist) || !skip_codes(in, litlen, dist)) return std::nullopt;
        } else {
            return std::nullopt;
        }
        if (in.overrun()) return std::nullopt;
        if (final) return LastBlock{start, in.pos};
    }
}

bool open_stream_end(std::string& out, size_t from) {
    const std::string_view stream = std::string_view(out).substr(from);
    const std::optional<LastBlock> last = find_last_block(stream);
    if (!last) return false;
    // The final mark is the first bit of the last block.
    out[from + last->start / 8] &= static_cast<char>(~(1u << (last->start % 8)));
    // After the block: the three zero bits of a stored block's header, zeros
    // to the byte boundary, then its empty length and that length's complement.
    const uint64_t header_end = last->end + 3;
    out.resize(from + static_cast<size_t>((header_end + 7) / 8), '\0');
    if (last->end % 8) out[from + last->end / 8] &= static_cast<char>((1u << (last->end % 8)) - 1);
    out.append("\x00\x00\xFF\xFF", 4);
    return true;
}

}  // namespace morvane::writer
