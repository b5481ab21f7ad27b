// Token code: the 16-bit code words of an object file and the tokens they encode.
//
// A token is one, two or three little-endian code words. The first word w holds
//   bits 14-15  length selector: w < 0x4000 one word, w < 0xC000 two, else three
//   bits 10-13  token type
//   bit  9      FLAG_PARAM: first token of a parameter that follows a comma
//   bit  8      FLAG_STMT:  first token of a statement
//   bits 0-7    the value of a one-word token (0..255)
// A two-word token carries its value (0..65535) in the second word; a three-word
// token carries the low half in the second word and the high half in the third.
// Every encoder and decoder of the project goes through this header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qrv {

enum TokenType : uint8_t {
    TK_MARK = 0, // operator or punctuation character
    TK_INT = 1, // integer constant
    TK_STR = 2, // byte offset of a string in the data section
    TK_LABEL = 3, // label index
    TK_VAR = 4, // variable index
    TK_SYSVAR = 7, // system variable code
    TK_PROGCMD = 8, // core command code
    TK_EXTCMD = 9, // extended command code
    TK_DLLFUNC = 10, // 16 + function table index
    TK_IFCMD = 11, // 0 if, 1 else; followed by one raw skip word
    TK_USERCMD = 12, // 16 + user-command table index
    TK_END = 15, // end of code
};

constexpr uint16_t FLAG_STMT = 0x100;
constexpr uint16_t FLAG_PARAM = 0x200;
constexpr uint16_t FLAG_MASK = FLAG_STMT | FLAG_PARAM;

constexpr uint16_t TWO_WORD_BASE = 0x8000;
constexpr uint16_t THREE_WORD_BASE = 0xC000;
constexpr uint16_t TWO_WORD_LIMIT = 0x4000; // first words below this are one word long
constexpr uint16_t THREE_WORD_LIMIT = 0xC000; // first words from this on are three words long
constexpr int TYPE_SHIFT = 10;

// The last word of every code section.
constexpr uint16_t END_WORD = (TK_END << TYPE_SHIFT) | FLAG_STMT; // 0x3D00

// Operator and structural marks (TK_MARK values).
enum Mark : uint8_t {
    MARK_NOT = '!',
    MARK_AND = '&',
    MARK_OPEN = '(',
    MARK_CLOSE = ')',
    MARK_MUL = '*', // also the label prefix before a TK_LABEL
    MARK_ADD = '+',
    MARK_SUB = '-',
    MARK_DOT = '.',
    MARK_DIV = '/',
    MARK_LT = '<',
    MARK_EQ = '=',
    MARK_GT = '>',
    MARK_DISCARD = '?',
    MARK_MOD = '\\',
    MARK_XOR = '^',
    MARK_LE = 'a',
    MARK_GE = 'b',
    MARK_SHL = 'c',
    MARK_SHR = 'd',
    MARK_OR = '|',
};

struct Token {
    uint8_t type = 0;
    uint16_t flags = 0;
    int32_t value = 0;
};

inline uint16_t loadWord(uint8_t const* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Number of code words of the token that starts with word w.
constexpr int tokenLength(uint16_t w)
{
    return w < TWO_WORD_LIMIT ? 1 : (w < THREE_WORD_LIMIT ? 2 : 3);
}

constexpr uint8_t tokenType(uint16_t w)
{
    return static_cast<uint8_t>((w >> TYPE_SHIFT) & 0xF);
}

// Decodes the token at code[pos]; returns the position after it. The caller
// guarantees that two more words are readable (the loader pads the code).
inline uint32_t decodeToken(uint16_t const* code, uint32_t pos, Token& t)
{
    uint16_t w = code[pos];
    t.type = tokenType(w);
    t.flags = w & FLAG_MASK;
    if (w < TWO_WORD_LIMIT) {
        t.value = w & 0xFF;
        return pos + 1;
    }
    if (w < THREE_WORD_LIMIT) {
        t.value = code[pos + 1];
        return pos + 2;
    }
    t.value = static_cast<int32_t>(static_cast<uint32_t>(code[pos + 1]) | (static_cast<uint32_t>(code[pos + 2]) << 16));
    return pos + 3;
}

// Writes the shortest encoding of a token into out (room for 3 words); returns
// the number of words written.
inline int encodeToken(uint16_t* out, uint8_t type, uint16_t flags, int32_t value)
{
    uint16_t head = static_cast<uint16_t>((type & 0xF) << TYPE_SHIFT) | (flags & FLAG_MASK);
    if (value >= 0 && value <= 0xFF) {
        out[0] = head | static_cast<uint16_t>(value);
        return 1;
    }
    if (value >= 0 && value <= 0xFFFF) {
        out[0] = TWO_WORD_BASE | head;
        out[1] = static_cast<uint16_t>(value);
        return 2;
    }
    uint32_t v = static_cast<uint32_t>(value);
    out[0] = THREE_WORD_BASE | head;
    out[1] = static_cast<uint16_t>(v & 0xFFFF);
    out[2] = static_cast<uint16_t>(v >> 16);
    return 3;
}

} // namespace qrv
