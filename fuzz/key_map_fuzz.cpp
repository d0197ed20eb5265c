// Fuzzes the reference port's key map (the live source's remap) and its agreement with the script's key words.
#include <cstdint>
#include <string>

#include "live_keys.h"
#include "script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    keyline::KeyMap map = keyline::parse_key_map(text);
    if (!map.error.empty() && !map.to.empty()) __builtin_trap();  // a bad pair maps nothing
    for (char c : map.error)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) __builtin_trap();
    for (const auto& pair : map.to)
        if (pair.first == 0 || pair.second == 0) __builtin_trap();
    // One word, two readers: a script takes a word exactly when a remap does, as the same code.
    static const std::string kSeparators(" \t\r\n\v\f,:#\0", 10);
    if (text.find_first_of(kSeparators) == std::string::npos && !text.empty() && text[0] != '+' &&
        text[0] != '-') {
        std::uint16_t code = keyline::key_code(text);
        keyline::Script script = keyline::parse_script("+" + text);  // a press: never the word pause
        keyline::KeyMap one = keyline::parse_key_map(text + ":" + text);
        if (script.error.empty() != (code != 0) || one.error.empty() != (code != 0)) __builtin_trap();
        if (code && (one.apply(code) != code || script.steps.at(0).code != code)) __builtin_trap();
    }
    return 0;
}
