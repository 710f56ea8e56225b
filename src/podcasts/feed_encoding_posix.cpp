// The charset conversion over iconv.

#include <iconv.h>

#include <cerrno>

#include "podcasts/feed_encoding.h"

namespace lirevo::podcasts {

std::optional<std::string> convertCharset(std::string_view bytes, const std::string& charset) {
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out;
    out.resize(bytes.size() * 2 + 16);
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    std::size_t written = 0;
    while (inLeft > 0) {
        if (out.size() - written < 16) out.resize(out.size() * 2);
        char* to = out.data() + written;
        std::size_t outLeft = out.size() - written;
        const std::size_t result = iconv(cd, &in, &inLeft, &to, &outLeft);
        written = out.size() - outLeft;
        if (result != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
        } else if (errno == EILSEQ) {
            // A byte the charset does not define: one replacement mark, then go on after it.
            if (out.size() - written < 3) out.resize(out.size() * 2);
            out.replace(written, 3, "\xEF\xBF\xBD");
            written += 3;
            ++in;
            --inLeft;
        } else {
            break;  // EINVAL: the body ends inside a sequence; the cut sequence is dropped
        }
    }
    iconv_close(cd);
    out.resize(written);
    return out;
}

}  // namespace lirevo::podcasts
