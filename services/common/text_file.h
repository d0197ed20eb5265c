// Reference sibling libraries: the one reader of a whole file from outside (settings, scripts), with the system's file calls.
#pragma once

#include <cstdint>
#include <string>

#include "settings.h"
#include "text.h"

namespace kt_service {

struct TextFile {
    enum Status { kRead, kAbsent, kRefused };
    Status status = kAbsent;
    std::string text;    // the whole file, when read
    std::string reason;  // otherwise why, to follow a colon: "error 2 (...)", "a folder, not a file", ...
};

// Reads the whole file at path (UTF-8, any length, through the wide-character calls), or refuses it: absent (nothing at that path;
// the reason is the system's), or refused because it is a folder or a device,
// cannot be opened or read (the system's reason), or holds more than limit
// bytes (never cut to the limit, and never read beyond it).
TextFile read_text_file(const std::string& path, std::size_t limit = kMaxTextBytes);

// Reads the settings file at path (shown as file) with read_text_file: an
// absent file is not found and has no problem (the defaults apply); a file
// that is refused (a folder, too large, unreadable) is not found either, and
// its reason is the one problem.
Settings read_settings_file(const std::string& path, const std::string& file, const Schema& schema);

// A system error code in words: "error 2 (The system cannot find the file
// specified)"; a "%1" in the system's text becomes subject (or "the file").
std::string system_text(std::uint32_t code, const std::string& subject = "");

}  // namespace kt_service
