// Joining deflate streams. libdeflate packs a buffer in one call and ends
// what it makes with a final block, so a long part packed a chunk at a time
// (to keep the work between two interrupt checks short) is joined here into
// one stream: each chunk's last block loses its final mark, and an empty
// stored block after it brings the next chunk to a byte boundary. Finding
// that last block means reading every block header and Huffman code of
// the chunk; the reader decodes codes only, never the bytes they stand for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morvane::writer {

// Where the last block of a complete deflate stream starts and ends, in
// bits from the stream's start (least significant bit first).
struct LastBlock {
    uint64_t start = 0;
    uint64_t end = 0;
};

// The last block of the stream `s`; none when `s` is no complete stream.
std::optional<LastBlock> find_last_block(std::string_view s);

// Makes the complete stream that `out` holds from byte `from` on open for
// more: its final mark cleared and an empty stored block appended. False,
// with `out` unchanged, when that part is no complete stream.
bool open_stream_end(std::string& out, size_t from);

}  // namespace morvane::writer
