// Script lexer: splits one source line into tokens for the statement parser.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qrv::compiler {

enum class Lex : uint8_t {
    Ident, // name; text is lower case, raw keeps the spelling
    Directive, // "#name"; text is the lower-case name
    Number, // integer or character constant; value holds it
    String, // text holds the decoded UTF-8 bytes
    Op, // operator or punctuation; text holds it ("+=", "<=", "*", ...)
    Comma,
    Colon,
    LBrace,
    RBrace,
    LParen,
    RParen,
    Dot,
};

struct LexToken {
    Lex kind = Lex::Op;
    std::string text;
    std::string raw;
    int64_t value = 0; // Number: 0..0xFFFFFFFF
    int column = 1; // 1-based byte column in the line
};

struct LexError {
    int column = 1;
    std::string message;
};

// Splits one line (without its line end) into tokens. Comments (";" or "//"
// up to the line end) are dropped. Returns false and fills error on a
// malformed token; tokens then holds what came before it.
bool lexLine(std::string_view line, std::vector<LexToken>& tokens, LexError& error);

} // namespace qrv::compiler
