// Sealing and opening a document envelope (FOLD) of 1 KiB to 10 MiB: two AES-256-GCM boxes and
// one HKDF derivation (sealing also draws a content key and two nonces). The peer is one bare
// OpenSSL EVP AES-256-GCM encryption or decryption of the same buffer in the same run; the ratios
// are printed after the table (the envelope's cost over the cipher's own should approach 1 as the
// body grows).
#include "SealedDocument.h"
#include "VaultKey.h"
#include "support/TimesReporter.h"

#include <QByteArray>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <string>

using namespace vivevod;

namespace {

// Body sizes in bytes: 1024, 65536, 1048576 and 10485760. sizes() registers each benchmark with
// them and main builds the result names from the same array, so a size added here reaches both the
// runs and the ratio table.
const std::int64_t kSizes[] = {1 << 10, 64 << 10, 1 << 20, 10 << 20};

// The key is generated on the first call and kept for the whole run, so an envelope sealed in
// BM_FoldOpen's setup is opened with the same key.
const VaultKey& libraryKey() {
    static const VaultKey key = *VaultKey::generate();
    return key;
}

// Random bytes, used for the plaintexts and also for the peer's keys and nonces. The largest size,
// 10485760, fits the int that RAND_bytes takes.
QByteArray body(std::int64_t size) {
    QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
    RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(size));
    return bytes;
}

const SealedDocument::Context kContext{QStringLiteral("bench-document")};

void BM_FoldSeal(benchmark::State& state) {
    const QByteArray plaintext = body(state.range(0));
    // Built before the loop, so constructing the document key is not part of the sealing time.
    const DocumentKey documentKey(libraryKey(), kContext.docId, 1);
    for (auto _ : state) {
        auto envelope = SealedDocument::seal(plaintext, documentKey, kContext);
        benchmark::DoNotOptimize(envelope);
    }
    // Total bytes over all iterations, from which the library reports a throughput beside the
    // time.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_FoldOpen(benchmark::State& state) {
    const QByteArray plaintext = body(state.range(0));
    // Sealed once, ahead of the loop, so only the opening is timed. It takes the same library key
    // and context that open is given below.
    const QByteArray envelope =
        *SealedDocument::seal(plaintext, DocumentKey(libraryKey(), kContext.docId, 1), kContext);
    for (auto _ : state) {
        auto opened = SealedDocument::open(envelope, libraryKey(), kContext);
        // SkipWithError marks the run as failed but does not leave the loop, so the break is
        // needed.
        if (!opened) {
            state.SkipWithError("the envelope did not open");
            break;
        }
        benchmark::DoNotOptimize(opened);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The peer: one EVP AES-256-GCM pass over the buffer with a 12-byte nonce and 16-byte tag.
bool peerGcm(bool encrypt, const QByteArray& key, const QByteArray& nonce, const QByteArray& in,
             QByteArray& out, unsigned char* tag) {
    // A context is made and freed on each call, so its allocation and the key setup count in the
    // peer's time. GCM adds no padding: out must hold at least in.size() bytes.
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int length = 0;
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    const auto* i = reinterpret_cast<const unsigned char*>(in.constData());
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    const auto* n = reinterpret_cast<const unsigned char*>(nonce.constData());
    bool ok;
    if (encrypt) {
        // The chain stops at the first step that fails. The tag can be read only after the final
        // step, so that call comes last.
        ok = EVP_EncryptInit_ex(context, EVP_aes_256_gcm(), nullptr, k, n) == 1 &&
             EVP_EncryptUpdate(context, o, &length, i, static_cast<int>(in.size())) == 1 &&
             EVP_EncryptFinal_ex(context, o + length, &length) == 1 &&
             EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, 16, tag) == 1;
    } else {
        // Here the tag is set before the final step, because that step compares it and fails on a
        // mismatch.
        ok = EVP_DecryptInit_ex(context, EVP_aes_256_gcm(), nullptr, k, n) == 1 &&
             EVP_DecryptUpdate(context, o, &length, i, static_cast<int>(in.size())) == 1 &&
             EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_TAG, 16, tag) == 1 &&
             EVP_DecryptFinal_ex(context, o + length, &length) == 1;
    }
    EVP_CIPHER_CTX_free(context);
    return ok;
}

void BM_PeerGcmEncrypt(benchmark::State& state) {
    const QByteArray plaintext = body(state.range(0));
    // Key and nonce are drawn before the loop, so the peer's time holds the cipher work without
    // any random drawing.
    const QByteArray key = body(32);
    const QByteArray nonce = body(12);
    QByteArray out(plaintext.size(), Qt::Uninitialized);
    unsigned char tag[16];
    for (auto _ : state) {
        benchmark::DoNotOptimize(peerGcm(true, key, nonce, plaintext, out, tag));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_PeerGcmDecrypt(benchmark::State& state) {
    const QByteArray plaintext = body(state.range(0));
    const QByteArray key = body(32);
    const QByteArray nonce = body(12);
    QByteArray sealed(plaintext.size(), Qt::Uninitialized);
    unsigned char tag[16];
    // Fills both sealed and tag; each decryption below needs the two together with the same key
    // and nonce.
    peerGcm(true, key, nonce, plaintext, sealed, tag);
    QByteArray out(plaintext.size(), Qt::Uninitialized);
    for (auto _ : state) {
        if (!peerGcm(false, key, nonce, sealed, out, tag)) {
            state.SkipWithError("the peer did not open");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// Passed to Apply. Each Arg adds its value to the benchmark's name, as in BM_FoldSeal/1024, which
// is the form main looks up.
void sizes(benchmark::internal::Benchmark* b) {
    for (std::int64_t size : kSizes) {
        b->Arg(size);
    }
    b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_FoldSeal)->Apply(sizes);
BENCHMARK(BM_PeerGcmEncrypt)->Apply(sizes);
BENCHMARK(BM_FoldOpen)->Apply(sizes);
BENCHMARK(BM_PeerGcmDecrypt)->Apply(sizes);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nratios to the peer (bare AES-256-GCM of the same buffer):\n");
    for (std::int64_t size : kSizes) {
        // Rebuilds the name suffix that Arg produced, for example "/65536".
        const std::string arg = "/" + std::to_string(size);
        for (const auto& [ours, peer] : {std::pair{"BM_FoldSeal", "BM_PeerGcmEncrypt"},
                                         std::pair{"BM_FoldOpen", "BM_PeerGcmDecrypt"}}) {
            // find is used because a benchmark filter on the command line can leave a name without
            // a result; that pair's row is then left out. Both times of a pair share one unit, so
            // it cancels: 12 over 10 prints 1.20, a fifth more than the bare cipher.
            const auto a = reporter.times.find(ours + arg);
            const auto b = reporter.times.find(peer + arg);
            if (a != reporter.times.end() && b != reporter.times.end() && b->second > 0) {
                std::printf("  %-22s / %-28s = %.2f\n", (ours + arg).c_str(), (peer + arg).c_str(),
                            a->second / b->second);
            }
        }
    }
    benchmark::Shutdown();
    return 0;
}
