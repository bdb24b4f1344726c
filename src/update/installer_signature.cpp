// Ed25519 verification on OpenSSL.
#include "update/installer_signature.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "update/update_public_key.h"

namespace orv::installer_signature {

// Checks a detached Ed25519 signature over a file and answers in text, where an empty result means
// it verified and anything else is the reason for refusal. The file is opened only after the key
// has parsed and proved to be of the right type.
const std::string& pinned_public_key() {
  static const std::string key = ORV_UPDATE_PUBLIC_KEY_PEM;
  return key;
}

std::string refusal(const std::string& path, const std::string& signature,
                    const std::string& public_key_pem) {
  if (public_key_pem.empty()) return "this build has no key to check installers with";
  if (signature.empty()) return "the installer carries no signature";
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(public_key_pem.data(), static_cast<int>(public_key_pem.size())), &BIO_free);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr, &EVP_PKEY_free);
  // PEM_read_bio_PUBKEY accepts public keys of other algorithms too, hence the type test; a failed
  // parse leaves the key null and ends here first.
  if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
    return "the pinned key is no Ed25519 public key";
  std::ifstream in(path, std::ios::binary);
  if (!in) return "the installer cannot be read";
  // Ed25519 is verified in one call over the complete message, so the whole file is held in
  // memory.
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return "the installer cannot be read";
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // The digest argument is null because Ed25519 does its own hashing. Only 1 means verified: 0 and
  // negative results both count as refusal, as does a context that could not be allocated.
  const bool valid =
      ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
      EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                       signature.size(), reinterpret_cast<const unsigned char*>(data.data()),
                       data.size()) == 1;
  return valid ? "" : "the signature does not match the installer";
}

}  // namespace orv::installer_signature
