// Deflate streams packed a chunk at a time and joined: whatever blocks
// libdeflate chose (stored, fixed or dynamic codes), the joined stream
// inflates to the whole input.
#include <gtest/gtest.h>
#include <libdeflate.h>

#include <cstdint>
#include <string>
#include <vector>

#include "writer/deflate_join.h"

using namespace morvane;

namespace {

std::string pack(const std::string& in, int level) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    std::string out(libdeflate_deflate_compress_bound(c, in.size()), '\0');
    out.resize(libdeflate_deflate_compress(c, in.data(), in.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
}

std::string unpack(const std::string& packed, size_t size) {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    std::string out(size, '\0');
    size_t got = 0;
    const auto r = libdeflate_deflate_decompress(d, packed.data(), packed.size(), out.data(), size, &got);
    libdeflate_free_decompressor(d);
    return r == LIBDEFLATE_SUCCESS ? out.substr(0, got) : "<corrupt>";
}

// Texts of every kind a block can take.
std::vector<std::string> samples() {
    std::string xml, noise, words;
    for (int i = 0; i < 60000; ++i)
        xml += "<c r=\"A" + std::to_string(i) + "\"><v>" + std::to_string(i * 7 % 1000) + "</v></c>\n";
    uint32_t x = 12345;
    for (int i = 0; i < 300000; ++i) noise.push_back(static_cast<char>((x = x * 1103515245 + 12345) >> 24));
    for (int i = 0; i < 2000; ++i) words += "ab ";  // short enough to go a byte at a time
    return {xml, noise, words, "x", std::string(100000, 'a'), xml + noise + words};
}

}  // namespace

TEST(DeflateJoin, JoinedChunksInflateToTheWhole) {
    for (const std::string& text : samples())
        for (int level : {1, 6, 12})
            for (size_t chunk : {size_t{1}, size_t{777}, size_t{65536}, size_t{1} << 20}) {
                if (chunk == 1 && text.size() > 10000) continue;  // a byte at a time: short texts only
                std::string joined;
                for (size_t at = 0; at < text.size(); at += chunk) {
                    const size_t from = joined.size();
                    joined += pack(text.substr(at, chunk), level);
                    if (at + chunk < text.size()) {
                        ASSERT_TRUE(writer::open_stream_end(joined, from));
                    }
                }
                ASSERT_EQ(unpack(joined, text.size()), text) << text.size() << " " << level << " " << chunk;
            }
}

TEST(DeflateJoin, AStreamCutShortIsRefused) {
    const std::string packed = pack(samples().front(), 6);
    EXPECT_TRUE(writer::find_last_block(packed));
    for (size_t cut : {size_t{0}, size_t{1}, packed.size() / 2, packed.size() - 1}) {
        std::string part = packed.substr(0, cut);
        EXPECT_FALSE(writer::open_stream_end(part, 0)) << cut;
        EXPECT_EQ(part, packed.substr(0, cut));
    }
}
