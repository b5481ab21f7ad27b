// The binding block: marker rule, decoding, and the packer's side.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/binding.h"
#include "platform/fs.h"

namespace {

using Block = std::array<uint8_t, qrv::BINDING_BLOCK_SIZE>;

// Checks how the small settings block inside an executable is read, written and located. Each
// block under test starts from the unbound form made here, and the tests then change single bytes
// of it. Whether a block counts as bound depends only on its eight marker bytes: one byte still in
// place keeps it unbound. Writing is checked by parsing the result again, and the search must find
// exactly one complete block in an image.
Block unboundBlock()
{
    Block b {};
    auto const marker = qrv::bindingMarker();
    std::memcpy(b.data(), marker.data(), marker.size());
    // Each letter tags the 16-bit field in the two bytes after it: x the width at 20, y the height
    // at 23, d the start flags at 26.
    b[19] = 'x';
    b[22] = 'y';
    b[25] = 'd';
    b[28] = '_';
    b[29] = '_';
    return b;
}

TEST(Binding, MarkerCountRule)
{
    Block b = unboundBlock();
    EXPECT_EQ(qrv::markerMatches(b.data()), 8);
    EXPECT_FALSE(qrv::parseBinding(b.data()).bound);
    // Differing in only some bytes is still unbound.
    for (int changed = 1; changed < 8; ++changed) {
        Block c = b;
        // Clearing the first bytes one more at a time leaves 8 - changed matches; even with seven
        // cleared, the single match left means unbound.
        for (int i = 0; i < changed; ++i)
            c[i] = 0;
        EXPECT_EQ(qrv::markerMatches(c.data()), 8 - changed);
        EXPECT_FALSE(qrv::parseBinding(c.data()).bound) << changed;
    }
    Block z = b;
    std::memset(z.data(), 0, 8);
    EXPECT_EQ(qrv::markerMatches(z.data()), 0);
    EXPECT_TRUE(qrv::parseBinding(z.data()).bound);
    // Any byte values work as long as none is at its place.
    Block shifted = b;
    // Moves each marker byte one place down. Where the neighbour has the same value the byte would
    // still match, so it is raised by one instead.
    for (int i = 0; i < 8; ++i)
        shifted[i] = static_cast<uint8_t>(b[(i + 1) % 8] == b[i] ? b[i] + 1 : b[(i + 1) % 8]);
    EXPECT_TRUE(qrv::parseBinding(shifted.data()).bound);
}

TEST(Binding, UnboundDefaults)
{
    Block b = unboundBlock();
    qrv::Binding const u = qrv::parseBinding(b.data());
    EXPECT_FALSE(u.bound);
    // The width and height bytes of this block are zero, so 640 and 480 are defaults and not
    // values read from it.
    EXPECT_EQ(u.width, 640);
    EXPECT_EQ(u.height, 480);
    EXPECT_EQ(u.startFlags, 0);
}

TEST(Binding, DecodesABoundBlock)
{
    Block b = unboundBlock();
    std::memset(b.data(), 0, 8);
    // The offset is stored as decimal text, less a bias of 65536: 45056 + 65536 = 110592. Six
    // bytes are copied to include the closing NUL.
    std::memcpy(b.data() + 9, "45056", 6);
    b[17] = 'f';
    b[20] = 120;
    b[21] = 0;
    b[23] = 40;
    b[24] = 0;
    b[26] = 1;
    qrv::Binding const r = qrv::parseBinding(b.data());
    EXPECT_TRUE(r.bound);
    EXPECT_EQ(r.archiveOffset, 110592);
    EXPECT_EQ(r.mode, 'f');
    EXPECT_EQ(r.width, 120);
    EXPECT_EQ(r.height, 40);
    EXPECT_EQ(r.startFlags, 1);

    // Sign extension of the 16-bit fields, and an offset text without a NUL.
    b[20] = 0xFF;
    b[21] = 0xFF;
    // Eight digits fill bytes 9 to 16 completely, so the parser must stop at the field's end and
    // not run into the mode letter at 17.
    std::memcpy(b.data() + 9, "12345678", 8);
    qrv::Binding const s = qrv::parseBinding(b.data());
    EXPECT_EQ(s.width, -1);
    EXPECT_EQ(s.archiveOffset, 12345678 + 65536);
}

TEST(Binding, WriteRoundTrip)
{
    // The text field limits the offset: 100065535 - 65536 = 99999999 just fits, one more needs
    // nine digits and is refused. Offset 1000 is stored as -64536.
    struct Case {
        int64_t offset;
        char mode;
        int16_t w, h, flags;
        bool ok;
    } const cases[] = {
        { 110592, 'f', 120, 40, 1, true },
        { 65536, 's', 640, 480, 0, true },
        { 1000, 'w', 1, 1, -1, true }, // below the bias: a negative text
        { 10065535, 'w', 640, 480, 0, true },
        { 100065535, 'w', 640, 480, 0, true }, // 8 digits fill the field
        { 100065536, 'w', 640, 480, 0, false },
    };
    for (auto const& c : cases) {
        Block b = unboundBlock();
        std::string error;
        bool const ok = qrv::writeBinding(b.data(), c.offset, c.mode, c.w, c.h, c.flags, error);
        EXPECT_EQ(ok, c.ok) << c.offset << " " << error;
        if (!ok) {
            // A refused write must leave the block as it was, with no half-written fields.
            EXPECT_EQ(b, unboundBlock());
            continue;
        }
        EXPECT_EQ(qrv::markerMatches(b.data()), 0);
        qrv::Binding const r = qrv::parseBinding(b.data());
        EXPECT_TRUE(r.bound);
        EXPECT_EQ(r.archiveOffset, c.offset);
        EXPECT_EQ(r.mode, c.mode);
        EXPECT_EQ(r.width, c.w);
        EXPECT_EQ(r.height, c.h);
        EXPECT_EQ(r.startFlags, c.flags);
        EXPECT_EQ(b[8], 0);
        EXPECT_EQ(b[18], 0);
        // The length is given because the literal contains NULs, which would otherwise end the
        // string after the two underscores.
        EXPECT_EQ(std::string(b.begin() + 28, b.end()), std::string("__\0\0", 4));
    }
}

TEST(Binding, FindsTheBlockInAnImage)
{
    Block const b = unboundBlock();
    std::vector<uint8_t> image(5000, 0x55);
    std::copy(b.begin(), b.end(), image.begin() + 1234);
    std::string error;
    EXPECT_EQ(qrv::findBindingBlock(image.data(), image.size(), error), 1234);

    std::vector<uint8_t> twice = image;
    // Two complete blocks leave no way to tell which one counts, so the search gives -1 as it does
    // for none.
    std::copy(b.begin(), b.end(), twice.begin() + 3000);
    EXPECT_EQ(qrv::findBindingBlock(twice.data(), twice.size(), error), -1);

    std::vector<uint8_t> none(5000, 0x55);
    EXPECT_EQ(qrv::findBindingBlock(none.data(), none.size(), error), -1);

    std::vector<uint8_t> noTags = image;
    // The marker alone is not enough; a wrong tag letter rules the place out.
    noTags[1234 + 19] = 'X';
    EXPECT_EQ(qrv::findBindingBlock(noTags.data(), noTags.size(), error), -1);

    // Ends the image 20 bytes into the block: the marker is whole, but the search must not read
    // the rest past the end.
    std::vector<uint8_t> cut(image.begin(), image.begin() + 1234 + 20);
    EXPECT_EQ(qrv::findBindingBlock(cut.data(), cut.size(), error), -1);
}

// This very executable links the runtime's block: its marker occurs once in
// the image (the disguised copy never turns into plain text) and reads as
// unbound.
TEST(Binding, OwnImageHoldsTheMarkerOnce)
{
    EXPECT_FALSE(qrv::readBinding().bound);
    // Binary mode keeps the bytes and their positions exactly as they are in the executable.
    std::ifstream in(qrv::fs::executablePath(), std::ios::binary);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(image.empty());
    std::string error;
    int64_t const at = qrv::findBindingBlock(image.data(), image.size(), error);
    // Since a second match would give -1, a position of 0 or more also shows that the block is
    // there only once.
    EXPECT_GE(at, 0) << error;
}

} // namespace
