#pragma once
// Text files as they come from other programs, turned into UTF-8: UTF-8 with or
// without a byte-order mark, UTF-16 with one, and anything else that is not valid
// UTF-8 read as Windows-1252 (what older editors on the other desktop write).
#include <string>
#include <string_view>

namespace TextDecoding {

bool IsValidUtf8(std::string_view bytes);
// The text of bytes in UTF-8, without a byte-order mark.
std::string ToUtf8(std::string_view bytes);

} // namespace TextDecoding
