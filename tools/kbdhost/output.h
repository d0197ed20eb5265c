// kbdhost, the demo host: its one writer of output, and the system's words for an error code.
#pragma once

#include <cstdint>
#include <string>

namespace kbdhost {

// Every line of the host, and every console line of the reference libraries
// (through KtTraceSink), goes out here: whole, LF-terminated, in the order of
// the calls, from any thread. Results go to out, errors to err.
enum class Stream { out, err };

void start_output();  // binary mode: the lines end in LF, as written
void write_line(Stream stream, const std::string& line);
void write_text(Stream stream, const std::string& text);  // whole lines, already LF-terminated
void out(const std::string& line);                         // a result line
void err(const std::string& line);                         // an error line: "kbdhost: " and the line
std::string format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// True once a write to stdout or stderr has failed (a full disk, a closed pipe).
bool output_failed();
// The first failed write: "stdout cannot be written: error 232 (...)"; empty when none failed.
std::string output_failure();

// "error 126 (The specified module could not be found)": the code with the
// system's text of it; a "%1" in that text stands for subject ("the file" when none is given).
std::string system_error(std::uint32_t code, const std::string& subject = "");

// kbdhost's paths (UTF-8 text) as wide text, and back.
std::wstring widen(const std::string& text);
std::string narrow(const std::wstring& text);

// The full path of a file or folder, in the one form the host prints
// (backslashes, drive letter); as given when the system cannot make one.
std::string full_path(const std::string& path);

}  // namespace kbdhost

// The host's trace sink, exported by name: the reference libraries hand it
// each line they would write to the console.
extern "C" void __stdcall KtTraceSink(const char* library, const char* line);
