// The runtime's own texts in CP932, exactly as the host shows them.
#pragma once

namespace qrv::texts {

// "エラー%d が発生しました": a run-time error; %d is the error number.
inline constexpr char ERROR_FORMAT[] = "\x83G\x83\x89\x81[%d \x82\xAA\x94\xAD\x90\xB6\x82\xB5\x82\xDC\x82\xB5\x82\xBD";
// "がありません": appended to the name of an object file that was not found.
inline constexpr char NOT_PRESENT[] = "\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1";
// "が見つかりません": appended to a plug-in path or name that was not found.
inline constexpr char NOT_FOUND[] = "\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1";
// "無効なEXEです": a bound executable whose archive cannot be opened.
inline constexpr char INVALID_EXE[] = "\x96\xB3\x8C\xF8\x82\xC8"
                                      "EXE\x82\xC5\x82\xB7";
inline constexpr char INVALID_FILE[] = "Invalid file";
inline constexpr char VERSION_ERROR[] = "Version Error";
inline constexpr char ERROR_CAPTION[] = "QRV Error";
inline constexpr char LOAD_CAPTION[] = "error";

} // namespace qrv::texts
