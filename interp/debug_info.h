// Reading an object file's debug-info section, and turning token code back
// into statement text: what the listing and the error reports show.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace qrv {

// The debug-info section (written by qrvc -g) is ours alone:
//   "QDBG", u32 version 1,
//   u32 length + bytes of the source file name,
//   u32 variable count, that many NUL-terminated names in index order,
//   u32 label count, that many NUL-terminated names in index order (empty for
//       labels the compiler made),
//   u32 user-command count, that many NUL-terminated names in table order,
//   u32 statement count, that many (u32 code-word offset, u32 source line).
// All numbers little-endian.
struct DebugInfo {
    bool valid = false;
    std::string file;
    std::vector<std::string> variables;
    std::vector<std::string> labels;
    std::vector<std::string> userCommands;
    std::map<uint32_t, uint32_t> lines; // statement start -> source line
};

// Anything malformed gives an invalid (empty) record.
DebugInfo readDebugInfo(std::span<uint8_t const> section);

// The source line of the statement that holds code word pos, or 0.
uint32_t sourceLineAt(DebugInfo const& debug, uint32_t pos);

// A NUL-terminated text of the data section, quoted with C escapes, in UTF-8.
std::string quotedDataText(std::span<uint8_t const> data, uint32_t offset);

// An operator mark as scripts write it.
std::string markText(int32_t mark);

// What a statement needs to be shown as text.
struct CodeView {
    std::span<uint16_t const> code; // followed by at least two words of padding
    std::span<uint8_t const> data;
    std::span<uint8_t const> functions;
    DebugInfo const* debug = nullptr;
};

// The statement starting at code word start, written back much as the
// script wrote it ("a.5 = 1", "mes \"hi\" + x"). Names come from the debug
// information when there is some (v3, L2 otherwise).
std::string statementText(CodeView const& view, uint32_t start);

} // namespace qrv
