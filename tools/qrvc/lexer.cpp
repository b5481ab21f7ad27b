// Script lexer: names, numbers, texts and operators of one source line.
#include "tools/qrvc/lexer.h"

#include "base/cp932.h"

namespace qrv::compiler {

namespace {

// Plain ASCII ranges, independent of the locale. Bytes from 0x80 up fail here, so non-ASCII
// letters cannot be part of a name.
bool isIdentStart(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool isIdentChar(unsigned char c)
{
    return isIdentStart(c) || (c >= '0' && c <= '9');
}
bool isDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

// Returns -1 for anything but a hexadecimal digit. lexLine() uses it for binary and decimal
// numbers too and compares the result with the base itself.
int hexValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Decodes the UTF-8 character at text[0]; returns its length, or 0 when the
// bytes are no well-formed UTF-8.
size_t decodeUtf8(std::string_view text, char32_t& cp)
{
    auto const c = static_cast<unsigned char>(text[0]);
    // The lead byte gives the length. A continuation byte (0x80 to 0xBF) or a byte from 0xF8 up
    // gives 0, and a sequence cut off by the end of text is refused as well.
    size_t const n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || n > text.size())
        return 0;
    // The shift leaves just the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three,
    // 0x07 for four. For E2 82 AC the value goes from 0x2 to 0x82 to 0x20AC.
    cp = n == 1 ? c : c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        auto const cc = static_cast<unsigned char>(text[k]);
        if ((cc & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    // Indexed by length: the smallest code point that needs that many bytes. It rejects overlong
    // forms such as C0 80, which would decode to 0 with n = 2. Surrogates and values above
    // 0x10FFFF are refused too.
    constexpr char32_t SMALLEST[] = { 0, 0, 0x80, 0x800, 0x10000 };
    if (cp < SMALLEST[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

// Names the non-ASCII character at text[0] for a message: "character '€'
// (U+20AC) <where> has no CP932 form", or the byte when it starts no
// well-formed UTF-8.
std::string describeCharacter(std::string_view text, char const* where, char const* problem)
{
    static char const HEX[] = "0123456789ABCDEF";
    char32_t cp = 0;
    size_t const n = decodeUtf8(text, cp);
    if (n == 0) {
        auto const c = static_cast<unsigned char>(text[0]);
        return std::string("byte 0x") + HEX[c >> 4] + HEX[c & 15] + " " + where
            + " is not UTF-8 (a CP932 source needs --cp932)";
    }
    std::string code = "U+";
    // At least four digits, as code points are usually written: 0xE9 becomes U+00E9.
    int digits = cp > 0xFFFF ? (cp > 0xFFFFF ? 6 : 5) : 4;
    for (int d = digits - 1; d >= 0; --d)
        code += HEX[(cp >> (4 * d)) & 15];
    // Control characters would garble the terminal: the code point alone.
    std::string const name
        = cp < 0xA0 ? "character " + code : "character '" + std::string(text.substr(0, n)) + "' (" + code + ")";
    return name + " " + where + " " + problem;
}

// Reads one escape sequence after a backslash at line[i]; appends its bytes.
// Returns the index after the sequence, or 0 with error set.
size_t readEscape(std::string_view line, size_t i, std::string& out, LexError& error)
{
    if (i + 1 >= line.size()) {
        error = { static_cast<int>(i) + 1, "unfinished escape sequence" };
        return 0;
    }
    char c = line[i + 1];
    switch (c) {
    case 'n':
        // A line of this system ends with CR LF; a lone LF is an ordinary character.
        out += "\r\n";
        return i + 2;
    case 'r':
        out += '\r';
        return i + 2;
    case 't':
        out += '\t';
        return i + 2;
    case '\\':
    case '"':
    case '\'':
        out += c;
        return i + 2;
    case 'x': {
        // Each digit is checked against the end of the line on its own, so a line that ends inside
        // the escape gives the error below and no read past the end.
        int hi = i + 2 < line.size() ? hexValue(static_cast<unsigned char>(line[i + 2])) : -1;
        int lo = i + 3 < line.size() ? hexValue(static_cast<unsigned char>(line[i + 3])) : -1;
        if (hi < 0 || lo < 0) {
            error = { static_cast<int>(i) + 1, "\\x needs two hexadecimal digits" };
            return 0;
        }
        if (hi == 0 && lo == 0) {
            error = { static_cast<int>(i) + 1, "\\x00 cannot be part of a text (texts end at a zero byte)" };
            return 0;
        }
        // The byte is appended as it is, without conversion: \x82\xA0 stores exactly the bytes
        // 0x82 and 0xA0. This is how a script can write CP932 bytes directly.
        out += static_cast<char>(hi * 16 + lo);
        return i + 4;
    }
    default:
        error = { static_cast<int>(i) + 1, std::string("unknown escape sequence \\") + c };
        return 0;
    }
}

// Converts the UTF-8 run line[runStart, runEnd) to CP932 and appends it.
bool flushRun(std::string_view line, size_t runStart, size_t runEnd, std::string& out, LexError& error)
{
    // Empty runs are normal: they occur between two adjacent escapes and when an escape stands
    // next to a quote.
    if (runEnd <= runStart)
        return true;
    std::string bytes;
    size_t bad = 0;
    if (!utf8ToCp932(line.substr(runStart, runEnd - runStart), bytes, &bad)) {
        // bad counts from the start of the run, so runStart is added to get the place in the line.
        // With runStart 5 and bad 3 the error is reported at column 9.
        std::string_view const at = line.substr(runStart + bad, runEnd - runStart - bad);
        error = { static_cast<int>(runStart + bad) + 1,
            describeCharacter(at, "in a text", "has no CP932 form (texts are stored in CP932)") };
        return false;
    }
    out += bytes;
    return true;
}

// Reads a quoted text or character constant starting at line[i] (the quote)
// into CP932 bytes. Returns the index after the closing quote, or 0.
size_t readQuoted(std::string_view line, size_t i, std::string& out, LexError& error)
{
    char quote = line[i];
    size_t j = i + 1;
    // Start of the source bytes that are not yet converted. Ordinary characters just extend the
    // run, and it is converted in one piece at the next escape or at the closing quote.
    size_t run = j;
    for (;;) {
        if (j >= line.size()) {
            error = { static_cast<int>(i) + 1,
                quote == '"' ? "text without closing '\"'" : "character constant without closing quote" };
            return 0;
        }
        // An escaped quote never reaches this test, because readEscape() steps over the backslash
        // and the character after it together.
        if (line[j] == quote)
            break;
        if (line[j] == '\0') {
            error = { static_cast<int>(j) + 1, "a text cannot hold a zero byte" };
            return 0;
        }
        if (line[j] == '\\') {
            // The run must go out before the escape is read, or the bytes would land in the wrong
            // order. It also keeps escape bytes, which are already in their final form, out of the
            // UTF-8 conversion.
            if (!flushRun(line, run, j, out, error))
                return 0;
            j = readEscape(line, j, out, error);
            // 0 can stand for failure because a successful escape ends at least two bytes after
            // the backslash.
            if (j == 0)
                return 0;
            run = j;
            continue;
        }
        ++j;
    }
    if (!flushRun(line, run, j, out, error))
        return 0;
    return j + 1;
}

// Two-character operators, longest match first.
constexpr std::string_view TWO_CHAR_OPS[] = { "+=", "-=", "++", "--", "==", "!=", "<=", ">=", "<<", ">>" };
constexpr std::string_view ONE_CHAR_OPS = "+-*/\\&|^=!<>";

} // namespace

// Appends the tokens of one line to tokens without clearing it first. On failure it returns false
// with error set, and the tokens read before the bad spot stay in the vector. The line must come
// without its '\n', which would be reported as an unexpected control byte; a trailing '\r' is
// skipped as blank.
bool lexLine(std::string_view line, std::vector<LexToken>& tokens, LexError& error)
{
    size_t i = 0;
    while (i < line.size()) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        // Columns start at 1 and count bytes, so a character of three UTF-8 bytes moves the
        // following columns by three.
        int column = static_cast<int>(i) + 1;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            ++i;
            continue;
        }
        // Comment to the end of the line. A ';' or '//' inside a text is not seen here, since
        // readQuoted() consumes the text whole. A single '/' goes on to the operators.
        if (c == ';' || (c == '/' && i + 1 < line.size() && line[i + 1] == '/'))
            break;
        LexToken t;
        t.column = column;
        // '#' must be directly followed by a name. Otherwise it matches no branch and ends as an
        // unexpected character.
        if (isIdentStart(c) || (c == '#' && i + 1 < line.size() && isIdentStart(line[i + 1]))) {
            size_t start = c == '#' ? i + 1 : i;
            size_t j = start;
            while (j < line.size() && isIdentChar(static_cast<unsigned char>(line[j])))
                ++j;
            t.kind = c == '#' ? Lex::Directive : Lex::Ident;
            t.raw = std::string(line.substr(start, j - start));
            // text holds the lower-case form, raw the spelling of the source; neither includes the
            // '#' of a directive.
            t.text = lower(t.raw);
            i = j;
        } else if (isDigit(c) || (c == '$' && i + 1 < line.size() && hexValue(line[i + 1]) >= 0)) {
            int base = 10;
            size_t j = i;
            if (c == '$') {
                base = 16;
                j = i + 1;
            } else if (c == '0' && i + 1 < line.size() && (line[i + 1] == 'x' || line[i + 1] == 'X')) {
                base = 16;
                j = i + 2;
            } else if (c == '0' && i + 1 < line.size() && (line[i + 1] == 'b' || line[i + 1] == 'B')) {
                base = 2;
                j = i + 2;
            }
            // The limit is checked after each digit, so the value before a step is at most
            // 0xFFFFFFFF and the product always fits in 64 bits, however many digits follow.
            uint64_t value = 0;
            size_t digits = 0;
            while (j < line.size()) {
                int d = hexValue(static_cast<unsigned char>(line[j]));
                if (d < 0 || d >= base)
                    break;
                value = value * base + d;
                if (value > 0xFFFFFFFFull) {
                    error = { column, "number too large for 32 bits" };
                    return false;
                }
                ++digits;
                ++j;
            }
            // Catches a prefix without digits, such as 0x, and digits that run into a letter or a
            // digit of a higher base: 0b12 stops at the 2 and 12ab at the a, and both are refused
            // instead of being split into two tokens.
            if (digits == 0 || (j < line.size() && isIdentChar(static_cast<unsigned char>(line[j])))) {
                error = { column, "malformed number" };
                return false;
            }
            t.kind = Lex::Number;
            // Ranges from 0 to 4294967295. A minus sign is never part of the number; it comes out
            // as an operator token of its own.
            t.value = static_cast<int64_t>(value);
            t.text = std::string(line.substr(i, j - i));
            i = j;
        } else if (c == '"') {
            std::string text;
            size_t j = readQuoted(line, i, text, error);
            if (j == 0)
                return false;
            t.kind = Lex::String;
            t.text = std::move(text);
            i = j;
        } else if (c == '\'') {
            std::string text;
            size_t j = readQuoted(line, i, text, error);
            if (j == 0)
                return false;
            // The size is that of the converted bytes. '' has none and '\n' has two (CR LF), so
            // both are refused, as is a character that takes two bytes in CP932.
            if (text.size() != 1) {
                error = { column, "a character constant holds exactly one single-byte character" };
                return false;
            }
            t.kind = Lex::Number;
            // Going through unsigned char keeps the value between 0 and 255: '\xB1' gives 177, not
            // a negative number.
            t.value = static_cast<unsigned char>(text[0]);
            t.text = std::string(line.substr(i, j - i));
            i = j;
        } else if (c == ',' || c == ':' || c == '{' || c == '}' || c == '(' || c == ')' || c == '.') {
            t.kind = c == ',' ? Lex::Comma
                : c == ':'    ? Lex::Colon
                : c == '{'    ? Lex::LBrace
                : c == '}'    ? Lex::RBrace
                : c == '('    ? Lex::LParen
                : c == ')'    ? Lex::RParen
                              : Lex::Dot;
            t.text = std::string(1, static_cast<char>(c));
            ++i;
        } else {
            std::string_view rest = line.substr(i);
            bool found = false;
            // Pairs are tried before single characters, so <= is one token and +++ is read as ++
            // and +. At the last byte of a line rest has one character and matches no pair.
            for (std::string_view op : TWO_CHAR_OPS) {
                if (rest.substr(0, 2) == op) {
                    t.text = std::string(op);
                    found = true;
                    break;
                }
            }
            if (!found && ONE_CHAR_OPS.find(static_cast<char>(c)) != std::string_view::npos) {
                t.text = std::string(1, static_cast<char>(c));
                found = true;
            }
            if (!found) {
                static char const HEX[] = "0123456789ABCDEF";
                error = { column,
                    c >= 0x80 ? describeCharacter(
                        rest, "outside a text", "is not allowed: only texts and comments may hold non-ASCII characters")
                        : c < 0x20 || c == 0x7F ? std::string("unexpected control byte 0x") + HEX[c >> 4] + HEX[c & 15]
                                                : std::string("unexpected character '") + static_cast<char>(c) + "'" };
                return false;
            }
            t.kind = Lex::Op;
            // The token text is exactly what was matched, so its length, 1 or 2, is also the step.
            i += t.text.size();
        }
        tokens.push_back(std::move(t));
    }
    return true;
}

} // namespace qrv::compiler
