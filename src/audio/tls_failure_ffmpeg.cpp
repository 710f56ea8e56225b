#include "audio/tls_failure.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
}

#include <cstdio>

namespace lirevo::audio {
namespace {

// 0 when a TLS handshake with host:port succeeds, else FFmpeg's error.
int handshake(const char* host, int port, bool checkCertificate, const std::string& caFile, int timeoutMs,
              const AVIOInterruptCB* interrupt) {
    char url[320];
    std::snprintf(url, sizeof url, "tls://%s:%d", host, port);
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "protocol_whitelist", "tls,tcp", 0);
    // FFmpeg's timeout option is in microseconds, so 5000 ms becomes 5,000,000.
    av_dict_set_int(&opts, "timeout", static_cast<std::int64_t>(timeoutMs) * 1000, 0);
    av_dict_set(&opts, "tls_verify", checkCertificate ? "1" : "0", 0);
    // ca_file goes only to the checking handshake; an empty caFile sets no ca_file option.
    if (checkCertificate && !caFile.empty()) av_dict_set(&opts, "ca_file", caFile.c_str(), 0);
    AVIOContext* pb = nullptr;
    const int ret = avio_open2(&pb, url, AVIO_FLAG_READ, interrupt, &opts);
    av_dict_free(&opts);
    if (pb) avio_closep(&pb);
    // Any non-negative result counts as success and is reported as 0.
    return ret < 0 ? ret : 0;
}

}  // namespace

TlsFailure classifyTlsFailure(int checkingResult, int uncheckedResult) {
    if (checkingResult == 0) return TlsFailure::None;
    return uncheckedResult == 0 ? TlsFailure::CertificateNotTrusted : TlsFailure::HandshakeFailed;
}

TlsFailure probeTlsFailure(const std::string& url, const std::string& caFile, int timeoutMs,
                           const AVIOInterruptCB* interrupt) {
    char proto[16], host[256], path[8];
    int port = -1;
    av_url_split(proto, sizeof proto, nullptr, 0, host, sizeof host, &port, path, sizeof path, url.c_str());
    // A URL without a host cannot be probed and is reported as a handshake failure.
    if (host[0] == '\0') return TlsFailure::HandshakeFailed;
    if (port <= 0) port = 443;
    const int checking = handshake(host, port, true, caFile, timeoutMs, interrupt);
    // The unchecked handshake runs only after the checking one has failed, which saves a second
    // connection.
    if (checking == 0) return TlsFailure::None;
    return classifyTlsFailure(checking, handshake(host, port, false, caFile, timeoutMs, interrupt));
}

}  // namespace lirevo::audio
