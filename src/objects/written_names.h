// Names as the object writers write them, the same text as Python's json.dumps and the stand-in's
// format_object give.
#pragma once

#include <string>
#include <string_view>

namespace tarnix {

// A JSON string of UTF-8 text as json.dumps writes it with its defaults: quotes, backslash
// escapes for '"', '\\', \b \f \n \r \t, and \uXXXX (lower-case hex; surrogate pairs beyond
// U+FFFF) for the other control characters and everything outside printable ASCII. Bytes that
// are not UTF-8 come out as U+FFFD.
std::string json_string(std::string_view utf8);

// The name bare when it is an identifier ([A-Za-z_][A-Za-z0-9_]*), else as json_string writes it.
std::string readable_name(std::string_view utf8);

}  // namespace tarnix
