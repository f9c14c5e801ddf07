#include "private_key.h"

#include <gmp.h>
#include <memory>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace oxa::oxabase {
namespace {

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct BnFree {
    void operator()(BIGNUM* bn) const { BN_clear_free(bn); }
};
using Bignum = std::unique_ptr<BIGNUM, BnFree>;

Bignum Param(EVP_PKEY* key, const char* name) {
    BIGNUM* raw = nullptr;
    if (!EVP_PKEY_get_bn_param(key, name, &raw)) return nullptr;
    return Bignum(raw);
}

// An mpz_t with RAII.
class Mpz {
  public:
    Mpz() { mpz_init(value_); }
    ~Mpz() { mpz_clear(value_); }
    Mpz(const Mpz&) = delete;
    Mpz& operator=(const Mpz&) = delete;
    mpz_ptr get() { return value_; }
    void ImportLe(const std::uint8_t* bytes, std::size_t count) {
        mpz_import(value_, count, -1, 1, 0, 0, bytes);
    }

  private:
    mpz_t value_;
};

} // namespace

std::expected<PrivateKey, std::string> ReadPrivateKey(const std::string& pemPath) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new_file(pemPath.c_str(), "r"));
    if (!bio) return std::unexpected(pemPath + ": cannot open");
    std::unique_ptr<EVP_PKEY, PkeyFree> key(
        PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    if (!key) return std::unexpected(pemPath + ": no private key in PEM form");
    Bignum n = Param(key.get(), OSSL_PKEY_PARAM_RSA_N);
    Bignum d = Param(key.get(), OSSL_PKEY_PARAM_RSA_D);
    Bignum e = Param(key.get(), OSSL_PKEY_PARAM_RSA_E);
    if (!n || !d || !e) return std::unexpected(pemPath + ": not an RSA private key");
    if (BN_num_bytes(n.get()) != 1024)
        return std::unexpected(pemPath + ": the modulus must be 8,192 bits");
    PrivateKey result;
    if (BN_bn2lebinpad(n.get(), result.modulus.data(), 1024) != 1024)
        return std::unexpected(pemPath + ": cannot convert the modulus");
    result.privateExponent.resize(static_cast<std::size_t>(BN_num_bytes(d.get())));
    BN_bn2lebinpad(d.get(), result.privateExponent.data(),
                   static_cast<int>(result.privateExponent.size()));
    const BN_ULONG exponent = BN_get_word(e.get());
    if (exponent == 0 || exponent > 255)
        return std::unexpected(pemPath + ": the public exponent must lie in 1..255");
    result.publicExponent = static_cast<std::uint32_t>(exponent);
    return result;
}

std::expected<std::array<std::uint8_t, 1024>, std::string>
EncipherBlock(const PrivateKey& key, const std::array<std::uint8_t, 1024>& block) {
    Mpz n, d, m, c;
    n.ImportLe(key.modulus.data(), key.modulus.size());
    d.ImportLe(key.privateExponent.data(), key.privateExponent.size());
    m.ImportLe(block.data(), block.size());
    if (mpz_cmp(m.get(), n.get()) >= 0)
        return std::unexpected(std::string("the head block is not below the modulus"));
    mpz_powm(c.get(), m.get(), d.get(), n.get());
    std::array<std::uint8_t, 1024> out{};
    std::size_t written = 0;
    mpz_export(out.data(), &written, -1, 1, 0, 0, c.get());
    return out;
}

} // namespace oxa::oxabase
