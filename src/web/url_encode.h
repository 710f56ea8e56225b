#pragma once

#include <string>
#include <string_view>

namespace lirevo::web {

// Query-string encoding of UTF-8 text: A-Z, a-z, 0-9 and "-._~" stay, a blank becomes "+", every other
// byte becomes "%XX" in upper-case hex ("a b/é" -> "a+b%2F%C3%A9").
std::string UrlEncode(std::string_view text);

}  // namespace lirevo::web
