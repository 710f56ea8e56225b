#pragma once
// Why an https open failed in TLS. FFmpeg reports every TLS failure as EIO and names the cause only in
// its log, so the cause is observed instead: two handshakes with the server, one checking the
// certificate as the stream does and one that does not. When only the checking one fails, the
// certificate is at fault (self-signed, expired, issued for another name, unknown authority); when
// both fail, TLS itself does not work with that server.
//
// Threads: any; the probe blocks for up to its time-out (run it where the open runs).

#include <string>

struct AVIOInterruptCB;

namespace lirevo::audio {

// The text for a certificate failure (translation key), where the open's error is put into words.
inline constexpr const char* kCertificateNotTrustedText = "Certificate not trusted";

enum class TlsFailure {
    None,                   // the checking handshake succeeds: TLS is not why the open failed
    CertificateNotTrusted,  // only the checking handshake fails
    HandshakeFailed,        // both fail (no TLS there, no common cipher, the connection drops)
};

// The verdict from the two handshakes' results (0 = success, else an AVERROR).
TlsFailure classifyTlsFailure(int checkingResult, int uncheckedResult);

// Runs both handshakes with the host and port of an https URL (443 when it names none). caFile is
// the certificate bundle the stream trusts; timeoutMs bounds each handshake; interrupt (may be null)
// cancels them.
TlsFailure probeTlsFailure(const std::string& url, const std::string& caFile, int timeoutMs,
                           const AVIOInterruptCB* interrupt);

}  // namespace lirevo::audio
