// Build step: writes the engine's compiled-in public key as a C++ source file.
// Usage: module-file-key-source KEY.pem OUT.cpp
// KEY.pem may hold a private key (its public half is taken) or a public key.
#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <string>

namespace {

constexpr int kModulusBytes = 1024;
// The loader uses the exponent's low byte only.
constexpr unsigned long kMaxExponent = 255;
// The head carries 1,020 plain bytes: the modulus must exceed every such number.
constexpr int kMinModulusBytes = 1021;

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct BnFree {
    void operator()(BIGNUM* bn) const { BN_free(bn); }
};

int Fail(const std::string& message) {
    std::fprintf(stderr, "module-file-key-source: %s\n", message.c_str());
    return 1;
}

std::unique_ptr<EVP_PKEY, PkeyFree> ReadKey(const char* path) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new_file(path, "r"));
    if (!bio) return nullptr;
    std::unique_ptr<EVP_PKEY, PkeyFree> key(
        PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    if (key) return key;
    BIO_reset(bio.get());
    return std::unique_ptr<EVP_PKEY, PkeyFree>(
        PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) return Fail("usage: module-file-key-source KEY.pem OUT.cpp");
    auto key = ReadKey(argv[1]);
    if (!key) return Fail(std::string(argv[1]) + ": no RSA key in PEM form");
    BIGNUM* rawN = nullptr;
    BIGNUM* rawE = nullptr;
    if (!EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_RSA_N, &rawN) ||
        !EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_RSA_E, &rawE))
        return Fail(std::string(argv[1]) + ": not an RSA key");
    std::unique_ptr<BIGNUM, BnFree> n(rawN), e(rawE);
    if (BN_num_bytes(n.get()) > kModulusBytes || BN_num_bytes(n.get()) < kMinModulusBytes)
        return Fail("the modulus must have 1,021 to 1,024 bytes, not " +
                    std::to_string(BN_num_bytes(n.get())));
    const BN_ULONG exponent = BN_get_word(e.get());
    if (exponent == 0 || exponent > kMaxExponent)
        return Fail("the public exponent must lie in 1..255");
    std::array<unsigned char, kModulusBytes> modulus{};
    if (BN_bn2lebinpad(n.get(), modulus.data(), kModulusBytes) != kModulusBytes)
        return Fail("cannot convert the modulus");

    std::ofstream out(argv[2], std::ios::trunc);
    out << "// Generated from " << argv[1] << " by module-file-key-source; do not edit.\n"
        << "#include \"module_file/module_file_loader.h\"\n\n"
        << "namespace oxa::engine::module_file {\nnamespace {\n"
        << "constexpr std::uint8_t kModulus[1024] = {";
    for (int i = 0; i < kModulusBytes; ++i)
        out << (i % 16 == 0 ? "\n    " : " ") << static_cast<unsigned>(modulus[i]) << ",";
    out << "\n};\n} // namespace\n\n"
        << "PublicKey EnginePublicKey() {\n"
        << "    return PublicKey{std::span<const std::uint8_t, 1024>(kModulus), " << exponent
        << "u};\n}\n\n} // namespace oxa::engine::module_file\n";
    out.close();
    return out ? 0 : Fail(std::string(argv[2]) + ": cannot write");
}
